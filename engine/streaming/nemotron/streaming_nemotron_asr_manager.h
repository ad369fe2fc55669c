#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/core/asr_result.h"
#include "engine/foundation/audio/audio_converter.h"
#include "engine/foundation/text/tokenizer.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"
#include "engine/streaming/nemotron/nemotron_mel_extractor.h"
#include "engine/streaming/nemotron/nemotron_streaming_config.h"
#include "engine/streaming/common/streaming_asr_manager.h"
#include "platform/ml/model.h"
#include "platform/ml/model_configuration.h"
#include "platform/ml/multi_array.h"

namespace coravox {

// English streaming recognition with the Nemotron 0.6B cache-aware transducer: audio is cut into
// chunks of config().chunkSamples() samples, each chunk's mel frames pass the streaming encoder
// with the caches of the chunks before it, and the encoder frames are decoded greedily. Text
// arrives through the partial callback after every chunk that emitted tokens, and at finish().
//
// Public operations are safe from any thread and run one at a time under the engine's lock; the
// partial callback is called on the calling thread, from inside the operation that produced the
// text, with the lock released. The download of a model load runs outside the lock.
class StreamingNemotronAsrManager : public StreamingAsrManager {
public:
    // Without a configuration: CPU and Neural Engine, low-precision accumulation on the GPU allowed.
    explicit StreamingNemotronAsrManager(std::optional<platform::ml::ModelConfiguration> configuration = std::nullopt,
                                         std::optional<NemotronChunkSize> requestedChunkSize = std::nullopt);
    ~StreamingNemotronAsrManager() override;
    StreamingNemotronAsrManager(const StreamingNemotronAsrManager&) = delete;
    StreamingNemotronAsrManager& operator=(const StreamingNemotronAsrManager&) = delete;

    NemotronStreamingConfig config() const;
    // The configuration every model load uses.
    platform::ml::ModelConfiguration mlConfiguration() const;
    platform::ml::ModelConfiguration configuration() const { return mlConfiguration(); }
    std::optional<NemotronChunkSize> requestedChunkSize() const;

    // Replaces the partial-transcript callback.
    void setPartialCallback(PartialTranscriptCallback callback);

    // Loads everything from one model folder: the metadata file when there is one, the encoder,
    // decoder and joint, the fused decoder and joint when present, the tokenizer; then resets the
    // stream and probes the encoder (ASRError::encoderInstantiationFailed when it computes only
    // zeros). Errors pass through; what loaded before a failure stays set.
    void loadModels(const std::filesystem::path& modelDir);
    // Loads the folder of the requested chunk size (2240 ms when none) under `directory` (the
    // engine's model cache when none), downloading what is missing; `configuration`, when
    // given, replaces mlConfiguration() first.
    void loadModels(const std::optional<std::filesystem::path>& directory,
                    const std::optional<platform::ml::ModelConfiguration>& configuration,
                    const ProgressHandler& progressHandler, const ModelHub::TransferContext& context = {});

    // Converts and buffers the audio; runs nothing. A conversion error appends nothing.
    void appendAudio(const platform::PcmBuffer& buffer) override;
    // Appends, then processes every complete chunk; always "" (text goes to the callback).
    // ASRError::notInitialized, before anything is converted, without the models.
    std::string process(const platform::PcmBuffer& buffer);
    // Pads what is buffered with silence to one chunk, processes it (samples beyond the first
    // chunk are dropped) and returns the transcript since the last finish or reset. The stream's
    // caches and times run on into the next audio until reset().
    std::string finish() override;
    std::pair<std::string, std::vector<TokenTiming>> finishWithTokenTimings();
    // Empties the audio, transcript and timings and restarts the stream; models stay. Never
    // throws: a failing restart is logged.
    void reset() override;
    void cleanup() noexcept override;

    // The tokenizer's text of the tokens since the last finish or reset; "" without a tokenizer.
    std::string getPartialTranscript() const override;
    std::vector<TokenTiming> getTokenTimings() const;

    // "Nemotron 0.6B (<chunk ms>ms)".
    std::string displayName() const override;
    // The download-and-load with every argument absent.
    void loadModels() override;
    void processBufferedAudio() override;
    void setPartialTranscriptCallback(PartialTranscriptCallback callback) override {
        setPartialCallback(std::move(callback));
    }

    // The stream's start: zero caches (cache_len 1), no mel cache, zero decoder state, the blank
    // as the last token. Creation errors pass through; then nothing has changed.
    void resetStates();
    // One chunk of samples through the encoder and the greedy decoder.
    void processChunk(std::span<const float> samples);
    // Runs the encoder once on a fixed ramp with the current caches (left as they are); false
    // when every element of "encoded" is 0.
    bool probeEncoder();

    std::int64_t processedChunks() const;
    std::int64_t absoluteFrameBase() const;
    std::size_t bufferedSampleCount() const;

    // [1, melFeatures, totalMelFrames]: the mel cache in the first columns, then up to
    // totalMelFrames − preEncodeCache frames of `mel` from column preEncodeCache on, zeros elsewhere.
    static platform::ml::MultiArray assembleEncoderMel(const platform::ml::MultiArray& mel,
                                                       const std::optional<platform::ml::MultiArray>& melCache,
                                                       const NemotronStreamingConfig& config);
    // The last min(T, preEncodeCache) frames of `mel` [1, M, T], as a new array.
    static platform::ml::MultiArray melCacheTail(const platform::ml::MultiArray& mel, std::int64_t preEncodeCache);
    // Frame `frame` of "encoded" [1, D, F] as float32 [1, D, 1].
    static platform::ml::MultiArray encoderFrame(const platform::ml::MultiArray& encoded, std::int64_t frame);
    // Element [0, i, 0] of "decoder_out" [1, H, ≥1] for every i, as float32 [1, H, 1].
    static platform::ml::MultiArray decoderStep(const platform::ml::MultiArray& decoderOut);
    // The linear index of the largest logit, the first among equals.
    static std::int64_t argmax(const platform::ml::MultiArray& logits);

    // Throws ASRError::unsupportedPlatform for an Intel Mac, whose processor lacks the Neural
    // Engine the int8 models need; loads ask SystemInfo::capabilities().
    static void ensureProcessorSupported(bool intelMac);

private:
    // The decoder's side of the stream while a chunk is decoded; stored back once it succeeded.
    struct DecodeState {
        std::int32_t lastToken;
        platform::ml::MultiArray h;
        platform::ml::MultiArray c;
    };
    struct StepOutput {
        platform::ml::MultiArray logits;
        platform::ml::MultiArray h;
        platform::ml::MultiArray c;
    };

    void loadFolderLocked(const std::filesystem::path& modelDir);
    void resetLocked();
    void resetStatesLocked();
    bool probeEncoderLocked() const;
    void requireChunkModelsLocked() const;
    // The text for the partial callback when the chunk emitted tokens and a callback and a
    // tokenizer are set.
    std::optional<std::string> processChunkLocked(std::span<const float> samples);
    // The chunk's work once the state is saved; processChunkLocked puts the state back on a failure.
    std::optional<std::string> processChunkOnStateLocked(std::span<const float> samples);
    void decodeFrame(const platform::ml::MultiArray& encoded, std::int64_t frame, DecodeState& state);
    // One decoding step: the fused model when loaded, else the decoder then the joint.
    StepOutput runStep(const platform::ml::MultiArray& encoderStep, const DecodeState& state) const;
    void processBufferedChunks();
    void notify(const std::optional<std::string>& text) const;

    const AppLogger logger_{"NemotronStreaming"};
    const AudioConverter audioConverter_;
    const std::optional<NemotronChunkSize> requestedChunkSize_;

    mutable std::mutex mutex_;
    std::optional<NemotronMelExtractor> melExtractor_;
    std::shared_ptr<platform::ml::Model> encoder_;
    std::shared_ptr<platform::ml::Model> decoder_;
    std::shared_ptr<platform::ml::Model> joint_;
    std::shared_ptr<platform::ml::Model> decoderJoint_;
    std::shared_ptr<const Tokenizer> tokenizer_;
    NemotronStreamingConfig config_;
    std::vector<float> audioBuffer_;
    std::vector<std::int64_t> accumulatedTokenIds_;
    std::vector<TokenTiming> accumulatedTokenTimings_;
    std::int64_t absoluteFrameBase_ = 0;
    std::vector<TokenTiming> lastFinishTokenTimings_;
    std::optional<platform::ml::MultiArray> cacheChannel_;
    std::optional<platform::ml::MultiArray> cacheTime_;
    std::optional<platform::ml::MultiArray> cacheLen_;
    std::optional<platform::ml::MultiArray> melCache_;
    std::optional<platform::ml::MultiArray> hState_;
    std::optional<platform::ml::MultiArray> cState_;
    std::int32_t lastToken_ = 1024;
    PartialTranscriptCallback partialCallback_;
    std::int64_t processedChunks_ = 0;
    platform::ml::ModelConfiguration mlConfiguration_;
};

}  // namespace coravox
