#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/asr/unified/unified_config.h"
#include "engine/asr/unified/unified_mel_extractor.h"
#include "engine/asr/unified/unified_rnnt_decoder.h"
#include "engine/asr/unified/unified_streaming_windower.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/core/asr_result.h"
#include "engine/foundation/audio/audio_converter.h"
#include "engine/foundation/text/tokenizer.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"
#include "engine/streaming/common/streaming_asr_manager.h"
#include "engine/vocabulary/ctc/ctc_models.h"
#include "engine/vocabulary/rescorer/vocabulary_boosting_session.h"
#include "engine/vocabulary/rescorer/vocabulary_rescorer.h"
#include "engine/vocabulary/terms/custom_vocabulary.h"
#include "platform/ml/model.h"
#include "platform/ml/model_configuration.h"

namespace coravox {

// Live transcription with the unified Parakeet 0.6B transducer: the streaming
// encoder runs once per chunk over a sliding window of left context, the new
// chunk and a look-ahead; the prediction and single-step joint networks decode
// the window's new frames greedily, carrying their state from window to window.
//
// Thread safety: every public operation may be called from any thread. The
// stream operations (the loads, processBufferedAudio, finish, reset, cleanup)
// run one at a time; appendAudio and the readers share a second, short lock
// with them, which is not held while a model predicts, so a capture thread can
// keep appending while a window is encoded. The partial-transcript callback is
// called from inside the stream operation that produced the text, with that
// short lock released: it may read the transcript, consume timings or append
// audio, but a stream operation started from inside it is refused.
//
// With a custom vocabulary configured, the text is committed in segments of
// about 15 s of audio, each rescored against the vocabulary with its own audio;
// the tokens not yet committed show in the transcript as they were decoded.
class StreamingUnifiedAsrManager : public StreamingAsrManager {
public:
    static constexpr const char* encoderOutputMissing = "Unified encoder failed to produce output";
    static constexpr const char* windowOutOfRange = "Streaming window out of range (trimmed too aggressively)";

    // Without a configuration the encoder runs on the CPU and Neural Engine
    // with low-precision accumulation allowed. Loads nothing.
    StreamingUnifiedAsrManager(std::optional<platform::ml::ModelConfiguration> configuration, UnifiedConfig config,
                               UnifiedEncoderPrecision encoderPrecision);
    ~StreamingUnifiedAsrManager() override;
    StreamingUnifiedAsrManager(const StreamingUnifiedAsrManager&) = delete;
    StreamingUnifiedAsrManager& operator=(const StreamingUnifiedAsrManager&) = delete;

    // The configuration the encoder is loaded with (the given one, or the
    // default above); a download load with a configuration replaces it.
    platform::ml::ModelConfiguration mlConfiguration() const;
    platform::ml::ModelConfiguration configuration() const { return mlConfiguration(); }
    const UnifiedConfig& config() const { return config_; }
    UnifiedEncoderPrecision encoderPrecision() const { return encoderPrecision_; }

    // "parakeet_unified_encoder_streaming_70_13_13_int8.mlmodelc" and the like.
    std::string encoderFileName() const;
    // The encoder, the decoder, the joint network and "vocab.json".
    std::set<std::string> requiredFiles() const;

    // Loads the four files from `directory`. A failing step throws its error
    // unchanged and leaves the models loaded before it stored; the manager
    // counts as loaded only once every step succeeded.
    void loadModels(const std::filesystem::path& directory);
    // Through the model hub into `directory` (default: the engine's model
    // cache), downloading what is missing; `configuration`, when given,
    // replaces the encoder's configuration first.
    void loadModels(const std::optional<std::filesystem::path>& directory,
                    const std::optional<platform::ml::ModelConfiguration>& configuration,
                    const ProgressHandler& progressHandler, const ModelHub::TransferContext& context = {});

    // Attaches a boosting session (without `config`, the session's preset for
    // recognisers): only audio appended from now on is rescored, and the text
    // decoded so far stays unchanged at the front. Replaces an earlier session;
    // a failure to make the session passes on and changes nothing. The session
    // is made outside the stream lock, so this may run at any time.
    void configureVocabularyBoosting(const CustomVocabularyContext& vocabulary, const CtcModels& ctcModels,
                                     std::optional<VocabularyRescorer::Config> config = std::nullopt);
    bool hasVocabularyBoosting() const;

    // StreamingAsrManager. cleanup() from inside the partial-transcript
    // callback, which cannot throw, is refused with an error in the log.
    std::string displayName() const override;
    void loadModels() override;
    void appendAudio(const platform::PcmBuffer& buffer) override;
    void processBufferedAudio() override;
    std::string finish() override;
    void reset() override;
    void cleanup() noexcept override;
    void setPartialTranscriptCallback(PartialTranscriptCallback callback) override;
    std::string getPartialTranscript() const override;

    // Hand out the timings gathered since the last call, once.
    std::vector<TokenTiming> consumeTokenTimings();
    std::vector<WordTiming> consumeWordTimings();

    // Diagnostics of the stream.
    bool isLoaded() const;
    std::int64_t processedChunks() const;
    std::vector<std::int64_t> accumulatedTokenIds() const;
    // The buffered audio: its global index of the first sample and its length.
    std::int64_t samplesGlobalStart() const;
    std::int64_t bufferedSampleCount() const;
    // Vocabulary mode: the committed text, the tokens still to commit and the
    // kept audio (global index of its first sample, length).
    std::string committedTranscript() const;
    std::vector<TokenTiming> uncommittedTokenTimings() const;
    std::int64_t vocabAudioGlobalStart() const;
    std::int64_t vocabAudioSampleCount() const;

    static constexpr double vocabSegmentSeconds = 15.0;
    static constexpr double vocabPreRollSeconds = 1.0;

private:
    class StreamOperation;

    // True on the thread that runs a stream operation (inside its callback).
    bool insideOperation() const;
    void loadModelsLocked(const std::filesystem::path& directory);
    void processWindows(bool isFinal);
    // Runs one window; returns the transcript to report, if any.
    std::optional<std::string> processWindow(const UnifiedStreamingWindower::Window& window);
    void trimConsumedSamples();
    // Commits at most one segment of the uncommitted tokens, rescored with its
    // audio; with `isFinal` all of them. Never fails.
    void processVocabularySegment(bool isFinal);
    void dropVocabAudioLocked(std::int64_t count);
    std::string currentTranscript() const;
    void resetStream();

    const AppLogger logger_;
    const AudioConverter audioConverter_;
    const UnifiedConfig config_;
    const UnifiedEncoderPrecision encoderPrecision_;

    // One stream operation at a time; held across model predictions.
    std::mutex operationMutex_;
    std::atomic<std::thread::id> operationThread_{};

    // Guards everything below. The models, the front end, the windower and
    // the decoder change only inside stream operations, which therefore read
    // them without it.
    mutable std::mutex mutex_;
    std::shared_ptr<platform::ml::Model> encoder_;
    std::shared_ptr<platform::ml::Model> decoder_;
    std::shared_ptr<platform::ml::Model> jointDecision_;
    std::optional<UnifiedMelExtractor> melFrontEnd_;
    std::shared_ptr<const Tokenizer> tokenizer_;
    std::vector<float> samples_;
    std::int64_t samplesGlobalStart_ = 0;
    UnifiedStreamingWindower windower_;
    std::unique_ptr<UnifiedRnntDecoder> rnntDecoder_;
    std::vector<std::int64_t> accumulatedTokenIds_;
    std::string transcriptCache_;
    std::vector<TokenTiming> pendingTokenTimings_;
    PartialTranscriptCallback partialCallback_;
    std::int64_t processedChunks_ = 0;
    std::shared_ptr<const VocabularyBoostingSession> vocabularyBoosting_;
    std::string rescoredTranscript_;
    std::vector<TokenTiming> vocabTimings_;
    std::vector<float> vocabAudio_;
    std::int64_t vocabAudioGlobalStart_ = 0;
    platform::ml::ModelConfiguration mlConfiguration_;
};

}  // namespace coravox
