#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "engine/diarization-streaming/offline_sortformer_config.h"
#include "engine/diarization-streaming/offline_sortformer_models.h"
#include "engine/diarization/timeline/diarizer_timeline.h"
#include "engine/diarization/timeline/diarizer_timeline_config.h"
#include "engine/foundation/audio/audio_mel_spectrogram.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"
#include "platform/ml/model_configuration.h"

namespace coravox {

// Diarizes a whole recording with the offline Sortformer model: one log-mel spectrogram, cut
// into overlapping windows of 3072 mel frames; each window's speaker order is matched to the
// track on the overlap, overlapped frames are averaged, and the track becomes a fresh timeline.
// One lock serialises recordings and model replacement (the models' input arrays are shared
// scratch storage); a long recording holds it throughout.
class OfflineSortformerDiarizer {
public:
    // Without a timeline configuration: the defaults for 4 speakers and 0.08 s frames. A given one
    // keeps its thresholds and pads but takes the slot count and frame length from `config`.
    explicit OfflineSortformerDiarizer(OfflineSortformerConfig config = OfflineSortformerConfig::offlineV2_1(),
                                       std::optional<DiarizerTimelineConfig> timelineConfig = std::nullopt);

    const OfflineSortformerConfig& config() const { return config_; }
    const DiarizerTimelineConfig& timelineConfig() const { return timelineConfig_; }
    bool isAvailable() const;

    // Each loads outside the lock and stores the result under it; a failed load keeps the
    // models held before.
    void initialize(const std::filesystem::path& modelPath, platform::ml::ComputeUnits computeUnits);
    // The engine's models folder.
    void initializeFromHuggingFace(platform::ml::ComputeUnits computeUnits, const ProgressHandler& progressHandler = {},
                                   const ModelHub::TransferContext& context = {});
    void initialize(OfflineSortformerModels models);

    // Mono samples at `sourceSampleRate` (none: already 16 kHz). SortformerError::notInitialized
    // without models, even for no audio; no audio gives an empty timeline.
    std::shared_ptr<DiarizerTimeline> processComplete(std::span<const float> samples,
                                                      std::optional<double> sourceSampleRate = std::nullopt);
    std::shared_ptr<DiarizerTimeline> processComplete(const std::filesystem::path& audioFileURL);

    // The speaker order of a window that best matches the track on `frames` overlapping frames
    // (frame-major values, `numSpeakers` per frame): window speaker j goes to track speaker
    // result[j]. All numSpeakers! orders are tried, so it is meant for the model's four slots;
    // ties keep the earliest order tried, the identity first. Too few values: the identity.
    static std::vector<std::int64_t> bestPermutation(std::span<const float> previous, std::span<const float> current,
                                                     std::int64_t frames, std::int64_t numSpeakers);

private:
    std::vector<float> prepareSamples(std::span<const float> samples, std::optional<double> sourceSampleRate) const;
    std::vector<float> stitchWindows(OfflineSortformerModels& models, std::span<const float> mel,
                                     std::int64_t melFrames);

    AppLogger logger_;
    const OfflineSortformerConfig config_;
    const DiarizerTimelineConfig timelineConfig_;
    AudioMelSpectrogram melSpectrogram_;
    mutable std::mutex lock_;
    std::optional<OfflineSortformerModels> models_;
};

}  // namespace coravox
