#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/foundation/audio/audio_converter.h"
#include "engine/foundation/ml/ane_memory_optimizer.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"
#include "engine/streaming/vad/vad_config.h"
#include "engine/streaming/vad/vad_error.h"
#include "engine/streaming/vad/vad_segmentation.h"
#include "platform/audio/pcm_buffer.h"
#include "platform/ml/feature_provider.h"
#include "platform/ml/model.h"

namespace coravox {

// The Silero voice-activity detector: scores 16 kHz mono audio in chunks of 4096 samples (256 ms)
// and gives one speech probability per chunk, carrying the network's recurrent state and a
// 64-sample audio context from chunk to chunk; on top of that, speech segmentation of whole
// recordings and a streaming start/end detector whose state the caller keeps.
//
// Every operation is safe from any thread; scoring runs one call at a time (the pooled model
// inputs are shared). The model and the configuration never change after construction.
class VadManager {
public:
    static constexpr int sampleRate = 16000;
    static constexpr std::int64_t chunkSize = 4096;
    // The model's audio input: the context followed by the chunk.
    static constexpr std::int64_t modelInputLength = 4160;

    // Loads the model from the engine's model cache (the per-user data folder, then "Coravox" and
    // "Models"), downloading it when missing, and logs how long that took. Without a per-user data
    // folder MLModelConfigurationUtils::ModelsDirectoryError: the shared temporary folder is
    // never used. Errors of the hub and of loading pass on; a hub result without the model is
    // VadError::modelLoadingFailed.
    explicit VadManager(VadConfig config = VadConfig::defaults(), const ProgressHandler& progressHandler = {},
                        const ModelHub::TransferContext& context = {});
    // The same with `modelDirectory` as the base folder: the cache is its "Models" folder.
    VadManager(VadConfig config, const std::filesystem::path& modelDirectory,
               const ProgressHandler& progressHandler = {}, const ModelHub::TransferContext& context = {});
    // Uses a model already loaded; nothing is downloaded or timed. A null model gives a manager
    // that is not available and refuses to score with VadError::notInitialized.
    VadManager(VadConfig config, std::shared_ptr<platform::ml::Model> vadModel);

    virtual ~VadManager() = default;
    VadManager(const VadManager&) = delete;
    VadManager& operator=(const VadManager&) = delete;

    // True when a model is loaded.
    virtual bool isAvailable() const;
    // The file's audio, converted to 16 kHz mono; converter errors pass on.
    virtual std::vector<VadResult> process(const std::filesystem::path& url);
    // The buffer's audio, converted to 16 kHz mono; converter errors pass on.
    virtual std::vector<VadResult> process(const platform::PcmBuffer& buffer);
    // One result per 4096-sample chunk from the start, the last chunk holding the rest; the state
    // runs from VadState::initial() through every chunk. The first error ends the run.
    virtual std::vector<VadResult> process(std::span<const float> samples);
    virtual VadConfig currentConfig() const;
    const VadConfig& config() const { return config_; }

    // Scores one chunk from `inputState` (the initial state when none). The chunk is scored as
    // exactly 4096 samples: a longer one by its first 4096, a shorter one extended with copies
    // of its last sample, an empty one as zeros; the output state's context is the last 64 of
    // them. Model failures are VadError::modelProcessingFailed, without a model
    // VadError::notInitialized.
    VadResult processChunk(std::span<const float> chunk, const std::optional<VadState>& inputState = std::nullopt);

    // Speech segments of the samples: process() and then the segmentation of its results.
    std::vector<VadSegment> segmentSpeech(std::span<const float> samples,
                                          const VadSegmentationConfig& config = VadSegmentationConfig::defaults());
    // Speech segments of results already computed over `totalSamples` samples; never fails.
    std::vector<VadSegment> segmentSpeech(std::span<const VadResult> results, std::int64_t totalSamples,
                                          const VadSegmentationConfig& config = VadSegmentationConfig::defaults()) const;
    // A copy of the samples of every segment, in order.
    std::vector<std::vector<float>> segmentSpeechAudio(
        std::span<const float> samples, const VadSegmentationConfig& config = VadSegmentationConfig::defaults());

    // A fresh streaming state.
    static VadStreamState makeStreamState() { return VadStreamState::initial(); }
    // Scores the chunk from the state's model state and decides whether speech starts or ends.
    // A failure passes on and leaves `state` as it was, so the chunk can be retried with it. A
    // chunk of more than chunkSize samples is refused (std::invalid_argument) before scoring.
    VadStreamResult processStreamingChunk(std::span<const float> chunk, const VadStreamState& state,
                                          const VadSegmentationConfig& config = VadSegmentationConfig::defaults(),
                                          bool returnSeconds = false, int timeResolution = 1);

private:
    // The loading initializers' work: the model loaded, the time it took logged.
    void loadTimed(const std::optional<std::filesystem::path>& modelDirectory, const ProgressHandler& progressHandler,
                   const ModelHub::TransferContext& context);
    // processChunk with the lock held.
    VadResult scoreChunk(std::span<const float> chunk, const VadState& state);
    // Fills the pooled inputs and runs the model; the probability and the next two states.
    void runModel(std::span<const float> chunk, const VadState& state, float& probability,
                  std::vector<float>& hidden, std::vector<float>& cell);

    AppLogger logger_;
    VadConfig config_;
    AudioConverter audioConverter_;
    ANEMemoryOptimizer memoryOptimizer_;
    std::shared_ptr<platform::ml::Model> vadModel_;
    std::mutex mutex_;
};

// The model output for a list of candidate names: for each candidate in order, the output of
// exactly that name holding a multi-array; else, for each candidate in order, the first output
// (in ascending byte order of the names) whose lower-cased name contains the lower-cased
// candidate, when it holds a multi-array. Null when nothing matches. `scratch` keeps a value
// the provider does not hold itself; the result lives as long as it and the provider.
const platform::ml::MultiArray* findVadModelOutput(const platform::ml::FeatureProvider& outputs,
                                                   std::span<const std::string_view> candidates,
                                                   std::optional<platform::ml::FeatureValue>& scratch);

// "VAD system initialized in 0.42s": the loading initializers' one timing line.
std::string vadInitializationLine(double seconds);

}  // namespace coravox
