#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "engine/diarization-offline/offline_diarizer_models.h"
#include "engine/diarization/clustering/offline_diarizer_config.h"
#include "engine/diarization/clustering/offline_diarizer_records.h"
#include "engine/diarization/online/diarization_result.h"
#include "engine/foundation/audio/audio_sample_source.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/file_download.h"
#include "platform/ml/model_configuration.h"

namespace coravox {

// Who spoke when in a whole recording: loads and warms the offline models, then runs
// segmentation and embedding extraction side by side on two worker threads joined by an
// in-order chunk stream, and clusters what they made.
//
// Not for overlapping use: the models are read and replaced without a lock, so calls on one
// manager must not overlap. Separate managers are independent.
class OfflineDiarizerManager {
public:
    // (chunks completed, estimated total); called on the segmentation worker's thread.
    using ProgressCallback = std::function<void(std::int64_t completed, std::int64_t total)>;

    // No models yet; the configuration is validated only when a run starts.
    explicit OfflineDiarizerManager(OfflineDiarizerConfig config);

    const OfflineDiarizerConfig& config() const { return config_; }
    // The installed set; none until initialize() or prepareModels() succeeded.
    const std::optional<OfflineDiarizerModels>& models() const { return models_; }

    // Installs an already loaded set, replacing any earlier one. A psi that
    // OfflineDiarizerModels::requireUsablePldaPsi refuses is OfflineDiarizationError::processingFailed
    // and leaves the installed set as it was.
    void initialize(OfflineDiarizerModels models);

    // Loads the models below `directory` (none: the engine's models root), warms them up and
    // installs them. Without `forceRedownload` an installed set is kept. A failed load purges
    // the "speaker-diarization" folder and loads once more; only that second error is thrown,
    // and the installed set stays as it was.
    void prepareModels(const std::optional<std::filesystem::path>& directory = std::nullopt,
                       const std::optional<platform::ml::ModelConfiguration>& configuration = std::nullopt,
                       bool forceRedownload = false, const ModelHub::TransferContext& context = {});

    // prepare() then cluster(). Samples are mono at the configured rate.
    DiarizationResult process(std::vector<float> audio, const ProgressCallback& progressCallback = {},
                              std::stop_token stop = {});
    DiarizationResult process(std::shared_ptr<const AudioSampleSource> audioSource, double audioLoadingSeconds,
                              const ProgressCallback& progressCallback = {}, std::stop_token stop = {});
    // Converts the file into a temporary disk-backed source at the configured rate, which is
    // deleted again however the run ends.
    DiarizationResult process(const std::filesystem::path& audioFile, const ProgressCallback& progressCallback = {},
                              std::stop_token stop = {});

    // Segmentation and embedding extraction, on exactly two threads that have both ended when
    // this returns or throws. The first error of either side stops the other and is the one
    // thrown; a stop requested on `stop` ends the run with platform::CancellationError. Loads
    // the models with defaults when none are installed.
    PreparedDiarization prepare(std::vector<float> audio, const ProgressCallback& progressCallback = {},
                                std::stop_token stop = {});
    PreparedDiarization prepare(std::shared_ptr<const AudioSampleSource> audioSource, double audioLoadingSeconds,
                                const ProgressCallback& progressCallback = {}, std::stop_token stop = {});

    // Clusters a prepared record into segments, speaker database and timings.
    DiarizationResult cluster(const PreparedDiarization& prepared) const;

private:
    void prewarm(const OfflineDiarizerModels& models) const;

    AppLogger logger_;
    OfflineDiarizerConfig config_;
    std::optional<OfflineDiarizerModels> models_;
};

}  // namespace coravox
