#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/diarization/online/audio_validation.h"
#include "engine/diarization/online/diarization_result.h"
#include "engine/diarization/online/diarizer_config.h"
#include "engine/diarization/online/diarizer_models.h"
#include "engine/diarization/online/embedding_extractor.h"
#include "engine/diarization/online/segmentation_processor.h"
#include "engine/diarization/speakers/speaker.h"
#include "engine/diarization/speakers/speaker_manager.h"
#include "engine/foundation/ml/ane_memory_optimizer.h"
#include "engine/foundation/system/app_logger.h"
#include "platform/ml/model.h"

namespace coravox {

// The online diarizer: cuts 16 kHz mono audio into 10 s chunks, finds up to three local speakers
// per chunk with the segmentation model, embeds each one and matches it against the speaker
// database, which persists across calls so that consecutive stretches of one recording keep
// their speaker ids. No lock: one caller at a time, every operation on the caller's thread.
class DiarizerManager {
public:
    // Samples of the segmentation window, and the time between two of its frames.
    static constexpr std::int64_t segmentationWindowSamples = 160000;
    static constexpr double frameSeconds = 0.016875;
    static constexpr std::int64_t requiredSampleRate = 16000;
    // Chunk durations are rounded to whole seconds within these bounds.
    static constexpr double minChunkSeconds = 1.0;
    static constexpr double maxChunkSeconds = 10.0;
    static constexpr float activeThreshold = 0.3f;
    static constexpr float crowdedActiveThreshold = 0.15f;
    static constexpr float overlapActivitySum = 2.0f;
    static constexpr float qualityNormDivisor = 10.0f;
    static constexpr float wholeWindowMaskThreshold = 10.0f;

    using ProgressHandler = std::function<void(double fraction)>;

    explicit DiarizerManager(DiarizerConfig config = DiarizerConfig::defaults());
    DiarizerManager(const DiarizerManager&) = delete;
    DiarizerManager& operator=(const DiarizerManager&) = delete;

    const DiarizerConfig& config() const { return config_; }
    bool isAvailable() const { return models_.has_value(); }
    const std::optional<DiarizerModels>& models() const { return models_; }
    std::shared_ptr<platform::ml::Model> segmentationModel() const;
    const SegmentationProcessor& segmentationProcessor() const { return segmentationProcessor_; }
    const AppLogger& logger() const { return logger_; }

    // Made by initialize(); kept by cleanup().
    std::shared_ptr<EmbeddingExtractor> embeddingExtractor;
    // Never cleared by the operations below.
    SpeakerManager speakerManager;

    // Makes a new embedding extractor over the pair's embedding model and keeps the pair.
    void initialize(DiarizerModels models);
    // Drops the models; the extractor and the speaker database stay.
    void cleanup();

    // False for an empty or non-finite embedding, else whether its Euclidean norm exceeds 0.1.
    bool validateEmbedding(const std::vector<float>& embedding) const;
    AudioValidationResult validateAudio(std::span<const float> samples) const;
    // Loaded with mode skip, permanent speakers preserved.
    void initializeKnownSpeakers(const std::vector<Speaker>& speakers);

    // One unnormalised embedding of the whole window. DiarizerError::notInitialized without
    // models or extractor; processingFailed when the segmentation model declares no usable
    // frame count; embeddingExtractionFailed when nothing comes back.
    std::vector<float> extractSpeakerEmbedding(std::span<const float> samples);

    // Diarizes `samples` chunk by chunk; segment times are offset by `atTime` seconds. The
    // segments follow the chunks, within one the local slots, within one slot time. Needs
    // 16000 Hz audio and a chunk duration that rounds to 10 s (the segmentation model sees
    // 160000 samples and 0.016875 s frames whatever the settings), and an overlap that leaves a
    // positive hop; anything else is DiarizerError::processingFailed before any chunk runs.
    // notInitialized without models; a chunk's error ends the call.
    DiarizationResult performCompleteDiarization(std::span<const float> samples, std::int64_t sampleRate = 16000,
                                                 double atTime = 0.0, const ProgressHandler& progressHandler = {});

    // The first batch entry of one chunk's segmentation, which every later step indexes by frame
    // and slot: DiarizerError::processingFailed without a batch entry, without frames, or with
    // frames of differing speaker counts.
    static const std::vector<std::vector<float>>& checkedChunkFrames(
        const std::vector<std::vector<std::vector<float>>>& segments);

private:
    struct ChunkStride {
        std::int64_t length;
        std::int64_t hop;
    };
    struct ChunkOutcome {
        std::vector<TimedSpeakerSegment> segments;
        double segmentationSeconds = 0;
        double embeddingSeconds = 0;
        double clusteringSeconds = 0;
    };

    ChunkStride chunkStride(std::int64_t sampleRate) const;
    ChunkOutcome processChunk(std::span<const float> chunk, double timeOffset, std::vector<float>& buffer,
                              std::int64_t chunkLength);

    AppLogger logger_;
    DiarizerConfig config_;
    std::optional<DiarizerModels> models_;
    SegmentationProcessor segmentationProcessor_;
    AudioValidation audioValidation_;
    // Not used by the operations here: the extractor and the segmentation step have their own.
    ANEMemoryOptimizer memoryOptimizer_;
};

}  // namespace coravox
