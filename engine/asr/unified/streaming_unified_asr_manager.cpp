/*
 * Turns a stream of audio into text, one window at a time. Appended audio is resampled into a
 * buffer, the windower picks the next window, and mel extraction, encoder and RNN-T decoder turn
 * it into timed tokens. With vocabulary boosting on, those tokens wait until a segment is rescored
 * against its audio and committed. One lock serialises whole stream operations, while `mutex_`
 * guards the shared state for short moments and is released while models, rescoring and callbacks
 * run. Models must be loaded before audio is processed, and sample positions count from the start
 * of the stream, so the buffers can be trimmed at the front.
 */
#include "engine/asr/unified/streaming_unified_asr_manager.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "engine/asr/unified/unified_feature_providers.h"
#include "engine/asr/unified/unified_model_loading.h"
#include "engine/foundation/core/asr_constants.h"
#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/core/repo.h"
#include "engine/foundation/ml/ml_model_configuration_utils.h"
#include "engine/hub/models/model_loading.h"
#include "engine/hub/models/model_names.h"
#include "platform/ml/model_loader.h"
#include "platform/text/text.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;

using platform::ml::ModelConfiguration;
using platform::ml::MultiArray;

// A token that starts before the previous one ends cuts the previous one short,
// but never below its own start.
void appendTiming(std::vector<TokenTiming>& timings, TokenTiming timing) {
    // A token at 2.00 to 2.08 s followed by one starting at 2.04 s is cut to end at 2.04 s. Two
    // tokens on the same frame leave the first with zero length.
    if (!timings.empty() && timings.back().endTime > timing.startTime) {
        TokenTiming& last = timings.back();
        last.endTime = std::max(timing.startTime, last.startTime);
    }
    timings.push_back(std::move(timing));
}

}  // namespace

// Holds the operation lock for one stream operation and refuses one started
// from inside the partial-transcript callback, which would wait for itself.
class StreamingUnifiedAsrManager::StreamOperation {
public:
    explicit StreamOperation(StreamingUnifiedAsrManager& manager) : manager_(manager) {
        // Must come before the lock is taken, because a std::mutex may not be locked twice by one
        // thread. Other threads pass this test and wait their turn.
        if (manager.insideOperation()) {
            throw ASRError::processingFailed("A stream operation cannot start inside the partial transcript callback");
        }
        lock_ = std::unique_lock(manager.operationMutex_);
        // Written only once the lock is held, so the id always belongs to the current holder.
        manager.operationThread_.store(std::this_thread::get_id());
    }
    // The body runs before `lock_` is destroyed, so the id is cleared while the mutex is still
    // held and cannot wipe out that of the next operation.
    ~StreamOperation() { manager_.operationThread_.store(std::thread::id()); }
    StreamOperation(const StreamOperation&) = delete;
    StreamOperation& operator=(const StreamOperation&) = delete;

private:
    StreamingUnifiedAsrManager& manager_;
    std::unique_lock<std::mutex> lock_;
};

StreamingUnifiedAsrManager::StreamingUnifiedAsrManager(std::optional<ModelConfiguration> configuration,
                                                       UnifiedConfig config, UnifiedEncoderPrecision encoderPrecision)
    : logger_("UnifiedStreaming"),
      audioConverter_(),
      config_(config),
      encoderPrecision_(encoderPrecision),
      windower_(config),
      mlConfiguration_(configuration.value_or(UnifiedModelLoading::defaultConfiguration())) {}

StreamingUnifiedAsrManager::~StreamingUnifiedAsrManager() = default;

// A default-constructed id equals that of no running thread, so this is false for everyone while
// no operation runs.
bool StreamingUnifiedAsrManager::insideOperation() const {
    return operationThread_.load() == std::this_thread::get_id();
}

ModelConfiguration StreamingUnifiedAsrManager::mlConfiguration() const {
    std::lock_guard lock(mutex_);
    return mlConfiguration_;
}

// The name depends on both precision and context, so a folder prepared for one configuration may
// lack the encoder another one needs.
std::string StreamingUnifiedAsrManager::encoderFileName() const {
    return ModelNames::ParakeetUnified::streamingEncoderFile(encoderPrecision_, config_.contextSuffix());
}

std::set<std::string> StreamingUnifiedAsrManager::requiredFiles() const {
    return {encoderFileName(), std::string(ModelNames::ParakeetUnified::decoderFile),
            std::string(ModelNames::ParakeetUnified::jointDecisionFile),
            std::string(ModelNames::ParakeetUnified::vocab)};
}

std::string StreamingUnifiedAsrManager::displayName() const {
    return "Parakeet Unified 0.6B (" + std::to_string(config_.latencyMs()) + "ms)";
}

// Loads straight from the given folder and does not involve the hub.
void StreamingUnifiedAsrManager::loadModels(const fs::path& directory) {
    StreamOperation operation(*this);
    loadModelsLocked(directory);
}

void StreamingUnifiedAsrManager::loadModels(const std::optional<fs::path>& directory,
                                            const std::optional<ModelConfiguration>& configuration,
                                            const ProgressHandler& progressHandler,
                                            const ModelHub::TransferContext& context) {
    StreamOperation operation(*this);
    // A configuration given here replaces the stored one, so it also applies to later loads that
    // pass none.
    if (configuration) {
        std::lock_guard lock(mutex_);
        mlConfiguration_ = *configuration;
    }
    const fs::path base = directory ? *directory : MLModelConfigurationUtils::defaultModelsDirectory();
    const fs::path modelDirectory = UnifiedModelLoading::modelFolder(base);
    const std::optional<std::string> variant =
        encoderPrecision_ == UnifiedEncoderPrecision::fp16 ? std::optional<std::string>("fp16") : std::nullopt;
    // The callback uses loadModelsLocked because this operation already holds the lock, and a
    // nested loadModels would be refused.
    ModelHub::loadWithRecoveryErased(Repo::parakeetUnified, base, requiredFiles(), variant, DownloadConfig::defaults(),
                                     progressHandler, [&] { loadModelsLocked(modelDirectory); }, context);
}

void StreamingUnifiedAsrManager::loadModels() { loadModels(std::nullopt, std::nullopt, {}); }

// The caller must hold the operation lock, which keeps windows from being processed while the
// models are exchanged.
void StreamingUnifiedAsrManager::loadModelsLocked(const fs::path& directory) {
    logger_.info("Loading Parakeet Unified CoreML models from " + directory.string() + "...");
    {
        // A model set of two loads is never mistaken for a loaded one.
        std::lock_guard lock(mutex_);
        // These two are stored last, so after a failed load isLoaded() stays false and
        // processWindows throws notInitialized, even if some models of the new set are in place.
        melFrontEnd_.reset();
        rnntDecoder_.reset();
    }
    // Each piece is kept as soon as it loads.
    const auto store = [this](auto& field, auto value) {
        // The value is already loaded when this lock is taken, so getters on other threads do not
        // wait for a model to load.
        std::lock_guard lock(mutex_);
        field = std::move(value);
    };
    namespace names = ModelNames::ParakeetUnified;
    const ModelConfiguration cpuOnly = UnifiedModelLoading::smallModelConfiguration();
    // Only the encoder follows the caller's configuration. The decoder and the joint use the
    // small-model one.
    store(encoder_, UnifiedModelLoading::loadEncoder(directory / encoderFileName(), encoderPrecision_,
                                                     mlConfiguration(), logger_));
    store(decoder_, platform::ml::loadModel(directory / std::string(names::decoderFile), cpuOnly));
    store(jointDecision_, platform::ml::loadModel(directory / std::string(names::jointDecisionFile), cpuOnly));
    store(tokenizer_, std::make_shared<const Tokenizer>(directory / std::string(names::vocab)));
    // Comes after the decoder and joint are stored, since it is built from both.
    store(rnntDecoder_, std::make_unique<UnifiedRnntDecoder>(decoder_, jointDecision_, config_));
    // Sized for the same window length that processWindow pads its buffer to.
    store(melFrontEnd_, std::optional<UnifiedMelExtractor>(std::in_place, config_.melFeatures, config_.windowSamples()));
    logger_.info("Parakeet Unified models loaded (latency " + std::to_string(config_.latencyMs()) + "ms).");
}

void StreamingUnifiedAsrManager::configureVocabularyBoosting(const CustomVocabularyContext& vocabulary,
                                                             const CtcModels& ctcModels,
                                                             std::optional<VocabularyRescorer::Config> config) {
    // Built before any state changes, so an exception here leaves the stream as it was.
    auto session = VocabularyBoostingSession::forRecogniser(vocabulary, ctcModels, config);
    {
        std::lock_guard lock(mutex_);
        vocabularyBoosting_ = std::move(session);
        vocabAudio_.clear();
        // The audio copy begins at the end of everything received so far: with 32000 samples
        // trimmed and 8000 buffered it starts at 40000. Tokens from audio before that point are
        // committed without rescoring.
        vocabAudioGlobalStart_ = samplesGlobalStart_ + static_cast<std::int64_t>(samples_.size());
        // Text decoded so far stays at the front and is never rescored.
        rescoredTranscript_ += transcriptCache_;
        transcriptCache_.clear();
    }
    logger_.info("Vocabulary boosting configured with " + std::to_string(vocabulary.terms.size()) + " terms");
}

bool StreamingUnifiedAsrManager::hasVocabularyBoosting() const {
    std::lock_guard lock(mutex_);
    return vocabularyBoosting_ != nullptr;
}

void StreamingUnifiedAsrManager::appendAudio(const platform::PcmBuffer& buffer) {
    // Resampling is done before the lock is taken. The method needs no operation lock, so audio
    // can arrive while a window is being decoded.
    std::vector<float> converted = audioConverter_.resampleBuffer(buffer);
    std::lock_guard lock(mutex_);
    samples_.insert(samples_.end(), converted.begin(), converted.end());
    // Both buffers grow under one lock, so while boosting is on they end at the same stream
    // position.
    if (vocabularyBoosting_) vocabAudio_.insert(vocabAudio_.end(), converted.begin(), converted.end());
}

void StreamingUnifiedAsrManager::processBufferedAudio() {
    StreamOperation operation(*this);
    // Windows go first because they produce the tokens that the vocabulary step commits.
    processWindows(false);
    processVocabularySegment(false);
}

std::string StreamingUnifiedAsrManager::finish() {
    StreamOperation operation(*this);
    {
        std::lock_guard lock(mutex_);
        // processWindows does not test the tokenizer, and without it tokens would be decoded but
        // yield no text.
        if (!tokenizer_) throw ASRError::notInitialized();
    }
    processWindows(true);
    processVocabularySegment(true);
    std::lock_guard lock(mutex_);
    // The stream's state is kept after this call, and reset() clears it.
    return currentTranscript();
}

void StreamingUnifiedAsrManager::processWindows(bool isFinal) {
    // Read without `mutex_`, because these members change only inside operations and this one
    // holds the operation lock.
    if (!melFrontEnd_ || !encoder_ || !decoder_ || !jointDecision_) throw ASRError::notInitialized();
    while (true) {
        std::optional<UnifiedStreamingWindower::Window> window;
        {
            std::lock_guard lock(mutex_);
            // Worked out anew for each window, so audio that arrives during decoding or from the
            // callback is still picked up by this call.
            const std::int64_t total = samplesGlobalStart_ + static_cast<std::int64_t>(samples_.size());
            window = windower_.nextWindow(total, isFinal);
        }
        if (!window) return;
        const std::optional<std::string> transcript = processWindow(*window);
        PartialTranscriptCallback callback;
        {
            std::lock_guard lock(mutex_);
            // Done after each window rather than at the end, so a long backlog shrinks as it is
            // worked off.
            trimConsumedSamples();
            if (transcript) callback = partialCallback_;
        }
        // Called without `mutex_`, so the callback can read the transcript or append audio. The
        // operation lock is still held, so starting a stream operation from it throws.
        if (callback) callback(*transcript);
    }
}

// Returns the full transcript when the window produced tokens, and nothing otherwise, so that the
// caller reports only windows that may have changed the text.
std::optional<std::string> StreamingUnifiedAsrManager::processWindow(const UnifiedStreamingWindower::Window& window) {
    if (!melFrontEnd_ || !encoder_) throw ASRError::notInitialized();
    const std::int64_t windowSamples = config_.windowSamples();
    // A short last window is padded with zeros to the full length, and `valid` tells the extractor
    // how many samples are real.
    std::vector<float> buffer(static_cast<std::size_t>(windowSamples), 0.0f);
    std::int64_t valid = 0;
    {
        std::lock_guard lock(mutex_);
        // Turns stream positions into buffer indexes: a window starting at 48000 with 16000
        // samples trimmed starts at index 32000. A window outside the buffer is refused before any
        // iterator is formed from it.
        const std::int64_t localStart = window.startSample - samplesGlobalStart_;
        const std::int64_t localEnd = window.endSample - samplesGlobalStart_;
        if (localStart < 0 || static_cast<std::int64_t>(samples_.size()) < localEnd) {
            throw ASRError::processingFailed(windowOutOfRange);
        }
        // Caps the copy at the size of `buffer`, should a window be longer than configured.
        valid = std::min(localEnd - localStart, windowSamples);
        std::copy_n(samples_.begin() + localStart, valid, buffer.begin());
    }

    UnifiedMelExtractor::Features features = melFrontEnd_->extract(buffer, valid);
    const UnifiedEncoderFeatureProvider input(std::move(features.mel), std::move(features.melLength));
    const std::shared_ptr<platform::ml::FeatureProvider> output = encoder_->prediction(input);
    const std::optional<MultiArray> frames = output->multiArrayValue(UnifiedFeatureNames::encoder);
    const std::optional<MultiArray> lengths = output->multiArrayValue(UnifiedFeatureNames::encoderLength);
    // The third dimension and the first length value are read next, so both must exist.
    if (!frames || !lengths || frames->shape().size() < 3 || lengths->count() < 1) {
        throw ASRError::processingFailed(encoderOutputMissing);
    }
    // The reported length is held to the frames the array has: 60 reported for 56 present gives
    // 56, and a negative length gives 0.
    const std::int64_t encoderFrames =
        std::clamp(static_cast<std::int64_t>(lengths->value(0)), std::int64_t{0}, frames->shape()[2]);

    const std::optional<UnifiedStreamingWindower::FrameRange> range = windower_.framesToDecode(encoderFrames, window);
    // A window without frames to decode still counts as a processed chunk but leaves the decoder
    // and the text alone.
    if (!range || !rnntDecoder_) {
        std::lock_guard lock(mutex_);
        ++processedChunks_;
        return std::nullopt;
    }
    // The window's start frame is passed along because the timings below treat `emission.frame` as
    // counted from the start of the stream.
    const std::vector<UnifiedRnntDecoder::Emission> emissions =
        rnntDecoder_->decode(*frames, range->from, range->to, window.startFrame);

    std::lock_guard lock(mutex_);
    // With 1280 samples per frame at 16000 Hz a frame lasts 0.08 s, so a token on frame 25 spans
    // 2.00 to 2.08 s.
    const double frameDuration = static_cast<double>(config_.frameSamples) / static_cast<double>(config_.sampleRate);
    for (const UnifiedRnntDecoder::Emission& emission : emissions) {
        // Stored before the piece is looked up, so an id without a piece appears here but has no
        // text or timing.
        accumulatedTokenIds_.push_back(emission.token);
        const std::optional<std::string> piece = tokenizer_ ? tokenizer_->piece(emission.token) : std::nullopt;
        if (!piece) continue;
        // A word-initial piece starts with a blank.
        std::string text = ASRConstants::replacingWordBoundaries(*piece, " ");
        const double start = static_cast<double>(emission.frame) * frameDuration;
        const TokenTiming timing{text, emission.token, start, start + frameDuration, emission.prob};
        // The two lists are kept apart because this one is emptied by the consume methods and the
        // other by commits.
        appendTiming(pendingTokenTimings_, timing);
        // In vocabulary mode the text shows through the uncommitted tokens.
        if (vocabularyBoosting_) appendTiming(vocabTimings_, timing);
        else transcriptCache_ += text;
    }
    ++processedChunks_;
    if (emissions.empty()) return std::nullopt;
    return currentTranscript();
}

// The caller holds `mutex_`. One window's length is kept behind the consumed point: with 100000
// consumed and a window of 64000, samples before 36000 go. Nothing is erased if the buffer does
// not reach that far, since the erase would run past its end.
void StreamingUnifiedAsrManager::trimConsumedSamples() {
    const std::int64_t keepFrom = windower_.consumedSamples() - config_.windowSamples();
    if (samplesGlobalStart_ < keepFrom &&
        static_cast<std::int64_t>(samples_.size()) >= keepFrom - samplesGlobalStart_) {
        samples_.erase(samples_.begin(), samples_.begin() + (keepFrom - samplesGlobalStart_));
        samplesGlobalStart_ = keepFrom;
    }
}

// Works in three steps: choose and copy a segment under the lock, rescore it without the lock,
// then commit it under the lock again.
void StreamingUnifiedAsrManager::processVocabularySegment(bool isFinal) {
    const double rate = static_cast<double>(config_.sampleRate);
    std::shared_ptr<const VocabularyBoostingSession> session;
    std::size_t commitCount = 0;
    std::string segmentText;
    std::vector<TokenTiming> rebased;
    std::vector<float> audio;
    bool rescorable = false;
    {
        std::lock_guard lock(mutex_);
        if (!vocabularyBoosting_) return;
        // The shared pointer keeps this session alive if another one is configured during
        // rescoring.
        session = vocabularyBoosting_;
        // With no tokens waiting, only the latest window's length of audio is kept, so silence
        // does not make the buffer grow.
        if (vocabTimings_.empty()) {
            const std::int64_t excess = static_cast<std::int64_t>(vocabAudio_.size()) - config_.windowSamples();
            if (excess > 0) dropVocabAudioLocked(excess);
            return;
        }
        // A segment is gathered until enough audio is held. The final call commits whatever is
        // left, however short.
        if (!isFinal &&
            static_cast<std::int64_t>(vocabAudio_.size()) < static_cast<std::int64_t>(rate * vocabSegmentSeconds)) {
            return;
        }
        if (isFinal) {
            commitCount = vocabTimings_.size();
        } else {
            // Up to the last word start: the last word may still grow.
            std::size_t lastWordStart = 0;
            // For " hel", "lo", " wor", "ld" the search stops at index 2, so " hello" is committed
            // and the rest waits. Index 0 means there is no finished word before the last one, and
            // nothing is committed yet.
            for (std::size_t i = vocabTimings_.size(); i-- > 0;) {
                if (vocabTimings_[i].token.starts_with(' ')) {
                    lastWordStart = i;
                    break;
                }
            }
            if (lastWordStart == 0) return;
            commitCount = lastWordStart;
        }
        const double offset = static_cast<double>(vocabAudioGlobalStart_) / rate;
        for (std::size_t i = 0; i < commitCount; ++i) {
            const TokenTiming& timing = vocabTimings_[i];
            segmentText += timing.token;
            // A token from before the kept audio stays in the text but not in `rebased`, and the
            // shorter list then switches rescoring off. With audio kept from 10.0 s, a token at
            // 12.5 s is rebased to 2.5 s.
            if (timing.startTime < offset) continue;
            rebased.push_back({timing.token, timing.tokenId, timing.startTime - offset,
                               std::max(timing.endTime - offset, 0.0), timing.confidence});
        }
        // Tokens older than the kept audio cannot be scored on it.
        rescorable = rebased.size() == commitCount;
        // Copied so that rescoring can run while appendAudio keeps adding to the original.
        if (rescorable) audio = vocabAudio_;
    }

    // This plain text is what gets committed when the segment cannot be rescored or the session
    // returns nothing.
    std::string committed = segmentText;
    if (rescorable) {
        if (const auto output = session->rescore(segmentText, rebased, audio)) {
            // The segment's leading blank is carried over, or its first word could join onto the
            // committed text before it.
            committed = (segmentText.starts_with(' ') ? " " : "") + output->text;
        }
    }

    PartialTranscriptCallback callback;
    std::string transcript;
    {
        std::lock_guard lock(mutex_);
        rescoredTranscript_ += committed;
        // Tokens are added and removed only inside stream operations, so the first `commitCount`
        // entries are still the ones chosen above.
        vocabTimings_.erase(vocabTimings_.begin(),
                            vocabTimings_.begin() + static_cast<std::ptrdiff_t>(std::min(commitCount, vocabTimings_.size())));
        if (vocabTimings_.empty()) {
            dropVocabAudioLocked(static_cast<std::int64_t>(vocabAudio_.size()));
        } else {
            // Audio is kept from a little before the first waiting token. With a pre-roll of 0.5
            // s, a token at 8.0 s and 16000 Hz this is sample 120000. Near the start of the stream
            // it can be negative, and then nothing is dropped.
            const auto keepFrom =
                static_cast<std::int64_t>((vocabTimings_.front().startTime - vocabPreRollSeconds) * rate);
            if (vocabAudioGlobalStart_ < keepFrom) {
                dropVocabAudioLocked(
                    std::min(keepFrom - vocabAudioGlobalStart_, static_cast<std::int64_t>(vocabAudio_.size())));
            }
        }
        // processWindows has already reported the plain text, so the callback runs again only if
        // rescoring changed it.
        if (committed != segmentText && partialCallback_) {
            callback = partialCallback_;
            transcript = currentTranscript();
        }
    }
    if (callback) callback(transcript);
}

// The caller holds `mutex_` and passes no more than the buffer holds. The start moves with the
// erase, so the remaining samples keep their stream positions.
void StreamingUnifiedAsrManager::dropVocabAudioLocked(std::int64_t count) {
    if (count <= 0) return;
    vocabAudio_.erase(vocabAudio_.begin(), vocabAudio_.begin() + count);
    vocabAudioGlobalStart_ += count;
}

// The caller holds `mutex_`. Only the returned text is trimmed, because the stored pieces need
// their leading blanks to be joined correctly. With boosting on, committed text comes first and
// the waiting tokens follow.
std::string StreamingUnifiedAsrManager::currentTranscript() const {
    if (!vocabularyBoosting_) return platform::text::trimmingWhitespace(transcriptCache_);
    std::string text = rescoredTranscript_;
    for (const TokenTiming& timing : vocabTimings_) text += timing.token;
    return platform::text::trimmingWhitespace(text);
}

std::string StreamingUnifiedAsrManager::getPartialTranscript() const {
    std::lock_guard lock(mutex_);
    return currentTranscript();
}

// Each timing is handed out once, and the list is shared with consumeWordTimings, so calling
// either empties it for the other. The timings carry the decoder's own tokens, not rescored text.
std::vector<TokenTiming> StreamingUnifiedAsrManager::consumeTokenTimings() {
    std::lock_guard lock(mutex_);
    std::vector<TokenTiming> timings = pendingTokenTimings_;
    pendingTokenTimings_.clear();
    return timings;
}

std::vector<WordTiming> StreamingUnifiedAsrManager::consumeWordTimings() {
    std::lock_guard lock(mutex_);
    // Only the pieces gathered so far are grouped, so a word still being decoded is seen in parts
    // by two calls.
    std::vector<WordTiming> words = buildWordTimings(pendingTokenTimings_);
    pendingTokenTimings_.clear();
    return words;
}

void StreamingUnifiedAsrManager::reset() {
    StreamOperation operation(*this);
    resetStream();
}

// The caller holds the operation lock. The loaded models, the vocabulary session and the callback
// are kept for the next stream.
void StreamingUnifiedAsrManager::resetStream() {
    {
        std::lock_guard lock(mutex_);
        samples_.clear();
        accumulatedTokenIds_.clear();
        pendingTokenTimings_.clear();
        samplesGlobalStart_ = 0;
        processedChunks_ = 0;
        transcriptCache_.clear();
        rescoredTranscript_.clear();
        vocabTimings_.clear();
        vocabAudio_.clear();
        vocabAudioGlobalStart_ = 0;
        // Reset together with the sample positions, since its windows are measured against them.
        windower_.reset();
    }
    // Outside `mutex_`, because the operation lock already keeps the decoder from being used
    // elsewhere.
    if (rnntDecoder_) rnntDecoder_->reset();
}

void StreamingUnifiedAsrManager::cleanup() noexcept {
    // Tested first because StreamOperation would throw here, and an exception leaving a noexcept
    // function ends the program.
    if (insideOperation()) {
        logger_.error("cleanup() inside the partial transcript callback was refused");
        return;
    }
    StreamOperation operation(*this);
    try {
        resetStream();
    } catch (...) {
        // The decoder is dropped below anyway.
    }
    {
        // The callback, the vocabulary session and the configuration survive, so a later
        // loadModels makes the manager usable again.
        std::lock_guard lock(mutex_);
        encoder_.reset();
        decoder_.reset();
        jointDecision_.reset();
        rnntDecoder_.reset();
        tokenizer_.reset();
        melFrontEnd_.reset();
    }
    logger_.info("StreamingUnifiedAsrManager resources cleaned up");
}

void StreamingUnifiedAsrManager::setPartialTranscriptCallback(PartialTranscriptCallback callback) {
    std::lock_guard lock(mutex_);
    partialCallback_ = std::move(callback);
}

// True only with all six pieces in place, so a partly finished load reads as not loaded.
bool StreamingUnifiedAsrManager::isLoaded() const {
    std::lock_guard lock(mutex_);
    return encoder_ && decoder_ && jointDecision_ && tokenizer_ && rnntDecoder_ && melFrontEnd_;
}

std::int64_t StreamingUnifiedAsrManager::processedChunks() const {
    std::lock_guard lock(mutex_);
    return processedChunks_;
}

std::vector<std::int64_t> StreamingUnifiedAsrManager::accumulatedTokenIds() const {
    std::lock_guard lock(mutex_);
    return accumulatedTokenIds_;
}

std::int64_t StreamingUnifiedAsrManager::samplesGlobalStart() const {
    std::lock_guard lock(mutex_);
    return samplesGlobalStart_;
}

// Counts what is in the buffer now, including samples already decoded but not yet trimmed.
std::int64_t StreamingUnifiedAsrManager::bufferedSampleCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::int64_t>(samples_.size());
}

// Stays empty until vocabulary boosting is configured, and is returned untrimmed, unlike the
// transcript getters.
std::string StreamingUnifiedAsrManager::committedTranscript() const {
    std::lock_guard lock(mutex_);
    return rescoredTranscript_;
}

// Empty without vocabulary boosting, because tokens then go straight into the transcript.
std::vector<TokenTiming> StreamingUnifiedAsrManager::uncommittedTokenTimings() const {
    std::lock_guard lock(mutex_);
    return vocabTimings_;
}

std::int64_t StreamingUnifiedAsrManager::vocabAudioGlobalStart() const {
    std::lock_guard lock(mutex_);
    return vocabAudioGlobalStart_;
}

// Added to vocabAudioGlobalStart(), this gives the stream position where the kept audio ends. The
// two getters lock separately, so audio may arrive between the calls.
std::int64_t StreamingUnifiedAsrManager::vocabAudioSampleCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::int64_t>(vocabAudio_.size());
}

}  // namespace coravox
