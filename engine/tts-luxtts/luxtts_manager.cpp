/*
 * Turns text, phonemes or token ids into speech that follows on from a prompt recording. Loading
 * builds the model store and synthesizer outside the lock and then publishes them together, while
 * the English converter is built separately on first use by text. The three synthesize overloads
 * reduce their input to token ids and pause positions and meet in continuation(), which reads the
 * prompt audio and hands drawing and resampling to LuxTtsContinuation as callbacks. One mutex
 * guards the shared pointers, and runs work on copies of them. Initialization has to succeed
 * before synthesis, and cleanup() takes the manager back to the uninitialized state.
 */
#include "engine/tts-luxtts/luxtts_manager.h"

#include <exception>
#include <span>
#include <system_error>
#include <utility>

#include "engine/foundation/audio/audio_converter.h"
#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/text/number_text.h"
#include "engine/hub/models/model_names.h"
#include "engine/tts-luxtts/luxtts_constants.h"
#include "engine/tts-luxtts/luxtts_continuation.h"
#include "engine/tts-luxtts/luxtts_model_store.h"
#include "engine/tts-luxtts/luxtts_synthesizer.h"
#include "engine/tts-luxtts/luxtts_tokenizer.h"

namespace coravox {

// The variant default reads the options parameter, which the last initializer moves from. Members
// are initialized in the order the class declares them, so variant_ must stay declared ahead of
// options_.
LuxTtsManager::LuxTtsManager(std::optional<std::filesystem::path> directory, std::optional<std::string> variant,
                             std::optional<platform::ml::ComputeUnits> computeUnitsOverride, Options options)
    : logger_("LuxTtsManager"),
      directory_(std::move(directory)),
      variant_(variant ? std::move(*variant)
                       : ModelNames::LuxTts::defaultVariant(options.environment ? options.environment
                                                                                : processEnvironment())),
      computeUnitsOverride_(computeUnitsOverride),
      options_(std::move(options)) {}

LuxTtsManager::~LuxTtsManager() = default;

bool LuxTtsManager::isAvailable() const {
    const std::lock_guard lock(mutex_);
    // The store is published under the same lock as the synthesizer, so checking one pointer
    // answers for both.
    return loaded_.synthesizer != nullptr;
}

bool LuxTtsManager::hasEnglishG2p() const {
    const std::lock_guard lock(mutex_);
    return g2p_ != nullptr;
}

std::shared_ptr<LuxTtsModelStore> LuxTtsManager::currentStore() const {
    const std::lock_guard lock(mutex_);
    return loaded_.store;
}

void LuxTtsManager::initialize(ProgressHandler progressHandler) {
    if (isAvailable()) return;
    // The task borrows progressHandler by reference, so it must not run after this call has
    // returned.
    initialization_.run(
        [this, &progressHandler] {
            // A run that ended between the check above and this one may have loaded everything.
            if (isAvailable()) return;
            runInitialization(progressHandler);
        },
        options_.context.stop);
}

// Works on local pointers until loading has succeeded, so a throw from the store leaves loaded_ as
// it was.
void LuxTtsManager::runInitialization(const ProgressHandler& progressHandler) {
    auto store = std::make_shared<LuxTtsModelStore>(directory_, variant_, computeUnitsOverride_, options_.context);
    store->loadIfNeeded(progressHandler);
    // The synthesizer shares ownership of the store, so this copy has to be taken before the store
    // is moved into loaded_ below.
    auto synthesizer = std::make_shared<LuxTtsSynthesizer>(AppLogger("LuxTtsSynthesizer"), store);
    {
        const std::lock_guard lock(mutex_);
        loaded_.store = std::move(store);
        loaded_.synthesizer = std::move(synthesizer);
    }
    logger_.info("LuxTTS ready (variant: " + variant_ + ")");
}

// Checks, takes the build lock, then checks again, so threads arriving together build one
// converter and the later ones find it finished. Calls after that return at the first check.
const LuxTtsG2p& LuxTtsManager::englishG2p() {
    {
        const std::lock_guard lock(mutex_);
        if (g2p_) return *g2p_;
    }
    // Lock order is g2pBuild_ first, then mutex_. Taking them the other way round elsewhere could
    // deadlock.
    const std::lock_guard building(g2pBuild_);
    {
        const std::lock_guard lock(mutex_);
        if (g2p_) return *g2p_;
    }
    // Built outside the fields' lock: it reads and inflates the lexicon. A throw stores nothing.
    auto built = std::make_shared<const LuxTtsG2p>(options_.makeG2p ? options_.makeG2p() : LuxTtsG2p());
    const std::lock_guard lock(mutex_);
    g2p_ = std::move(built);
    // Never replaced or cleared afterwards, so the reference stays valid for the manager's life.
    return *g2p_;
}

LuxTtsSynthesisResult LuxTtsManager::synthesize(std::string_view text, const std::filesystem::path& promptAudio,
                                                std::string_view promptText, float speed, std::uint64_t seed,
                                                std::int64_t maxRedraws, const std::stop_token& stop) {
    const std::shared_ptr<LuxTtsModelStore> store = currentStore();
    // Checked ahead of englishG2p(), so a manager without a loaded model fails before paying for
    // the lexicon.
    if (!store) throw LuxTtsError::notInitialized();
    const LuxTtsG2p& g2p = englishG2p();
    const LuxTtsTokenizer tokenizer = store->tokenizer();
    const std::vector<std::int64_t> targetIds = tokenizer.tokenIds(g2p.phonemize(text));
    const std::vector<std::int64_t> promptIds = tokenizer.tokenIds(g2p.phonemize(promptText));
    // The pauses come from the target text alone; the prompt's text contributes only its token
    // ids.
    return continuation(targetIds, promptAudio, promptIds, speed, seed, maxRedraws, textPausePositions(text), stop);
}

std::vector<double> LuxTtsManager::textPausePositions(std::string_view text) {
    return LuxTtsContinuation::pausePositions(text);
}

// Skips the English converter. Phonemes come without the source text here, so the caller gives a
// number of extra pauses instead of having them found.
LuxTtsSynthesisResult LuxTtsManager::synthesize(const LuxTtsPhonemes& phonemes,
                                                const std::filesystem::path& promptAudio,
                                                const LuxTtsPhonemes& promptPhonemes, float speed,
                                                std::uint64_t seed, std::int64_t maxRedraws,
                                                std::int64_t extraPauseAllowance, const std::stop_token& stop) {
    const std::shared_ptr<LuxTtsModelStore> store = currentStore();
    if (!store) throw LuxTtsError::notInitialized();
    const LuxTtsTokenizer tokenizer = store->tokenizer();
    return synthesize(tokenizer.tokenIds(phonemes.value), promptAudio, tokenizer.tokenIds(promptPhonemes.value),
                      speed, seed, maxRedraws, extraPauseAllowance, stop);
}

LuxTtsSynthesisResult LuxTtsManager::synthesize(const std::vector<std::int64_t>& tokenIds,
                                                const std::filesystem::path& promptAudio,
                                                const std::vector<std::int64_t>& promptTokenIds, float speed,
                                                std::uint64_t seed, std::int64_t maxRedraws,
                                                std::int64_t extraPauseAllowance, const std::stop_token& stop) {
    // Makes no check for a loaded model itself; continuation() throws when there is none.
    return continuation(tokenIds, promptAudio, promptTokenIds, speed, seed, maxRedraws,
                        allowancePositions(extraPauseAllowance), stop);
}

// Spreads the allowance evenly as fractions of the whole: each position is the middle of one of n
// equal parts. An allowance of 2 gives 0.25 and 0.75, and 1 gives 0.5. Zero or a negative count
// gives no positions, which also keeps the cast for reserve() from wrapping.
std::vector<double> LuxTtsManager::allowancePositions(std::int64_t extraPauseAllowance) {
    std::vector<double> positions;
    if (extraPauseAllowance <= 0) return positions;
    const auto n = static_cast<double>(extraPauseAllowance);
    positions.reserve(static_cast<std::size_t>(extraPauseAllowance));
    for (std::int64_t i = 0; i < extraPauseAllowance; ++i) {
        positions.push_back((static_cast<double>(i) + 0.5) / n);
    }
    return positions;
}

LuxTtsSynthesisResult LuxTtsManager::continuation(const std::vector<std::int64_t>& targetIds,
                                                  const std::filesystem::path& promptAudio,
                                                  const std::vector<std::int64_t>& promptIds, float speed,
                                                  std::uint64_t seed, std::int64_t maxRedraws,
                                                  const std::vector<double>& pausePositions,
                                                  const std::stop_token& stop) {
    // From here on the run keeps the store and synthesizer it took; a cleanup() cannot take them away.
    Loaded loaded;
    {
        const std::lock_guard lock(mutex_);
        loaded = loaded_;
    }
    // Needed even after the callers' own check, because cleanup() on another thread can empty the
    // fields in between.
    if (!loaded.store || !loaded.synthesizer) throw LuxTtsError::notInitialized();

    const AudioConverter converter(static_cast<double>(LuxTtsConstants::melSampleRate), false);
    LuxTtsContinuation::RunInput input;
    // Whatever the converter throws becomes one prompt audio error that keeps the path and the
    // original description.
    try {
        input.promptSamples = converter.resampleAudioFile(promptAudio);
    } catch (...) {
        throw LuxTtsError::invalidPromptAudio("cannot load " + promptAudio.string() + ": " +
                                              describeError(std::current_exception()));
    }
    const auto promptSampleCount = static_cast<std::int64_t>(input.promptSamples.size());
    // An overlong prompt is reported but not refused, and its samples are passed on uncut.
    if (promptSampleCount > LuxTtsConstants::maxPromptSamples) {
        logger_.warning(
            "LuxTTS prompt is " +
            fixedText(static_cast<double>(promptSampleCount) / static_cast<double>(LuxTtsConstants::melSampleRate),
                      1) +
            " s; only the first " + doubleText(LuxTtsConstants::maxPromptSeconds) +
            " s condition the model while the whole transcript sets the duration ratio — trim the clip and "
            "transcript to match");
    }

    const LuxTtsTokenizer tokenizer = loaded.store->tokenizer();
    input.promptIds = promptIds;
    input.targetIds = targetIds;
    input.speed = speed;
    input.seed = seed;
    input.maxRedraws = maxRedraws;
    input.pausePositions = pausePositions;

    const std::shared_ptr<LuxTtsSynthesizer> synthesizer = loaded.synthesizer;
    const LuxTtsContinuation::Draw draw = [synthesizer](const std::vector<std::int64_t>& drawPromptIds,
                                                        const std::vector<std::int64_t>& spanIds,
                                                        const std::vector<float>& promptSamples,
                                                        std::uint64_t drawSeed, float drawSpeed) {
        return synthesizer->synthesize(drawPromptIds, spanIds, promptSamples, drawSeed, drawSpeed);
    };
    // Borrows the local converter, which works because run() is called before this function
    // returns; the callback must not be kept longer.
    const LuxTtsContinuation::Resample resample = [&converter](std::span<const float> samples, double sourceRate) {
        return converter.resample(samples, sourceRate);
    };
    return LuxTtsContinuation::run(input, tokenizer.tokenToId(), draw, resample, logger_, stop);
}

// Empties both fields under the lock but unloads after releasing it, so other callers don't wait
// for the unload. A second call finds no store and does nothing. The English converter is kept, so
// text synthesis after a new initialize() needn't rebuild it.
void LuxTtsManager::cleanup() {
    std::shared_ptr<LuxTtsModelStore> store;
    {
        const std::lock_guard lock(mutex_);
        store = std::move(loaded_.store);
        loaded_ = {};
    }
    if (store) store->unload();
}

std::unique_ptr<LuxTtsManager> LuxTtsManager::downloadAndCreate(
    std::optional<std::filesystem::path> cacheDirectory, std::optional<std::string> variant,
    std::optional<platform::ml::ComputeUnits> computeUnitsOverride, Options options) {
    auto manager = std::make_unique<LuxTtsManager>(std::move(cacheDirectory), std::move(variant),
                                                   computeUnitsOverride, std::move(options));
    // If this throws, the manager is destroyed and the caller gets the exception, not a half-ready
    // object.
    manager->initialize();
    return manager;
}

}  // namespace coravox
