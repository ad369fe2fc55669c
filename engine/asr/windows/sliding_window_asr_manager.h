#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "engine/asr/manager/asr_manager.h"
#include "engine/asr/manager/asr_models.h"
#include "engine/asr/decoding/tdt_decoder_state.h"
#include "engine/foundation/core/tdt_config.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/core/asr_config.h"
#include "engine/foundation/core/asr_result.h"
#include "engine/foundation/audio/audio_converter.h"
#include "engine/foundation/audio/audio_sample_source.h"
#include "engine/foundation/core/language.h"
#include "engine/hub/download/download_types.h"
#include "engine/vocabulary/ctc/ctc_models.h"
#include "engine/vocabulary/rescorer/vocabulary_boosting_session.h"
#include "engine/vocabulary/rescorer/vocabulary_rescorer.h"
#include "engine/vocabulary/terms/custom_vocabulary.h"
#include "platform/audio/pcm_buffer.h"
#include "platform/concurrency/channel.h"

namespace coravox {

// Windows of left context, chunk and right context cut from a live stream.
struct SlidingWindowAsrConfig {
    double chunkSeconds;
    double hypothesisChunkSeconds;  // kept for callers; the recogniser does not read it
    double leftContextSeconds;
    double rightContextSeconds;
    double minContextForConfirmation;
    double confirmationThreshold;
    std::optional<TdtConfig> tdtConfig;
    std::optional<Language> language;

    SlidingWindowAsrConfig(double chunkSeconds, double hypothesisChunkSeconds, double leftContextSeconds,
                           double rightContextSeconds, double minContextForConfirmation, double confirmationThreshold,
                           std::optional<TdtConfig> tdtConfig, std::optional<Language> language);
    SlidingWindowAsrConfig(double confirmationThreshold, double chunkDuration);

    static const SlidingWindowAsrConfig& defaultConfig();
    static const SlidingWindowAsrConfig& streaming();
    static SlidingWindowAsrConfig custom(double chunkDuration, double confirmationThreshold);

    SlidingWindowAsrConfig applying(std::optional<TdtConfig> config) const;
    SlidingWindowAsrConfig applying(std::optional<Language> hint) const;

    std::int64_t chunkSamples() const;
    std::int64_t leftContextSamples() const;
    std::int64_t rightContextSamples() const;
    std::int64_t windowSamples() const;
    ASRConfig asrConfig() const;

    // Refuses a window over the model's input and durations that cannot be
    // scheduled (non-finite, negative, or a chunk under one sample).
    void validate() const;
};

struct SlidingWindowTranscriptionUpdate {
    std::string text;  // this window's text only
    bool isConfirmed = false;
    float confidence = 0;
    std::chrono::system_clock::time_point timestamp;
    std::vector<std::int64_t> tokenIds;
    std::vector<TokenTiming> tokenTimings;
    std::optional<std::vector<std::string>> ctcDetectedTerms;
    std::optional<std::vector<std::string>> ctcAppliedTerms;

    std::vector<std::string> tokens() const;
};

class SlidingWindowAsrError : public std::exception {
public:
    enum class Kind {
        streamAlreadyExists,
        audioBufferProcessingFailed,
        audioConversionFailed,
        modelProcessingFailed,
        invalidConfiguration,
        modelsNotLoaded,
        bufferOverflow,
    };

    static SlidingWindowAsrError streamAlreadyExists(AudioSource source);
    static SlidingWindowAsrError audioBufferProcessingFailed(std::exception_ptr error);
    static SlidingWindowAsrError audioConversionFailed(std::exception_ptr error);
    static SlidingWindowAsrError modelProcessingFailed(std::exception_ptr error);
    static SlidingWindowAsrError invalidConfiguration(std::string message);
    static SlidingWindowAsrError modelsNotLoaded();
    static SlidingWindowAsrError bufferOverflow();

    Kind kind() const { return kind_; }
    std::exception_ptr underlying() const { return underlying_; }
    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    SlidingWindowAsrError(Kind kind, std::string description, std::exception_ptr underlying = nullptr)
        : kind_(kind), description_(std::move(description)), underlying_(std::move(underlying)) {}

    Kind kind_;
    std::string description_;
    std::exception_ptr underlying_;
};

// "microphone" or "system".
std::string audioSourceName(AudioSource source);

// "Vocabulary boosting configured with 11 terms (isLargeVocab: true)": large from 11 terms.
std::string vocabularyBoostingConfiguredLine(std::size_t termCount);

// The last word of a window as it was rendered: the last blank-separated word of `rawText`
// (none when it has none) as the last applied replacement of that word wrote it, else the last
// word of `finalText`. Words are compared lower-cased with punctuation and white space trimmed.
std::optional<std::string> renderedLastWord(const std::string& rawText, const std::string& finalText,
                                            const std::vector<VocabularyRescorer::RescoringResult>& applied);

// The streaming recogniser of one audio source. Public operations are safe
// from any thread; the fields are guarded by one mutex that is not held while
// the recognition manager decodes a window. One manager carries one stream of
// audio: after finish() or cancel() later buffers are dropped. With a custom
// vocabulary configured, each window's text is rescored against it with the
// window's own audio, and the final text joins the rescored transcripts.
class SlidingWindowAsrManager {
public:
    using UpdateStream = platform::Channel<SlidingWindowTranscriptionUpdate>;

    explicit SlidingWindowAsrManager(SlidingWindowAsrConfig config = SlidingWindowAsrConfig::defaultConfig());
    ~SlidingWindowAsrManager();
    SlidingWindowAsrManager(const SlidingWindowAsrManager&) = delete;
    SlidingWindowAsrManager& operator=(const SlidingWindowAsrManager&) = delete;

    std::string volatileTranscript() const;
    std::string confirmedTranscript() const;
    AudioSource source() const;
    const SlidingWindowAsrConfig& config() const { return config_; }
    std::int64_t processedChunks() const;
    std::int64_t failedWindowCount() const;
    bool hasVocabularyBoosting() const;

    // Makes and stores a boosting session (an error passes on and keeps the earlier one). The
    // session is made without the lock, so this may run while a stream is recognised.
    void configureVocabularyBoosting(const CustomVocabularyContext& vocabulary, const CtcModels& ctcModels,
                                     std::optional<VocabularyRescorer::Config> config = std::nullopt);

    // Downloads and loads the v3 set, then takes it in as below.
    void loadModels(const std::optional<std::filesystem::path>& directory, const ProgressHandler& progressHandler = {});
    // A new recognition manager with the models; it stays stored when loading throws.
    void loadModels(const AsrModels& models);

    // Throws invalidConfiguration, ASRError::notInitialized, or
    // streamAlreadyExists while an earlier recognition task still runs.
    void startStreaming(AudioSource source = AudioSource::microphone);
    // Queues one buffer; dropped once the input has ended.
    void streamAudio(const platform::PcmBuffer& buffer);
    // A new update stream; the previous one is finished and gets no more updates.
    std::shared_ptr<UpdateStream> transcriptionUpdates();

    // Ends the input, waits for the recognition task and returns the transcript.
    std::string finish();
    void reset();
    void cancel();
    void cleanup();

private:
    struct Pending;

    void runRecognition(std::stop_token stop);
    void appendSamplesAndProcess(const std::vector<float>& samples, const std::stop_token& stop);
    void flushRemainingAudio(const std::stop_token& stop);
    // The next due window under the lock; none when nothing is due.
    std::optional<Pending> nextWindow(bool flushing);
    void processWindow(const Pending& window, const std::stop_token& stop);
    void applyWindowResultLocked(const ASRResult& result, bool isConfirmed);
    // The session's output for one window's text, timings and samples; none without a session.
    std::optional<VocabularyRescorer::RescoreOutput> rescoreWindow(const std::string& text,
                                                                   const std::vector<TokenTiming>& tokenTimings,
                                                                   std::span<const float> audioSamples) const;
    void attemptErrorRecovery(std::exception_ptr error);
    void resetDecoderStateForRecovery();
    void trimLocked();

    AppLogger logger_;
    AudioConverter audioConverter_;
    const SlidingWindowAsrConfig config_;
    platform::Channel<platform::PcmBuffer> input_;

    mutable std::mutex mutex_;
    std::shared_ptr<UpdateStream> updates_;
    std::shared_ptr<AsrManager> asrManager_;
    std::jthread recognizer_;
    std::stop_source recognizerStop_{std::nostopstate};  // shared with the task, also after finish() took it
    std::shared_ptr<std::atomic<bool>> recognizerRunning_;
    AudioSource audioSource_ = AudioSource::microphone;
    std::optional<TdtDecoderState> decoderState_;
    std::int64_t segmentIndex_ = 0;
    std::int64_t lastProcessedFrame_ = 0;
    std::vector<std::int64_t> accumulatedTokens_;
    std::vector<std::int64_t> accumulatedTokenTimestamps_;
    std::optional<std::string> lastWindowRenderedLastWord_;
    std::vector<float> sampleBuffer_;
    std::int64_t bufferStartIndex_ = 0;
    std::int64_t nextWindowCenterStart_ = 0;
    std::string volatileTranscript_;
    std::string confirmedTranscript_;
    std::optional<std::chrono::system_clock::time_point> startTime_;
    std::int64_t processedChunks_ = 0;
    std::int64_t failedWindowCount_ = 0;
    std::optional<SlidingWindowAsrError> lastWindowError_;
    std::shared_ptr<const VocabularyBoostingSession> vocabularyBoosting_;
};

}  // namespace coravox
