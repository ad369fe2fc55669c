/*
 * Decodes audio window by window and joins the results into one text with timings. Both
 * transcribe() overloads and finish() end in transcribeWithTimings(), which goes through
 * decodeAllWindows() to decodeWindow(). The loaded parts are copied out of the members under
 * mutex_, so a load or cleanup() can replace them while a call is running. The mutex is not
 * recursive: a method that locks it must not be called while it is held.
 */
#include "engine/asr/unified/unified_asr_manager.h"

#include <algorithm>
#include <utility>

#include "engine/asr/unified/unified_feature_providers.h"
#include "engine/asr/unified/unified_model_loading.h"
#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/audio/audio_converter.h"
#include "engine/foundation/audio/finite_samples.h"
#include "engine/foundation/ml/ml_model_configuration_utils.h"
#include "engine/hub/models/model_loading.h"
#include "engine/hub/models/model_names.h"
#include "platform/ml/model_loader.h"

namespace coravox {

namespace {

namespace fs = std::filesystem;

using platform::ml::ModelConfiguration;
using platform::ml::MultiArray;

// Every word-start mark as a blank.
std::string withBlanks(std::string_view piece) {
    static constexpr std::string_view mark = "\u2581";
    std::string text;
    for (std::size_t i = 0; i < piece.size();) {
        if (piece.substr(i, mark.size()) == mark) {
            text += ' ';
            i += mark.size();
        } else {
            text += piece[i++];
        }
    }
    return text;
}

}  // namespace

// The window layout is computed here, so a configuration it cannot be built from, such as one with
// frameSamples 0, throws before a manager exists. No model is touched yet.
UnifiedAsrManager::UnifiedAsrManager(std::optional<ModelConfiguration> configuration, UnifiedConfig config,
                                     UnifiedEncoderPrecision encoderPrecision)
    : logger_("UnifiedOffline"),
      audioConverter_(defaults::makeAudioConverter()),
      config_(config),
      encoderPrecision_(encoderPrecision),
      layout_(config),
      mlConfiguration_(configuration.value_or(UnifiedModelLoading::defaultConfiguration())) {}

ModelConfiguration UnifiedAsrManager::mlConfiguration() const {
    std::lock_guard lock(mutex_);
    return mlConfiguration_;
}

// Only the encoder's file depends on the precision; decoder, joint and vocabulary are common to
// both.
std::set<std::string> UnifiedAsrManager::requiredFiles() const {
    return {ModelNames::ParakeetUnified::offlineEncoderFile(encoderPrecision_),
            std::string(ModelNames::ParakeetUnified::decoderFile),
            std::string(ModelNames::ParakeetUnified::jointDecisionFile), std::string(ModelNames::ParakeetUnified::vocab)};
}

std::string_view UnifiedAsrManager::hubVariant() const {
    return encoderPrecision_ == UnifiedEncoderPrecision::int8 ? "offline" : "offline-fp16";
}

// Each slow step works on a local variable and takes the lock only to store its result, so a load
// does not hold up other calls. A throw leaves the parts of the later steps as they were: empty on
// a first load, the old ones on a reload.
void UnifiedAsrManager::loadModels(const fs::path& from) {
    logger_.info("Loading Parakeet Unified offline CoreML models from " + from.string() + "...");
    // The decoder and joint run on this configuration whatever the caller asked for; the requested
    // one goes to the encoder alone.
    const ModelConfiguration small = UnifiedModelLoading::smallModelConfiguration();
    const ModelConfiguration requested = mlConfiguration();

    auto encoder = UnifiedModelLoading::loadEncoder(
        from / ModelNames::ParakeetUnified::offlineEncoderFile(encoderPrecision_), encoderPrecision_, requested, logger_);
    {
        std::lock_guard lock(mutex_);
        encoder_ = encoder;
    }
    auto decoder = platform::ml::loadModel(from / std::string(ModelNames::ParakeetUnified::decoderFile), small);
    {
        std::lock_guard lock(mutex_);
        decoder_ = decoder;
    }
    auto joint = platform::ml::loadModel(from / std::string(ModelNames::ParakeetUnified::jointDecisionFile), small);
    {
        std::lock_guard lock(mutex_);
        jointDecision_ = joint;
    }
    auto tokenizer = std::make_shared<const Tokenizer>(from / std::string(ModelNames::ParakeetUnified::vocab));
    {
        std::lock_guard lock(mutex_);
        tokenizer_ = tokenizer;
    }
    // Made from the local pointers, since a concurrent cleanup() may have emptied the members by
    // now.
    auto rnntDecoder = std::make_shared<UnifiedRnntDecoder>(decoder, joint, config_);
    {
        std::lock_guard lock(mutex_);
        rnntDecoder_ = rnntDecoder;
    }
    // Sized for the full 15 s, 240000 samples at 16 kHz, the length to which decodeWindow() pads
    // its buffer.
    UnifiedMelExtractor mel(config_.melFeatures, config_.sampleRate * windowSeconds);
    {
        std::lock_guard lock(mutex_);
        swiftMel_ = std::move(mel);
    }
    logger_.info("Parakeet Unified offline models loaded (15 s window, 2 s overlap).");
}

void UnifiedAsrManager::loadModels(const std::optional<fs::path>& to,
                                   const std::optional<ModelConfiguration>& configuration,
                                   const ProgressHandler& progressHandler,
                                   const ModelHub::TransferContext& context) {
    // Stored before the load because loadModels(folder) reads it back through mlConfiguration();
    // it stays stored if the load then fails. The lock ends with this block, as the load takes the
    // same mutex.
    if (configuration) {
        std::lock_guard lock(mutex_);
        mlConfiguration_ = *configuration;
    }
    // The hub keeps each repository in its own folder under the root it is given.
    const fs::path root = to.value_or(MLModelConfigurationUtils::defaultModelsDirectory());
    // The hub is given the root, the load the repository's own folder below it.
    const fs::path folder = UnifiedModelLoading::modelFolder(root);
    ModelHub::loadWithRecoveryErased(Repo::parakeetUnified, root, requiredFiles(), std::string(hubVariant()),
                                     DownloadConfig::defaults(), progressHandler, [&] { loadModels(folder); },
                                     context);
}

void UnifiedAsrManager::loadModels() { loadModels(std::nullopt, std::nullopt, {}); }

// Hands out shared ownership, so a transcription keeps its tokenizer to the end even if cleanup()
// drops the member meanwhile.
std::shared_ptr<const Tokenizer> UnifiedAsrManager::loadedTokenizer() const {
    std::lock_guard lock(mutex_);
    if (!tokenizer_) throw ASRError::notInitialized();
    return tokenizer_;
}

// The ids are decoded as one list, since a piece without a word-start mark continues the word
// before it.
std::string UnifiedAsrManager::textOf(const std::vector<ChunkToken>& tokens, const Tokenizer& tokenizer) const {
    std::vector<std::int64_t> ids;
    ids.reserve(tokens.size());
    for (const ChunkToken& token : tokens) ids.push_back(token.token);
    return tokenizer.decode(ids);
}

void UnifiedAsrManager::configureVocabularyBoosting(const CustomVocabularyContext& vocabulary,
                                                    const CtcModels& ctcModels,
                                                    std::optional<VocabularyRescorer::Config> config) {
    // Made before the lock is taken, so a throw leaves the attached session alone and other calls
    // are not blocked meanwhile.
    auto session = VocabularyBoostingSession::forRecogniser(vocabulary, ctcModels, config);
    {
        std::lock_guard lock(mutex_);
        vocabularyBoosting_ = std::move(session);
    }
    logger_.info("Vocabulary boosting configured with " + std::to_string(vocabulary.terms.size()) + " terms");
}

bool UnifiedAsrManager::hasVocabularyBoosting() const {
    std::lock_guard lock(mutex_);
    return vocabularyBoosting_ != nullptr;
}

std::string UnifiedAsrManager::rescored(std::string text, const std::vector<TokenTiming>& timings,
                                        std::span<const float> samples) const {
    // Copied out so that the rescoring runs without the lock and on one session, even if another
    // is configured meanwhile.
    std::shared_ptr<const VocabularyBoostingSession> session;
    {
        std::lock_guard lock(mutex_);
        session = vocabularyBoosting_;
    }
    if (!session) return text;
    if (auto output = session->rescore(text, timings, samples)) return std::move(output->text);
    return text;
}

std::string UnifiedAsrManager::transcribe(std::span<const float> samples) {
    return transcribeWithTimings(samples).text;
}

UnifiedAsrManager::TranscriptionWithTimings UnifiedAsrManager::transcribeWithTimings(std::span<const float> given) {
    // A non-finite sample is silence, for the encoder and the rescoring alike.
    const FiniteSamples finite(given);
    const std::span<const float> samples = finite.view();
    // Fetched before any decoding, so a manager without a tokenizer refuses even empty audio. Once
    // loaded, empty audio has no windows and gives an empty text.
    const auto tokenizer = loadedTokenizer();
    const auto tokens = decodeAllWindows(samples, tokenizer->idToToken());
    std::vector<TokenTiming> timings = buildTokenTimings(tokens, tokenizer->idToToken(), samples.size());
    // Rescoring changes the text only; the timings stay those of the tokens.
    std::string text = rescored(textOf(tokens, *tokenizer), timings, samples);
    return {std::move(text), std::move(timings)};
}

std::string UnifiedAsrManager::transcribe(const platform::PcmBuffer& buffer) {
    return transcribe(audioConverter_.resampleBuffer(buffer));
}

// With 1280 samples per frame at 16 kHz, 400000 samples give the windows 0 to 239360 and 207360 to
// 400000. The 32000 samples they share are decoded twice, and the merger reduces the two readings
// to one.
std::vector<ChunkToken> UnifiedAsrManager::decodeAllWindows(std::span<const float> samples,
                                                            const ChunkVocabulary& vocabulary) {
    const ChunkSeamMerger merger(overlapSeconds);
    const auto wordStarts = ChunkSeamMerger::wordStartTokenIds(vocabulary);
    const auto caseFolded = ChunkSeamMerger::caseFoldedTokenMap(vocabulary);
    const auto count = static_cast<std::int64_t>(samples.size());

    std::vector<ChunkToken> accumulated;
    for (const std::int64_t start : layout_.windowStarts(count)) {
        const std::int64_t end = std::min(count, start + layout_.batchWindowSamples());
        auto window = decodeWindow(samples, start, end);
        // Nothing to join yet: this is the first window, or the earlier ones gave no tokens.
        if (accumulated.empty()) {
            accumulated = std::move(window);
        } else {
            accumulated = merger.mergeChunkTokens(accumulated, window, wordStarts, caseFolded);
        }
    }
    // Stable, because one frame can emit several tokens with equal timestamps, and their order of
    // emission is their order in the text.
    std::stable_sort(accumulated.begin(), accumulated.end(),
                     [](const ChunkToken& a, const ChunkToken& b) { return a.timestamp < b.timestamp; });
    return merger.wordLevelSeamMerge(accumulated, vocabulary);
}

// Two locked sections with the encoder's prediction between them. The first copies the parts and
// computes the features, the second decodes. A cleanup() during the prediction leaves this window
// its own references, while the next window finds the members empty and throws.
std::vector<ChunkToken> UnifiedAsrManager::decodeWindow(std::span<const float> samples, std::int64_t start,
                                                        std::int64_t end) {
    std::shared_ptr<platform::ml::Model> encoder;
    std::shared_ptr<UnifiedRnntDecoder> decoder;
    std::optional<UnifiedMelExtractor::Features> features;
    {
        std::lock_guard lock(mutex_);
        if (!swiftMel_ || !encoder_ || !rnntDecoder_) throw ASRError::notInitialized();
        encoder = encoder_;
        decoder = rnntDecoder_;
        // The front end is shared with later windows, so it runs under the lock.
        std::vector<float> buffer(static_cast<std::size_t>(config_.sampleRate * windowSeconds), 0.0f);
        // The buffer has the full 15 s whatever the window holds. The rest stays zero, and end -
        // start tells the extractor how much is audio.
        std::copy(samples.begin() + start, samples.begin() + end, buffer.begin());
        features = swiftMel_->extract(buffer, end - start);
    }

    const UnifiedEncoderFeatureProvider input(features->mel, features->melLength);
    const auto output = encoder->prediction(input);
    const auto encoded = output->multiArrayValue(UnifiedFeatureNames::encoder);
    const auto encodedLength = output->multiArrayValue(UnifiedFeatureNames::encoderLength);
    if (!encoded || !encodedLength || encodedLength->count() == 0) {
        throw ASRError::processingFailed("Unified encoder failed to produce output");
    }
    // A negative length reads as no frames; a malformed output is the decoder's to refuse.
    const auto& shape = encoded->shape();
    const std::int64_t timeFrames = shape.size() == 3 ? shape[2] : 0;
    // A length above the output's time dimension is cut to it, so the decoder is not sent past the
    // last frame. An output without three dimensions has the upper bound 0 and so gives no frames.
    const std::int64_t frames =
        std::clamp(static_cast<std::int64_t>(encodedLength->value(std::size_t{0})), std::int64_t{0}, timeFrames);

    std::vector<UnifiedRnntDecoder::Emission> emissions;
    {
        // Reset and decode share one lock, since the decoder carries state from step to step and a
        // window of another transcription in between would mix the two.
        std::lock_guard lock(mutex_);
        decoder->reset();  // every window from zero state, the blank as start symbol
        // The last argument turns local frames into global ones: a window starting at sample
        // 207360 begins at frame 162, so its frame 8 is reported as 170.
        emissions = decoder->decode(*encoded, 0, frames, start / config_.frameSamples);
    }
    std::vector<ChunkToken> tokens;
    tokens.reserve(emissions.size());
    // The timestamp is a frame index; it becomes seconds only in buildTokenTimings().
    for (const auto& emission : emissions) tokens.push_back(ChunkToken{emission.token, emission.frame, emission.prob, 0});
    return tokens;
}

std::vector<TokenTiming> UnifiedAsrManager::buildTokenTimings(const std::vector<ChunkToken>& tokens,
                                                              const ChunkVocabulary& vocabulary,
                                                              std::size_t sampleCount) const {
    // 1280 samples per frame at 16 kHz make 0.08 s, so a token on frame 12 spans 0.96 to 1.04 s.
    const double frameSeconds = static_cast<double>(config_.frameSamples) / static_cast<double>(config_.sampleRate);
    const double duration = static_cast<double>(sampleCount) / static_cast<double>(config_.sampleRate);
    std::vector<TokenTiming> timings;
    for (const ChunkToken& token : tokens) {
        const auto piece = vocabulary.find(token.token);
        // Skipped before the previous timing is touched, so an id without a piece does not shorten
        // its neighbour.
        if (piece == vocabulary.end()) continue;
        const double start = static_cast<double>(token.timestamp) * frameSeconds;
        // Of two tokens on frame 5, both starting at 0.4, the first ends at 0.4 instead of 0.48.
        // The max() keeps an end from falling before its own start.
        if (!timings.empty() && timings.back().endTime > start) {
            timings.back().endTime = std::max(start, timings.back().startTime);
        }
        timings.push_back(TokenTiming{withBlanks(piece->second), token.token, start, start + frameSeconds,
                                      token.confidence});
    }
    // A last token on frame 20 of 1 s of audio starts at 1.6, after the end. Its span becomes
    // empty at 1.6 rather than running backwards to 1.0.
    if (!timings.empty() && timings.back().endTime > duration) {
        timings.back().endTime = std::max(duration, timings.back().startTime);
    }
    return timings;
}

void UnifiedAsrManager::appendAudio(const platform::PcmBuffer& buffer) {
    // Converted before locking, so resampling does not block other calls and a conversion error
    // leaves the buffer unchanged.
    const auto samples = audioConverter_.resampleBuffer(buffer);
    std::lock_guard lock(mutex_);
    bufferedSamples_.insert(bufferedSamples_.end(), samples.begin(), samples.end());
}

// Transcribes a copy of the buffer, because transcribe() takes the lock itself and can run long.
// Removing the samples and storing the text happen in one locked step after it has succeeded.
std::string UnifiedAsrManager::finish() {
    std::vector<float> samples;
    {
        std::lock_guard lock(mutex_);
        samples = bufferedSamples_;
    }
    std::string text = transcribe(samples);
    PartialTranscriptCallback callback;
    {
        std::lock_guard lock(mutex_);
        // Audio appended while the transcription ran stays for the next finish().
        const auto done = std::min(samples.size(), bufferedSamples_.size());
        // The minimum above keeps the erase in range when reset() has emptied the buffer during
        // the transcription.
        bufferedSamples_.erase(bufferedSamples_.begin(), bufferedSamples_.begin() + static_cast<std::ptrdiff_t>(done));
        lastTranscript_ = text;
        callback = partialCallback_;
    }
    // Called without the lock, so the callback may call back into the manager. An empty text is
    // passed on too.
    if (callback) callback(text);
    return text;
}

void UnifiedAsrManager::reset() {
    std::lock_guard lock(mutex_);
    bufferedSamples_.clear();
    lastTranscript_.clear();
    // Under the lock, this waits for a window being decoded instead of clearing its state halfway.
    if (rnntDecoder_) rnntDecoder_->reset();
}

// reset() locks the mutex itself, so it runs before the locked block and not inside it. The
// boosting session, callback and model configuration are kept and apply again after the next load.
void UnifiedAsrManager::cleanup() noexcept {
    try {
        reset();
    } catch (...) {
        // Dropping the models below is what matters.
    }
    {
        std::lock_guard lock(mutex_);
        encoder_.reset();
        decoder_.reset();
        jointDecision_.reset();
        rnntDecoder_.reset();
        swiftMel_.reset();
        tokenizer_.reset();
    }
    logger_.info("UnifiedAsrManager resources cleaned up");
}

void UnifiedAsrManager::setPartialTranscriptCallback(PartialTranscriptCallback callback) {
    std::lock_guard lock(mutex_);
    partialCallback_ = std::move(callback);
}

std::string UnifiedAsrManager::getPartialTranscript() const {
    std::lock_guard lock(mutex_);
    return lastTranscript_;
}

// A load fills the members one at a time, the mel front end last, so on a first load this turns
// true only at the end.
bool UnifiedAsrManager::isLoaded() const {
    std::lock_guard lock(mutex_);
    return encoder_ && decoder_ && jointDecision_ && tokenizer_ && rnntDecoder_ && swiftMel_;
}

std::size_t UnifiedAsrManager::bufferedSampleCount() const {
    std::lock_guard lock(mutex_);
    return bufferedSamples_.size();
}

}  // namespace coravox
