/*
 * Keeps the loaded model bundle with its vocabulary and punctuation ids, and runs the transducer
 * decoder on one encoder output with settings fitted to the bundle's version. Loading builds new
 * objects and swaps them in under the mutex; readers take a shared pointer or a copy under the
 * same mutex and work on that afterwards. Around this sit helpers that build the preprocessor
 * input, read arrays out of model results and turn token ids into text. A bundle has to be taken
 * in before tdtDecode, which throws without one, while the text helpers also run on an empty
 * vocabulary.
 */
#include "engine/asr/manager/asr_manager.h"

#include <cmath>

#include "engine/asr/manager/asr_manager_loaded.h"
#include "engine/asr/decoding/tdt_model_inference.h"
#include "engine/foundation/core/asr_constants.h"
#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/ml/ml_array_cache.h"
#include "platform/audio/audio_file.h"
#include "platform/text/text.h"

namespace coravox {

namespace ml = platform::ml;

namespace {

constexpr std::int64_t kWindow = ASRConstants::maxModelSamples;

// These ids serve until a bundle is loaded; takeIn then replaces them with ids derived from that
// bundle's vocabulary.
std::set<std::int64_t> defaultPunctuationIds() {
    return {ASRConstants::punctuationTokens.begin(), ASRConstants::punctuationTokens.end()};
}

}  // namespace

// make_shared needs a public constructor, so the private tag type marks that constructor as
// internal. Ownership by a shared_ptr is also what enable_shared_from_this depends on.
std::shared_ptr<AsrManager> AsrManager::create(ASRConfig config, Environment environment) {
    return std::make_shared<AsrManager>(PrivateTag{}, std::move(config), std::move(environment));
}

std::shared_ptr<AsrManager> AsrManager::create(ASRConfig config, const AsrModels& models, Environment environment) {
    auto manager = create(std::move(config), std::move(environment));
    manager->takeIn(models);
    return manager;
}

// vocabulary_ starts as an empty map and not as a null pointer, because convertTokensToText and
// tokenTexts dereference it without a check.
AsrManager::AsrManager(PrivateTag, ASRConfig config, Environment environment)
    : logger_("ASR"),
      config_(std::move(config)),
      environment_(std::move(environment)),
      audioConverter_(std::nullopt, false),
      vocabulary_(std::make_shared<const Vocabulary>()),
      punctuationTokenIds_(defaultPunctuationIds()) {
    // Done before returning rather than in the background: both are quick,
    // and nothing then outlives the manager.
    MLArrayCache::shared().prewarm({{{1, kWindow}, ml::MultiArrayDataType::float32},
                                    {{1}, ml::MultiArrayDataType::int32},
                                    {{2, 1, 640}, ml::MultiArrayDataType::float32}});
    progressEmitter_.ensureSession();
}

AsrManager::~AsrManager() = default;

// The returned pointer keeps its bundle alive even if loadModels or cleanup replaces loaded_
// meanwhile. It is null without a bundle, so callers test it first, and they call this once per
// operation to stay on one bundle.
std::shared_ptr<const AsrManager::Loaded> AsrManager::loaded() const {
    std::lock_guard lock(mutex_);
    return loaded_;
}

// Everything is built before the lock is taken. If building throws, the previous bundle,
// vocabulary and ids stay in place, and the three members change within one critical section.
void AsrManager::takeIn(const AsrModels& models) {
    auto loaded = std::make_shared<Loaded>(Loaded{models, models.preprocessor, models.encoder, models.decoder,
                                                  models.joint});
    auto vocabulary = std::make_shared<const Vocabulary>(models.vocabulary.begin(), models.vocabulary.end());
    auto punctuation = ASRConstants::punctuationTokenIds(*vocabulary);
    std::lock_guard lock(mutex_);
    loaded_ = std::move(loaded);
    vocabulary_ = std::move(vocabulary);
    punctuationTokenIds_ = std::move(punctuation);
}

void AsrManager::loadModels(const AsrModels& models) {
    logger_.info("Loading AsrManager with provided models");
    takeIn(models);
    logger_.info("AsrManager loaded successfully with provided models");
}

std::int64_t AsrManager::decoderLayerCount() const {
    const auto models = loaded();
    return models ? decoderLayers(models->version()) : 2;
}

bool AsrManager::melChunkContextEnabled() const {
    // This tests whether an override is set, not its value, so an override of false returns false
    // here and does not fall through to the version rule.
    if (const auto override = config_.melChunkContextOverride()) return *override;
    const auto models = loaded();
    return !models || !isV3Family(models->version());
}

bool AsrManager::isAvailable() const {
    const auto models = loaded();
    if (!models || !models->decoder || !models->joint) return false;
    // Without a split front end the preprocessor alone is enough, and a null encoder does not make
    // the manager unavailable.
    if (models->models.usesSplitFrontend()) return models->preprocessor && models->encoder;
    return models->preprocessor != nullptr;
}

std::optional<AsrModelVersion> AsrManager::modelVersion() const {
    const auto models = loaded();
    if (!models) return std::nullopt;
    return models->version();
}

std::shared_ptr<const AsrManager::Vocabulary> AsrManager::vocabulary() const {
    std::lock_guard lock(mutex_);
    return vocabulary_;
}

// Returns a copy because takeIn overwrites the set in place; a reference would be read outside the
// lock.
std::set<std::int64_t> AsrManager::punctuationTokenIds() const {
    std::lock_guard lock(mutex_);
    return punctuationTokenIds_;
}

std::shared_ptr<ProgressStream> AsrManager::transcriptionProgressStream() { return progressEmitter_.ensureSession(); }

// The cache is shared, so this also drops the arrays the constructor prewarmed and those cached
// for other managers.
void AsrManager::reset() { MLArrayCache::shared().clear(); }

void AsrManager::cleanup() {
    {
        std::lock_guard lock(mutex_);
        // Only the bundle goes. vocabulary_ and punctuationTokenIds_ keep their last values, so
        // tokens decoded earlier can still be turned into text.
        loaded_.reset();
    }
    MLArrayCache::shared().clear();
    logger_.info("AsrManager resources cleaned up");
}

// Built on first use, outside mutex_; call_once makes concurrent first callers wait for the one
// object. The reference stays valid as long as the manager.
const ml::PredictionOptions& AsrManager::predictionOptions() {
    std::call_once(predictionOptionsOnce_, [this] {
        predictionOptions_ = std::make_unique<ml::PredictionOptions>(AsrModels::optimizedPredictionOptions());
    });
    return *predictionOptions_;
}

// The worker has its own mutex, progress emitter and bundle pointer, so a later loadModels or
// cleanup here does not change which bundle it uses.
std::shared_ptr<AsrManager> AsrManager::makeWorker() const {
    const auto models = loaded();
    if (!models) return nullptr;
    return create(config_, models->models, environment_);
}

std::optional<double> AsrManager::estimatedConvertedLength(std::int64_t frames, double fileSampleRate,
                                                         double targetSampleRate) {
    // The negated comparison also rejects NaN, which a plain `<= 0` test would let through.
    if (!(fileSampleRate > 0) || !std::isfinite(fileSampleRate)) return std::nullopt;
    // Computed in double, so a large frame count cannot overflow an integer product. For example,
    // 441001 frames at 44100 Hz converted to 16000 Hz give 160000.36, rounded up to 160001.
    const double estimate = std::ceil(static_cast<double>(frames) * targetSampleRate / fileSampleRate);
    if (!std::isfinite(estimate)) return std::nullopt;
    return estimate;
}

// Only the decoder and the joint must be present, since the caller has already run the front end.
// Progress through the audio lives in decoderState; the decoder object is built anew for each
// call.
TdtHypothesis AsrManager::tdtDecode(const ml::MultiArray& encoderOutput, std::int64_t encoderLength,
                                    std::int64_t audioFrameCount, TdtDecoderState& decoderState,
                                    std::int64_t frameAdjustment, bool isFinalChunk, std::int64_t frameOffset,
                                    std::optional<Language> language, std::optional<std::int64_t> emissionStartFrame,
                                    std::optional<std::int64_t> startFrame, const std::stop_token& stop) {
    const auto models = loaded();
    if (!models || !models->decoder || !models->joint) throw ASRError::notInitialized();
    const auto version = models->version();

    // config_ is const and knows nothing of the loaded version, so a copy is made with the
    // version's blank id and encoder hidden size. The other settings are passed on one by one; a
    // setting added to ASRConfig must be added here too if the decoder is to see it.
    TdtConfig tdt = config_.tdtConfig();
    tdt.blankId = blankId(version);
    const ASRConfig adapted(config_.sampleRate(), tdt, encoderHiddenSize(version), config_.parallelChunkConcurrency(),
                            config_.streamingEnabled(), config_.streamingThreshold(),
                            config_.melChunkContextOverride(), config_.dualDecodeArbitration(),
                            config_.seamGapRepair(), config_.seamGapRepairMinGapSeconds());

    // Only the v3 joint decoder filters by script; the others get neither
    // the hint nor the vocabulary.
    const bool v3 = isV3Family(version);
    if (!v3 && language) {
        if (version == AsrModelVersion::tdtJa) {
            logger_.debug("Ignoring `language` hint for tdtJa: TokenLanguageFilter currently supports "
                          "Latin/Cyrillic only; Japanese output is always kept.");
        } else {
            logger_.debug("Ignoring `language` hint: script filtering requires the v3 joint decoder; loaded model is " +
                          std::string(caseName(version)) + ".");
        }
    }
    // The decoder receives raw pointers to the vocabulary and the punctuation set. These two
    // locals keep both alive until decode returns, even if another thread loads a new bundle.
    const auto vocabulary = this->vocabulary();
    const auto punctuation = punctuationTokenIds();
    TdtDecoderV3 decoder(adapted, TdtModelInference{AsrModels::optimizedPredictionOptions()});
    return decoder.decode(encoderOutput, encoderLength, audioFrameCount, *models->decoder, *models->joint,
                          decoderState, frameAdjustment, isFinalChunk, frameOffset, v3 ? language : std::nullopt,
                          v3 ? vocabulary.get() : nullptr, &punctuation, emissionStartFrame, startFrame, stop);
}

std::shared_ptr<ml::DictionaryFeatureProvider> AsrManager::preparePreprocessorInput(
    std::span<const float> samples, std::optional<std::int64_t> actualLength) {
    const auto n = static_cast<std::int64_t>(samples.size());
    auto signal = MLArrayCache::shared().getArray({1, n}, ml::MultiArrayDataType::float32);
    // The copy overwrites all n elements, so whatever a cached array held before does not matter.
    std::copy(samples.begin(), samples.end(), signal.dataAs<float>());
    ml::MultiArray length({1}, ml::MultiArrayDataType::int32);
    // With 240000 padded samples and an actualLength of 50000 the models are told 50000; without
    // actualLength they are told 240000, padding included.
    length.dataAs<std::int32_t>()[0] = static_cast<std::int32_t>(actualLength.value_or(n));
    return std::make_shared<ml::DictionaryFeatureProvider>(
        ml::FeatureMap{{"audio_signal", signal}, {"audio_length", length}});
}

ml::MultiArray AsrManager::extractFeatureValue(const ml::FeatureProvider& provider, std::string_view name,
                                               std::string_view message) {
    const auto value = provider.featureValue(name);
    // A missing feature and one that is not a multi-array both end as an empty optional, so a
    // single check covers them.
    auto array = value ? value->multiArrayValue() : std::nullopt;
    if (!array) throw ASRError::processingFailed(std::string(message));
    return *array;
}

// Ids without a vocabulary entry are skipped. Boundary markers become spaces only after joining,
// and trimming comes last: with | for the marker, the pieces |he, llo and |you join to |hello|you
// and end as "hello you".
std::string AsrManager::convertTokensToText(const std::vector<std::int64_t>& tokenIds) const {
    if (tokenIds.empty()) return "";
    const auto vocabulary = this->vocabulary();
    std::string text;
    for (const auto id : tokenIds) {
        const auto piece = vocabulary->find(id);
        if (piece != vocabulary->end()) text += piece->second;
    }
    return platform::text::trimmingWhitespace(normalizeTokenText(text));
}

// Does not trim, so a piece that begins a word keeps its leading space.
std::string AsrManager::normalizeTokenText(std::string_view piece) {
    return ASRConstants::replacingWordBoundaries(piece, " ");
}

// Returns exactly one entry per id, in order, so results line up with the ids by index. Pieces
// come back raw, with their boundary markers.
std::vector<std::string> AsrManager::tokenTexts(const std::vector<std::int64_t>& ids) const {
    const auto vocabulary = this->vocabulary();
    std::vector<std::string> texts;
    texts.reserve(ids.size());
    for (const auto id : ids) {
        const auto piece = vocabulary->find(id);
        texts.push_back(piece != vocabulary->end() ? piece->second : std::string());
    }
    return texts;
}

}  // namespace coravox
