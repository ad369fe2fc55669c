/*
 * Turns a live stream of audio buffers into text by decoding overlapping windows on a background
 * task. Queued buffers are resampled into one sample buffer, from which windows of left context,
 * chunk and right context are cut, decoded, optionally rescored against a vocabulary, and merged
 * into a token history and two transcripts, confirmed and volatile. Models must be loaded before
 * streaming starts; finish() then ends the input, waits for the task and returns the text, while
 * cancel() stops without flushing. State shared between callers and the task sits behind one
 * mutex, which is released during joins, model work and the delivery of updates.
 */
#include "engine/asr/windows/sliding_window_asr_manager.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <utility>

#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/text/number_text.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

// 15 seconds at 16 kHz. The default preset of 2 + 11 + 2 seconds fills it exactly, so lengthening
// any one part makes validate() reject the configuration.
constexpr std::int64_t kMaxWindowSamples = 240000;
constexpr std::int64_t kSamplesPerFrame = 1280;
constexpr double kSampleRate = 16000.0;

// Truncation toward zero; 0 for what cannot be converted.
std::int64_t toSamples(double seconds) {
    // 11.0 seconds gives 176000 samples; 0.00005 seconds gives 0.8, which truncates to 0.
    const double samples = std::trunc(seconds * kSampleRate);
    // Converting NaN or infinity to an integer is undefined behaviour, so they are caught before
    // the cast.
    if (!std::isfinite(samples)) return 0;
    // The largest 64-bit integer rounds up to 2^63 as a double, which no longer fits the integer
    // type. The comparison therefore has to be >= and not >.
    if (samples >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (samples <= static_cast<double>(std::numeric_limits<std::int64_t>::min())) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(samples);
}

// Keeps a stray blank out of the transcripts when either side is empty.
std::string joinNonEmpty(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + " " + b;
}

// Splits at white space and keeps punctuation attached, so "see you there." yields "there."; empty
// or blank text yields none.
std::optional<std::string> lastWord(const std::string& text) {
    std::istringstream words(text);
    std::optional<std::string> last;
    for (std::string word; words >> word;) last = word;
    return last;
}

// The text without a trailing `tail` (and the blank before it); none when it does not end so.
std::optional<std::string> removeTrailingText(const std::string& text, const std::string& tail) {
    if (text == tail) return std::string();
    // Demanding a blank before the tail restricts the cut to whole words: "the cat" loses "cat",
    // but "concat" stays as it is. The size comparison comes first because it keeps the index of
    // that blank inside the text.
    if (text.size() > tail.size() && text.ends_with(tail) && text[text.size() - tail.size() - 1] == ' ') {
        return text.substr(0, text.size() - tail.size() - 1);
    }
    return std::nullopt;
}

// The format must consume exactly one double. Output beyond 63 characters is cut off, not written
// past the array.
std::string fixed(double value, const char* format) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A float in the shortest digits that read back to it (0.85, not 0.850000).
std::string floatText(float value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// Lower-cased, punctuation and white space trimmed from both ends.
std::string normalizedWord(const std::string& word) {
    // Works on grapheme clusters instead of bytes, so trimming cannot split a multi-byte
    // character. A word made up of punctuation alone becomes empty.
    const std::vector<std::string> clusters = platform::text::graphemes(platform::text::lowercased(word));
    const auto trimmed = [](const std::string& cluster) {
        return platform::text::isPunctuation(cluster) || platform::text::isWhitespace(cluster) ||
               platform::text::isNewline(cluster);
    };
    std::size_t from = 0;
    std::size_t to = clusters.size();
    while (from < to && trimmed(clusters[from])) ++from;
    while (to > from && trimmed(clusters[to - 1])) --to;
    std::string text;
    for (std::size_t i = from; i < to; ++i) text += clusters[i];
    return text;
}

// The type of a stored exception can only be found by throwing it again, so the pointer must not
// be null.
bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const platform::CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

// ---- Configuration ----

SlidingWindowAsrConfig::SlidingWindowAsrConfig(double chunkSeconds, double hypothesisChunkSeconds,
                                               double leftContextSeconds, double rightContextSeconds,
                                               double minContextForConfirmation, double confirmationThreshold,
                                               std::optional<TdtConfig> tdtConfig, std::optional<Language> language)
    : chunkSeconds(chunkSeconds),
      hypothesisChunkSeconds(hypothesisChunkSeconds),
      leftContextSeconds(leftContextSeconds),
      rightContextSeconds(rightContextSeconds),
      minContextForConfirmation(minContextForConfirmation),
      confirmationThreshold(confirmationThreshold),
      tdtConfig(std::move(tdtConfig)),
      language(language) {}

// The hypothesis length is half the chunk but at most one second: a 4 s chunk gives 1.0, a 1 s
// chunk gives 0.5. With 2 s of context on both sides, chunks above 11 s fail validate().
SlidingWindowAsrConfig::SlidingWindowAsrConfig(double confirmationThreshold, double chunkDuration)
    : SlidingWindowAsrConfig(chunkDuration, std::min(0.5 * chunkDuration, 1.0), 2.0, 2.0, 10.0, confirmationThreshold,
                             std::nullopt, std::nullopt) {}

const SlidingWindowAsrConfig& SlidingWindowAsrConfig::defaultConfig() {
    static const SlidingWindowAsrConfig preset(11.0, 2.0, 2.0, 2.0, 10.0, 0.85, std::nullopt, std::nullopt);
    return preset;
}

// Same window layout as the default preset; the shorter hypothesis length and the lower threshold
// of 0.8 instead of 0.85 are what differ.
const SlidingWindowAsrConfig& SlidingWindowAsrConfig::streaming() {
    static const SlidingWindowAsrConfig preset(11.0, 1.0, 2.0, 2.0, 10.0, 0.8, std::nullopt, std::nullopt);
    return preset;
}

// The arguments swap places here: the constructor takes the threshold first, and both are doubles,
// so the compiler would not notice a mix-up.
SlidingWindowAsrConfig SlidingWindowAsrConfig::custom(double chunkDuration, double confirmationThreshold) {
    return SlidingWindowAsrConfig(confirmationThreshold, chunkDuration);
}

// Works on a copy, so the shared static presets can be adapted without being changed. Passing none
// makes asrConfig() fall back to the default decoder settings.
SlidingWindowAsrConfig SlidingWindowAsrConfig::applying(std::optional<TdtConfig> config) const {
    auto copy = *this;
    copy.tdtConfig = std::move(config);
    return copy;
}

SlidingWindowAsrConfig SlidingWindowAsrConfig::applying(std::optional<Language> hint) const {
    auto copy = *this;
    copy.language = hint;
    return copy;
}

std::int64_t SlidingWindowAsrConfig::chunkSamples() const { return toSamples(chunkSeconds); }
std::int64_t SlidingWindowAsrConfig::leftContextSamples() const { return toSamples(leftContextSeconds); }
std::int64_t SlidingWindowAsrConfig::rightContextSamples() const { return toSamples(rightContextSeconds); }

// Adds the three truncated counts, the same lengths that nextWindow() cuts with, instead of
// truncating the sum of the seconds.
std::int64_t SlidingWindowAsrConfig::windowSamples() const {
    return leftContextSamples() + chunkSamples() + rightContextSamples();
}

// Of the fields configured here only the decoder settings reach the engine this way; the language
// is handed over with each window instead.
ASRConfig SlidingWindowAsrConfig::asrConfig() const {
    return ASRConfig(16000, tdtConfig.value_or(TdtConfig::defaultConfig()), 1024, 4, true, 480000, std::nullopt, false,
                     true, 1.5);
}

// The constructors accept any values; startStreaming() calls this before it touches any state, so
// a bad configuration surfaces there as an exception.
void SlidingWindowAsrConfig::validate() const {
    for (const double seconds : {chunkSeconds, leftContextSeconds, rightContextSeconds}) {
        if (!std::isfinite(seconds) || seconds < 0) {
            throw SlidingWindowAsrError::invalidConfiguration(
                "chunkSeconds, leftContextSeconds and rightContextSeconds must be finite and not negative (chunk " +
                doubleText(chunkSeconds) + "s, left " + doubleText(leftContextSeconds) + "s, right " +
                doubleText(rightContextSeconds) + "s)");
        }
    }
    // Summed in doubles so that an enormous duration cannot overflow the count.
    const double total = std::trunc(leftContextSeconds * kSampleRate) + std::trunc(chunkSeconds * kSampleRate) +
                         std::trunc(rightContextSeconds * kSampleRate);
    // Written as a negated <= so that an infinite total, which a huge but finite duration can
    // produce, is rejected too.
    if (!(total <= static_cast<double>(kMaxWindowSamples))) {
        // Below 9.0e18 the total fits a 64-bit integer and can be printed as a whole count; larger
        // or infinite totals are printed as doubles because the cast would be undefined.
        const std::string count = std::isfinite(total) && total < 9.0e18
                                      ? std::to_string(static_cast<std::int64_t>(total))
                                      : doubleText(total);
        throw SlidingWindowAsrError::invalidConfiguration(
            "leftContextSeconds + chunkSeconds + rightContextSeconds = " +
            doubleText(leftContextSeconds + chunkSeconds + rightContextSeconds) + "s (" + count +
            " samples) exceeds the model's maximum input of " + doubleText(15.0) + "s (" +
            std::to_string(kMaxWindowSamples) + " samples at 16 kHz)");
    }
    // A chunk of zero samples would never move the window centre forward, and with any context
    // configured the processing loop would cut the same window endlessly.
    if (chunkSamples() < 1) {
        throw SlidingWindowAsrError::invalidConfiguration("chunkSeconds = " + doubleText(chunkSeconds) +
                                                          "s holds less than one sample at 16 kHz");
    }
}

std::string vocabularyBoostingConfiguredLine(std::size_t termCount) {
    return "Vocabulary boosting configured with " + std::to_string(termCount) +
           " terms (isLargeVocab: " + (termCount >= 11 ? "true" : "false") + ")";
}

// Finds how the window's last decoded word reads after rescoring, so that processWindow() can take
// it back later if the decoder retracts it. With raw text ending in "jon." and an applied
// replacement of "Jon" by "John", the result is "John". Raw text without words gives none,
// whatever the final text holds.
std::optional<std::string> renderedLastWord(const std::string& rawText, const std::string& finalText,
                                            const std::vector<VocabularyRescorer::RescoringResult>& applied) {
    const std::optional<std::string> last = lastWord(rawText);
    if (!last) return std::nullopt;
    const std::optional<std::string> fallback = lastWord(finalText);
    const std::string wanted = normalizedWord(*last);
    // Searched from the back because the word in question ends the window: if the same word was
    // replaced more than once, the later entry counts.
    for (auto replacement = applied.rbegin(); replacement != applied.rend(); ++replacement) {
        if (!replacement->shouldReplace || normalizedWord(replacement->originalWord) != wanted) continue;
        // A match without a usable replacement word ends the search, and the last word of the
        // final text stands in.
        if (replacement->replacementWord && !replacement->replacementWord->empty()) return replacement->replacementWord;
        return fallback;
    }
    return fallback;
}

// ---- Updates and errors ----

std::vector<std::string> SlidingWindowTranscriptionUpdate::tokens() const {
    std::vector<std::string> texts;
    texts.reserve(tokenTimings.size());
    for (const auto& timing : tokenTimings) texts.push_back(timing.token);
    return texts;
}

std::string audioSourceName(AudioSource source) {
    return source == AudioSource::microphone ? "microphone" : "system";
}

SlidingWindowAsrError SlidingWindowAsrError::streamAlreadyExists(AudioSource source) {
    return {Kind::streamAlreadyExists, "A stream already exists for source: " + audioSourceName(source)};
}
// The original exception travels along with the message, so the cause is not reduced to its text.
SlidingWindowAsrError SlidingWindowAsrError::audioBufferProcessingFailed(std::exception_ptr error) {
    return {Kind::audioBufferProcessingFailed, "Audio buffer processing failed: " + describeError(error), error};
}
SlidingWindowAsrError SlidingWindowAsrError::audioConversionFailed(std::exception_ptr error) {
    return {Kind::audioConversionFailed, "Audio conversion failed: " + describeError(error), error};
}
SlidingWindowAsrError SlidingWindowAsrError::modelProcessingFailed(std::exception_ptr error) {
    return {Kind::modelProcessingFailed, "Model processing failed: " + describeError(error), error};
}
SlidingWindowAsrError SlidingWindowAsrError::invalidConfiguration(std::string message) {
    return {Kind::invalidConfiguration, "Invalid configuration: " + message};
}
SlidingWindowAsrError SlidingWindowAsrError::modelsNotLoaded() {
    return {Kind::modelsNotLoaded, "ASR models have not been loaded"};
}
SlidingWindowAsrError SlidingWindowAsrError::bufferOverflow() {
    return {Kind::bufferOverflow, "Audio buffer overflow occurred"};
}

// ---- The manager ----

struct SlidingWindowAsrManager::Pending {
    // A copy of left context, chunk and any right context, independent of the shared buffer, which
    // may be trimmed or extended while the window is decoded.
    std::vector<float> samples;
    // Counted from the start of the stream, not from the start of the trimmed buffer.
    std::int64_t windowStartSample = 0;
    // Set only while flushing, when the window reaches the end of the received audio.
    bool isLastChunk = false;
};

SlidingWindowAsrManager::SlidingWindowAsrManager(SlidingWindowAsrConfig config)
    : logger_("SlidingWindowASR"), config_(std::move(config)) {
    logger_.info("Initialized SlidingWindowAsrManager with config: chunk=" + doubleText(config_.chunkSeconds) +
                 "s left=" + doubleText(config_.leftContextSeconds) + "s right=" +
                 doubleText(config_.rightContextSeconds) + "s");
}

// The task uses this object's members, so it must have ended before they are destroyed. It is
// joined without the lock because the task takes the same mutex and would otherwise wait for the
// joining thread forever.
SlidingWindowAsrManager::~SlidingWindowAsrManager() {
    cancel();
    std::jthread task;
    {
        std::lock_guard lock(mutex_);
        task = std::move(recognizer_);
    }
    if (task.joinable()) task.join();
}

std::string SlidingWindowAsrManager::volatileTranscript() const {
    std::lock_guard lock(mutex_);
    return volatileTranscript_;
}

std::string SlidingWindowAsrManager::confirmedTranscript() const {
    std::lock_guard lock(mutex_);
    return confirmedTranscript_;
}

AudioSource SlidingWindowAsrManager::source() const {
    std::lock_guard lock(mutex_);
    return audioSource_;
}

// Counts windows that were decoded successfully; failures are counted separately. finish() needs
// both to tell silence from total failure.
std::int64_t SlidingWindowAsrManager::processedChunks() const {
    std::lock_guard lock(mutex_);
    return processedChunks_;
}

std::int64_t SlidingWindowAsrManager::failedWindowCount() const {
    std::lock_guard lock(mutex_);
    return failedWindowCount_;
}

bool SlidingWindowAsrManager::hasVocabularyBoosting() const {
    std::lock_guard lock(mutex_);
    return vocabularyBoosting_ != nullptr;
}

void SlidingWindowAsrManager::configureVocabularyBoosting(const CustomVocabularyContext& vocabulary,
                                                          const CtcModels& ctcModels,
                                                          std::optional<VocabularyRescorer::Config> config) {
    // Built before the lock is taken: if construction throws, the session in use stays in place,
    // and other callers do not wait for it.
    auto session = std::make_shared<const VocabularyBoostingSession>(vocabulary, ctcModels, std::move(config));
    {
        std::lock_guard lock(mutex_);
        vocabularyBoosting_ = std::move(session);
    }
    logger_.info(vocabularyBoostingConfiguredLine(vocabulary.terms.size()));
}

std::optional<VocabularyRescorer::RescoreOutput> SlidingWindowAsrManager::rescoreWindow(
    const std::string& text, const std::vector<TokenTiming>& tokenTimings, std::span<const float> audioSamples) const {
    std::shared_ptr<const VocabularyBoostingSession> session;
    {
        std::lock_guard lock(mutex_);
        // Holding a shared pointer keeps this session alive through the rescoring even if
        // configureVocabularyBoosting() replaces it meanwhile.
        session = vocabularyBoosting_;
    }
    if (!session) return std::nullopt;
    return session->rescore(text, tokenTimings, audioSamples);
}

void SlidingWindowAsrManager::loadModels(const std::optional<std::filesystem::path>& directory,
                                         const ProgressHandler& progressHandler) {
    logger_.info("Loading ASR models...");
    // Version and precision must be the same here and in the load below, since the folder returned
    // is the one that gets loaded.
    const auto folder =
        AsrModels::download(directory, false, AsrModelVersion::v3, ParakeetEncoderPrecision::int8, progressHandler);
    const auto models = AsrModels::load(folder, std::nullopt, AsrModelVersion::v3, ParakeetEncoderPrecision::int8,
                                        std::nullopt, progressHandler);
    loadModels(models);
}

void SlidingWindowAsrManager::loadModels(const AsrModels& models) {
    logger_.info("Loading SlidingWindowAsrManager with provided models");
    auto manager = AsrManager::create(config_.asrConfig());
    {
        std::lock_guard lock(mutex_);
        asrManager_ = manager;
    }
    // Runs without the lock, so the getters and cancel() need not wait for the models.
    manager->loadModels(models);
    logger_.info("SlidingWindowAsrManager loaded successfully");
}

// Starts a fresh token history and failure record. The transcripts, the sample buffer, the window
// position and the count of processed chunks carry over; reset() is what clears those.
void SlidingWindowAsrManager::startStreaming(AudioSource source) {
    config_.validate();
    std::shared_ptr<AsrManager> manager;
    std::jthread finished;
    {
        std::lock_guard lock(mutex_);
        if (!asrManager_) throw ASRError::notInitialized();
        // The input has one consumer: a second task would split the buffers between the two.
        if (recognizerRunning_ && recognizerRunning_->load()) {
            throw SlidingWindowAsrError::streamAlreadyExists(audioSource_);
        }
        manager = asrManager_;
        // A task that has run to its end still owns a joinable thread. It is moved out here and
        // joined below, outside the lock.
        finished = std::move(recognizer_);
    }
    if (finished.joinable()) finished.join();
    logger_.info("Starting sliding-window ASR engine for source: " + audioSourceName(source) + "...");
    auto state = TdtDecoderState::make(manager->decoderLayerCount());
    {
        std::lock_guard lock(mutex_);
        // Checked again because the lock was released for the join and the decoder state, and
        // another caller may have started a stream in between.
        if (recognizerRunning_ && recognizerRunning_->load()) {
            throw SlidingWindowAsrError::streamAlreadyExists(audioSource_);
        }
        audioSource_ = source;
        decoderState_ = std::move(state);
        segmentIndex_ = 0;
        lastProcessedFrame_ = 0;
        accumulatedTokens_.clear();
        accumulatedTokenTimestamps_.clear();
        lastWindowRenderedLastWord_.reset();
        lastWindowError_.reset();
        failedWindowCount_ = 0;
        startTime_ = std::chrono::system_clock::now();
        // Each task gets its own flag and shares ownership of it, so a late store by an older task
        // cannot mark a newer one as ended.
        recognizerRunning_ = std::make_shared<std::atomic<bool>>(true);
        recognizer_ = std::jthread([this, running = recognizerRunning_](std::stop_token stop) {
            runRecognition(std::move(stop));
            running->store(false);
        });
        // Kept apart from the thread because finish() moves the thread out of the member, and
        // cancel() must still be able to stop it then.
        recognizerStop_ = recognizer_.get_stop_source();
    }
    logger_.info("Sliding-window ASR engine started successfully");
}

// Only queues the buffer; resampling and decoding happen on the recognition task, so the audio
// source is not held up by the model.
void SlidingWindowAsrManager::streamAudio(const platform::PcmBuffer& buffer) { input_.yield(buffer); }

// One reader at a time: a new stream replaces the earlier one, and updates yielded before the call
// are not replayed.
std::shared_ptr<SlidingWindowAsrManager::UpdateStream> SlidingWindowAsrManager::transcriptionUpdates() {
    auto stream = std::make_shared<UpdateStream>();
    std::shared_ptr<UpdateStream> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(updates_, stream);
    }
    // Its reader would otherwise wait for updates that never come.
    if (previous) previous->finish();
    return stream;
}

// Blocks until the queued audio and the flushed remainder are decoded, then returns the whole
// transcript. If every window failed, the last error is thrown; if no audio arrived at all, the
// result is simply empty.
std::string SlidingWindowAsrManager::finish() {
    logger_.info("Finishing sliding-window ASR...");
    input_.finish();
    std::jthread task;
    {
        std::lock_guard lock(mutex_);
        // A thread cannot join itself. Called from the recognition task, this skips the wait and
        // returns what has been recognised so far.
        if (recognizer_.joinable() && recognizer_.get_id() != std::this_thread::get_id()) {
            task = std::move(recognizer_);
        }
    }
    // cancel() still reaches the task through the stop source it shares.
    if (task.joinable()) task.join();

    std::shared_ptr<AsrManager> manager;
    std::vector<std::int64_t> tokens;
    std::string joined;
    {
        std::lock_guard lock(mutex_);
        // A single decoded window is enough to return a partial transcript with a warning instead
        // of an error.
        if (processedChunks_ == 0 && lastWindowError_) {
            logger_.error("All " + std::to_string(failedWindowCount_) +
                          " window(s) failed to process; throwing last error instead of returning an empty "
                          "transcript");
            throw *lastWindowError_;
        }
        if (failedWindowCount_ > 0) {
            logger_.warning(std::to_string(failedWindowCount_) +
                            " window(s) failed during streaming; transcript may be missing segments");
        }
        manager = asrManager_;
        tokens = accumulatedTokens_;
        joined = joinNonEmpty(confirmedTranscript_, volatileTranscript_);
        // The rescored window texts are the transcript; the token history is not.
        if (vocabularyBoosting_) tokens.clear();
    }
    // Converting the whole history at once is preferred over joining window texts. The joined text
    // serves when boosting is on, when there are no tokens, or when the manager is gone.
    const std::string text = !tokens.empty() && manager ? manager->convertTokensToText(tokens) : joined;
    logger_.info("Final transcription: " + std::to_string(text.size()) + " characters");
    return text;
}

// Returns the text, audio and decoder state to the beginning. The task, the input queue, the
// update stream, the loaded models and the vocabulary are left alone.
void SlidingWindowAsrManager::reset() {
    std::shared_ptr<AsrManager> manager;
    {
        std::lock_guard lock(mutex_);
        manager = asrManager_;
    }
    std::optional<TdtDecoderState> state;
    if (manager) state = TdtDecoderState::make(manager->decoderLayerCount());
    AudioSource source;
    {
        std::lock_guard lock(mutex_);
        volatileTranscript_.clear();
        confirmedTranscript_.clear();
        processedChunks_ = 0;
        failedWindowCount_ = 0;
        lastWindowError_.reset();
        startTime_ = std::chrono::system_clock::now();
        sampleBuffer_.clear();
        bufferStartIndex_ = 0;
        nextWindowCenterStart_ = 0;
        // Without a loaded manager no new state can be made, and the previous one stays.
        if (state) decoderState_ = std::move(state);
        segmentIndex_ = 0;
        lastProcessedFrame_ = 0;
        accumulatedTokens_.clear();
        accumulatedTokenTimestamps_.clear();
        lastWindowRenderedLastWord_.reset();
        source = audioSource_;
    }
    logger_.info("SlidingWindowAsrManager reset for source: " + audioSourceName(source));
}

// Requests the stop without waiting for the task; the destructor, finish() or the next
// startStreaming() joins it. Transcripts gathered so far remain readable.
void SlidingWindowAsrManager::cancel() {
    std::shared_ptr<UpdateStream> updates;
    {
        std::lock_guard lock(mutex_);
        recognizerStop_.request_stop();
        updates = updates_;
    }
    // Only after the stop: a task that saw the input end first would flush the rest as a last window.
    input_.finish();
    if (updates) updates->finish();
    logger_.info("SlidingWindowAsrManager cancelled");
}

void SlidingWindowAsrManager::cleanup() {
    cancel();
    std::shared_ptr<AsrManager> manager;
    {
        std::lock_guard lock(mutex_);
        // A window being decoded holds its own shared pointer, so the manager object outlives this
        // step. Afterwards startStreaming() throws until models are loaded again.
        manager = std::move(asrManager_);
        asrManager_.reset();
    }
    if (manager) manager->cleanup();
    logger_.info("SlidingWindowAsrManager resources cleaned up");
}

// ---- The recognition task ----

void SlidingWindowAsrManager::runRecognition(std::stop_token stop) {
    logger_.info("Recognition task started, waiting for audio...");
    try {
        while (auto buffer = input_.next(stop)) {
            std::vector<float> samples;
            try {
                samples = audioConverter_.resampleBuffer(*buffer);
            } catch (const platform::CancellationError&) {
                return;
            } catch (...) {
                const auto error = std::current_exception();
                logger_.error("Audio buffer processing error: " + describeError(error));
                // A buffer that cannot be converted is skipped. For this kind of error recovery
                // merely logs, so the decoder state and the audio gathered so far stay usable for
                // the next buffer.
                attemptErrorRecovery(
                    std::make_exception_ptr(SlidingWindowAsrError::audioBufferProcessingFailed(error)));
                continue;
            }
            if (stop.stop_requested()) return;
            appendSamplesAndProcess(samples, stop);
        }
        // A stop can end the loop as well as the end of the input, and cancelled audio must not be
        // flushed.
        if (stop.stop_requested()) return;
        flushRemainingAudio(stop);
        logger_.info("Recognition task completed");
    } catch (const platform::CancellationError&) {
        // Cancellation ends the work silently.
    }
}

void SlidingWindowAsrManager::appendSamplesAndProcess(const std::vector<float>& samples, const std::stop_token& stop) {
    {
        std::lock_guard lock(mutex_);
        sampleBuffer_.insert(sampleBuffer_.end(), samples.begin(), samples.end());
    }
    // One large buffer can complete several windows, and a small one none, so windows are cut
    // until the audio no longer suffices.
    while (!stop.stop_requested()) {
        auto window = nextWindow(false);
        if (!window) return;
        processWindow(*window, stop);
    }
}

// Decodes what lies beyond the last window centre without waiting for right context. If 200000
// samples remain with an 11 s chunk, this takes two rounds: 176000 samples, then 24000.
void SlidingWindowAsrManager::flushRemainingAudio(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
        auto window = nextWindow(true);
        if (!window) return;
        processWindow(*window, stop);
    }
}

// Positions count from the start of the stream. With the default preset the first window needs
// 208000 samples and covers 0 to 208000. The centre then moves to 176000, so the second waits for
// 384000 samples and covers 144000 to 384000, the full 240000. None means more audio is needed or,
// when flushing, that nothing is left.
std::optional<SlidingWindowAsrManager::Pending> SlidingWindowAsrManager::nextWindow(bool flushing) {
    std::lock_guard lock(mutex_);
    const std::int64_t chunk = config_.chunkSamples();
    const std::int64_t left = config_.leftContextSamples();
    const std::int64_t end = bufferStartIndex_ + static_cast<std::int64_t>(sampleBuffer_.size());
    const std::int64_t c = nextWindowCenterStart_;
    const std::int64_t count = static_cast<std::int64_t>(sampleBuffer_.size());
    Pending window;
    std::int64_t advance = chunk;
    std::int64_t to = 0;
    if (!flushing) {
        const std::int64_t windowEnd = c + chunk + config_.rightContextSamples();
        if (end < windowEnd) return std::nullopt;
        window.windowStartSample = std::max<std::int64_t>(c - left, 0);
        to = windowEnd - bufferStartIndex_;
    } else {
        if (c >= end) return std::nullopt;
        // Less than a chunk may remain, and the centre then advances by just that much, ending
        // exactly at the end of the audio.
        advance = std::min(end - c, chunk);
        const std::int64_t chunkEnd = c + advance;
        window.isLastChunk = chunkEnd >= end;
        // The last window keeps chunk + left context samples wherever the audio allows.
        window.windowStartSample =
            window.isLastChunk
                ? std::min(std::max<std::int64_t>(chunkEnd - chunk - left, 0), std::max<std::int64_t>(c - left, 0))
                : std::max<std::int64_t>(c - left, 0);
        to = chunkEnd - bufferStartIndex_;
    }
    // Converts the stream position into a buffer index, held at 0 in case the wanted start has
    // already been trimmed away.
    const std::int64_t from = std::max<std::int64_t>(window.windowStartSample - bufferStartIndex_, 0);
    if (count < to || to <= from) return std::nullopt;
    window.samples.assign(sampleBuffer_.begin() + from, sampleBuffer_.begin() + to);
    // The centre moves by the chunk and not by the window length, so the context parts are decoded
    // again as neighbours of the next chunk. The samples must be copied before the trim, which
    // shifts the buffer's indices.
    nextWindowCenterStart_ = c + advance;
    trimLocked();
    return window;
}

// The caller holds the mutex. A whole chunk is kept besides the left context because the last
// window may reach back that far. With the default preset and the next centre at 352000, audio
// before 144000 is dropped.
void SlidingWindowAsrManager::trimLocked() {
    const std::int64_t keep =
        std::max<std::int64_t>(0, nextWindowCenterStart_ - config_.leftContextSamples() - config_.chunkSamples());
    const std::int64_t drop = keep - bufferStartIndex_;
    if (drop > 0 && drop <= static_cast<std::int64_t>(sampleBuffer_.size())) {
        sampleBuffer_.erase(sampleBuffer_.begin(), sampleBuffer_.begin() + drop);
        // Start index and buffer size change together, so their sum remains the total number of
        // samples received, which the window ends and the confirmation rule rely on.
        bufferStartIndex_ += drop;
    }
}

// Decodes one window and merges the outcome. It works on snapshots taken under the lock, runs the
// model unlocked, and then applies the changes in a single locked step, so readers do not see
// tokens, transcripts and counters out of step.
void SlidingWindowAsrManager::processWindow(const Pending& window, const std::stop_token& stop) {
    const auto started = std::chrono::steady_clock::now();
    std::shared_ptr<AsrManager> manager;
    std::optional<TdtDecoderState> state;
    std::vector<std::int64_t> previousTokens;
    std::vector<std::int64_t> previousTimestamps;
    {
        std::lock_guard lock(mutex_);
        if (!decoderState_) {
            logger_.error("Decoder state not initialized");
            return;
        }
        if (!asrManager_) return;
        manager = asrManager_;
        // The decode gets a local copy, stored back only on success; a cancelled window therefore
        // leaves the shared state as it was.
        state = decoderState_;
        previousTokens = accumulatedTokens_;
        previousTimestamps = accumulatedTokenTimestamps_;
    }
    // Integer division rounds down: a window starting at sample 144000 begins at frame 112, not
    // 112.5.
    const std::int64_t windowStartFrame = window.windowStartSample / kSamplesPerFrame;

    AsrManager::WindowTranscriptionResult decoded;
    try {
        decoded = manager->transcribeWindow(window.samples, *state, previousTokens, previousTimestamps,
                                            windowStartFrame, window.isLastChunk, config_.language, stop);
    } catch (...) {
        const auto error = std::current_exception();
        // Cancellation is not a failure: it is neither counted nor remembered, so finish() does
        // not throw because of it.
        if (stop.stop_requested() || isCancellation(error)) return;
        const auto failure = SlidingWindowAsrError::modelProcessingFailed(error);
        std::int64_t failures = 0;
        {
            std::lock_guard lock(mutex_);
            failures = ++failedWindowCount_;
            lastWindowError_ = failure;
        }
        logger_.error("Model processing error (window failure #" + std::to_string(failures) +
                      "): " + describeError(error));
        // Replaces the decoder state, but the window itself is not tried again: nextWindow() has
        // already moved past it.
        attemptErrorRecovery(std::make_exception_ptr(failure));
        return;
    }

    // The retracted tail of the token history, as text, to take back from the transcripts.
    const std::int64_t k = decoded.droppedPreviousTokenCount;
    std::string retractedText;
    // The count is checked against the snapshot before it is used to step back from the end, where
    // a larger value would leave the vector.
    if (k > 0 && k <= static_cast<std::int64_t>(previousTokens.size())) {
        const std::vector<std::int64_t> removed(previousTokens.end() - k, previousTokens.end());
        retractedText = manager->convertTokensToText(removed);
    }
    std::vector<std::int64_t> frames = decoded.timestamps;
    // Moves window frames onto the stream's time line: frame 10 of a window that starts at frame
    // 112 becomes 122.
    for (auto& frame : frames) frame += windowStartFrame;
    const double processingTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const ASRResult result = manager->processTranscriptionResult(decoded.tokens, frames, decoded.confidences, {}, 0,
                                                                 static_cast<std::int64_t>(window.samples.size()),
                                                                 processingTime);

    // With a vocabulary the window's text is rescored on the window's own audio, so its timings
    // are taken relative to the window's first sample.
    ASRResult finalResult = result;
    std::vector<VocabularyRescorer::RescoringResult> applied;
    bool rescoring = false;
    {
        std::lock_guard lock(mutex_);
        rescoring = vocabularyBoosting_ && asrManager_;
    }
    if (rescoring) {
        const ASRResult base = manager->processTranscriptionResult(
            decoded.tokens, decoded.timestamps, decoded.confidences, {}, 0,
            static_cast<std::int64_t>(window.samples.size()), processingTime);
        const std::optional<VocabularyRescorer::RescoreOutput> output =
            rescoreWindow(base.text, base.tokenTimings.value_or(std::vector<TokenTiming>{}), window.samples);
        // Stays unset, as opposed to empty, when no replacement with a word was applied.
        std::optional<std::vector<std::string>> appliedTerms;
        if (output) {
            for (const auto& replacement : output->replacements) {
                if (!replacement.shouldReplace) continue;
                applied.push_back(replacement);
                if (replacement.replacementWord) {
                    if (!appliedTerms) appliedTerms.emplace();
                    appliedTerms->push_back(*replacement.replacementWord);
                }
            }
        }
        // If rescoring gave no output, the decoded text is kept unchanged and no terms are
        // reported as detected.
        finalResult = base.withRescoring(output ? output->text : base.text,
                                         output ? output->detectedTerms : std::vector<std::string>{},
                                         std::move(appliedTerms));
    }

    SlidingWindowTranscriptionUpdate update;
    std::shared_ptr<UpdateStream> updates;
    {
        std::lock_guard lock(mutex_);
        decoderState_ = std::move(state);
        // Compared with the live history and not the snapshot, because reset() may have emptied it
        // while the model ran.
        if (k > 0 && k <= static_cast<std::int64_t>(accumulatedTokens_.size())) {
            accumulatedTokens_.resize(accumulatedTokens_.size() - static_cast<std::size_t>(k));
            const auto timestamps = std::min<std::size_t>(static_cast<std::size_t>(k), accumulatedTokenTimestamps_.size());
            accumulatedTokenTimestamps_.resize(accumulatedTokenTimestamps_.size() - timestamps);
            if (!retractedText.empty()) {
                std::vector<std::string> candidates{retractedText};
                // The transcript may show a rescored word where the history holds the decoded one.
                // If "jon" is retracted but the text ends in "John", only this second candidate
                // matches.
                if (lastWindowRenderedLastWord_) candidates.push_back(*lastWindowRenderedLastWord_);
                for (const auto& candidate : candidates) {
                    // The newest text is normally in the volatile transcript, so it is tried
                    // first. The first match ends the search, since the same tail must not be
                    // removed twice; without a match both transcripts stay as they are.
                    if (auto shortened = removeTrailingText(volatileTranscript_, candidate)) {
                        volatileTranscript_ = std::move(*shortened);
                        break;
                    }
                    if (auto shortened = removeTrailingText(confirmedTranscript_, candidate)) {
                        confirmedTranscript_ = std::move(*shortened);
                        break;
                    }
                }
            }
        }
        accumulatedTokens_.insert(accumulatedTokens_.end(), decoded.tokens.begin(), decoded.tokens.end());
        for (std::size_t i = 0; i < decoded.tokens.size(); ++i) {
            // Pads with -1 when there are fewer frames than tokens, so that both lists grow by the
            // same amount and a retraction can shorten them alike.
            accumulatedTokenTimestamps_.push_back(i < frames.size() ? frames[i] : -1);
        }
        const std::int64_t largest = frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end());
        // Taking the maximum keeps the position from moving backwards when a window has no tokens
        // or only earlier frames.
        lastProcessedFrame_ = std::max(lastProcessedFrame_, largest);
        ++segmentIndex_;
        ++processedChunks_;
        logger_.debug("Chunk " + std::to_string(processedChunks_) + ": '" + result.text + "' in " +
                      fixed(processingTime, "%.3f") + "s");

        const double received = static_cast<double>(bufferStartIndex_ + static_cast<std::int64_t>(sampleBuffer_.size())) / kSampleRate;
        // Uses the decoder's own confidence, not the rescored result. The context rule counts all
        // audio received so far: with 4 s chunks and 2 s contexts the first window can run at 6 s
        // and is too early for the 10 s minimum, while the second, at 10 s, just meets it.
        const bool isConfirmed = result.confidence >= config_.confirmationThreshold &&
                                 received >= config_.minContextForConfirmation;
        applyWindowResultLocked(finalResult, isConfirmed);
        lastWindowRenderedLastWord_ = renderedLastWord(result.text, finalResult.text, applied);

        update.text = finalResult.text;
        update.isConfirmed = isConfirmed;
        update.confidence = result.confidence;
        update.timestamp = std::chrono::system_clock::now();
        update.tokenIds = decoded.tokens;
        update.tokenTimings = finalResult.tokenTimings.value_or(std::vector<TokenTiming>{});
        update.ctcDetectedTerms = finalResult.ctcDetectedTerms;
        update.ctcAppliedTerms = finalResult.ctcAppliedTerms;
        updates = updates_;
    }
    // Delivered after the lock is released, so a reader that calls back into the manager does not
    // meet a held mutex. Without a reader the update is dropped, but the transcripts already
    // contain its text.
    if (updates) updates->yield(std::move(update));
}

// Needs the mutex held. Confirmation promotes the previous volatile text, not the new one, which
// becomes volatile itself. With "a b" volatile, a confirmed "c" makes "a b" confirmed and "c"
// volatile; an unconfirmed "d" then gives volatile "c d". The newest text thus stays where the
// next window can still retract its tail.
void SlidingWindowAsrManager::applyWindowResultLocked(const ASRResult& result, bool isConfirmed) {
    const double received = static_cast<double>(bufferStartIndex_ + static_cast<std::int64_t>(sampleBuffer_.size())) / kSampleRate;
    const std::string confidence = floatText(result.confidence);
    if (isConfirmed) {
        if (!volatileTranscript_.empty()) confirmedTranscript_ = joinNonEmpty(confirmedTranscript_, volatileTranscript_);
        volatileTranscript_ = result.text;
        logger_.debug("CONFIRMED (" + confidence + ", " + fixed(received, "%.1f") +
                      "s context): promoted to confirmed; new volatile '" + result.text + "'");
    } else {
        volatileTranscript_ = joinNonEmpty(volatileTranscript_, result.text);
        // Missing context is named first, even if the confidence was low as well.
        const std::string reason = received >= config_.minContextForConfirmation
                                       ? std::string("low confidence")
                                       : "insufficient context (" + fixed(received, "%.1f") + "s)";
        logger_.debug("VOLATILE (" + confidence + "): " + reason + " - updated volatile '" + result.text + "'");
    }
}

// Throws the stored error again to choose by its type, so the pointer must not be null. Recovery
// never restarts the stream: it either logs or replaces the decoder state.
void SlidingWindowAsrManager::attemptErrorRecovery(std::exception_ptr error) {
    logger_.warning("Attempting error recovery for: " + describeError(error));
    try {
        std::rethrow_exception(error);
    } catch (const SlidingWindowAsrError& failure) {
        using Kind = SlidingWindowAsrError::Kind;
        switch (failure.kind()) {
        case Kind::streamAlreadyExists:
            logger_.error("Stream already exists - cannot recover automatically");
            break;
        case Kind::audioBufferProcessingFailed:
            logger_.info("Recovering from audio buffer error");
            break;
        case Kind::audioConversionFailed:
            logger_.info("Recovering from audio conversion error");
            break;
        case Kind::modelProcessingFailed:
            logger_.info("Recovering from model processing error - resetting decoder state");
            resetDecoderStateForRecovery();
            break;
        case Kind::invalidConfiguration:
            logger_.error("Configuration error cannot be recovered automatically");
            break;
        case Kind::modelsNotLoaded:
            logger_.error("Models not loaded - cannot recover automatically");
            break;
        case Kind::bufferOverflow:
            logger_.info("Buffer overflow handled automatically");
            break;
        }
    } catch (...) {
        // An error of an unknown type may have left the decoder state in any condition, so it is
        // treated like a model failure.
        resetDecoderStateForRecovery();
    }
}

// Later windows decode from a fresh state, while the token history, the transcripts and the window
// position are kept, so text recognised before the error is not lost.
void SlidingWindowAsrManager::resetDecoderStateForRecovery() {
    std::shared_ptr<AsrManager> manager;
    {
        std::lock_guard lock(mutex_);
        manager = asrManager_;
    }
    // After cleanup() there is no manager to size a new state for, and the old one is left in
    // place.
    if (!manager) return;
    auto state = TdtDecoderState::make(manager->decoderLayerCount());
    {
        std::lock_guard lock(mutex_);
        decoderState_ = std::move(state);
    }
    logger_.info("Successfully reset decoder state during error recovery");
}

}  // namespace coravox
