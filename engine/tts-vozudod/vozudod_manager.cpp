/*
 * Turns English text or IPA phonemes into audio samples and manages the load state behind that.
 * Text passes through the phonemizer into the phoneme overload, which cuts chunks, maps scalars to
 * ids, puts blanks between them, renders chunk by chunk and joins the results with silence.
 * initialize() must run first: it publishes the synthesizer before the front end, so phoneme input
 * works earlier than text input. The mutex guards just the three shared pointers, and work is done
 * on copies of them. Whether store_ still equals the store a run created tells that run if
 * cleanup() overtook it.
 */
#include "engine/tts-vozudod/vozudod_manager.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <utility>

#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/core/engine_enums.h"
#include "engine/tts-frontend/lexicon_asset_cache.h"
#include "engine/tts-styletts2/styletts2_resource_downloader.h"
#include "engine/tts-styletts2/styletts2_text_cleaner.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

// The order is the models' id order; do not sort.
std::string vozudodFormatSpeed(float speed) {
    char buffer[64];
    // "%g" drops trailing zeros, so 1.0f reads "1" in the error message and 0.5f reads "0.5"; a
    // NaN prints as "nan" and an infinity as "inf".
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(speed));
    return buffer;
}

}  // namespace

const std::vector<char32_t>& vozudodSymbolTable() {
    static const std::vector<char32_t> table = [] {
        std::vector<char32_t> symbols;
        // The StyleTTS2 symbols by scalar, behind a blank of its own: the apostrophe then stands
        // twice (the models were trained so), and the map keeps the later id.
        symbols.push_back(U'_');
        // The position in this concatenation is the id: the blank is 0, punctuation takes 1 to 16,
        // letters 17 to 68 and the IPA letters 69 to 177. Reordering the parts would feed the
        // models wrong symbols without any error.
        for (std::string_view part : {StyleTTS2TextCleaner::punctuation, StyleTTS2TextCleaner::letters,
                                      StyleTTS2TextCleaner::ipaLetters}) {
            const std::u32string scalars = platform::text::scalars(part);
            symbols.insert(symbols.end(), scalars.begin(), scalars.end());
        }
        return symbols;
    }();
    return table;
}

const std::unordered_map<char32_t, std::int32_t>& vozudodSymbolIds() {
    static const std::unordered_map<char32_t, std::int32_t> ids = [] {
        std::unordered_map<char32_t, std::int32_t> map;
        const std::vector<char32_t>& table = vozudodSymbolTable();
        // insert_or_assign overwrites, which is what lets the later apostrophe win; emplace would
        // keep the first id, 174, instead of 176.
        for (std::size_t i = 0; i < table.size(); ++i) map.insert_or_assign(table[i], static_cast<std::int32_t>(i));
        return map;
    }();
    return ids;
}

const std::unordered_set<std::string>& vozudodAllowedTokens() {
    static const std::unordered_set<std::string> tokens = [] {
        std::unordered_set<std::string> set;
        // Each scalar becomes its own string, and the set merges the repeated apostrophe, so 178
        // table entries give 177 tokens.
        for (char32_t symbol : vozudodSymbolTable()) set.insert(platform::text::fromScalars(std::u32string_view(&symbol, 1)));
        return set;
    }();
    return tokens;
}

const SynthesisCharacterSet& vozudodChunkBreakCharacters() {
    static const SynthesisCharacterSet characters{",", ".", ";", ":", "!", "?", "\u2026", "\u2014"};
    return characters;
}

std::int64_t VozudodManager::sampleRate() const { return VozudodConstants::sampleRate; }

VozudodManager::VozudodManager(VozudodVariant variant, std::optional<std::filesystem::path> directory,
                               platform::ml::ComputeUnits computeUnits, float noiseScale, float speed,
                               Options options)
    : logger_("VozudodManager"),
      variant_(variant),
      directory_(std::move(directory)),
      computeUnits_(computeUnits),
      noiseScale_(noiseScale),
      speed_(speed),
      options_(std::move(options)) {}

bool VozudodManager::isAvailable() const {
    const std::lock_guard lock(mutex_);
    // Looks at the synthesizer alone, so it can be true while the front end is still loading and
    // text input still throws notInitialized.
    return synthesizer_ != nullptr;
}

void VozudodManager::initialize() {
    {
        // The front end comes last: without it a run is still going on.
        const std::lock_guard lock(mutex_);
        if (synthesizer_ && phonemizer_) return;
    }
    // The lock is released before this call, because initializeOnce() takes the same non-recursive
    // mutex itself.
    initialization_.run([this] { initializeOnce(); }, options_.context.stop);
}

void VozudodManager::initializeOnce() {
    {
        // A run that ended since the check in initialize() may have loaded everything.
        const std::lock_guard lock(mutex_);
        if (synthesizer_) return;
    }
    auto store = std::make_shared<VozudodModelStore>(variant_, directory_, computeUnits_, options_.context);
    // Loading happens before any member is assigned, so an exception here leaves the manager as it
    // was.
    store->loadIfNeeded();
    {
        // Published together and ahead of the front end: phoneme calls can render from here on,
        // while the lexicon may still be downloading.
        const std::lock_guard lock(mutex_);
        store_ = store;
        synthesizer_ = std::make_shared<const VozudodSynthesizer>(store, variant_);
    }

    std::shared_ptr<const StyleTTS2Phonemizer> phonemizer;
    try {
        std::size_t entries = 0;
        phonemizer = loadFrontEnd(entries);
        logger_.info("Vozudod " + std::string(rawValue(variant_)) + " ready \u2014 lexicon " + std::to_string(entries) +
                     " entries, compute " + computeUnitsLabel(computeUnits_));
    } catch (const platform::CancellationError&) {
        // A stop is no load failure: the call fails and the manager is left as it was.
        {
            const std::lock_guard lock(mutex_);
            // A different store_ means cleanup() has already detached and unloaded this one, so
            // there is nothing left to roll back. Otherwise the members are cleared under the lock
            // and the store is unloaded outside it.
            if (store_ != store) throw;
            store_.reset();
            synthesizer_.reset();
        }
        store->unload();
        throw;
    } catch (...) {
        const std::string text = describeError(std::current_exception());
        logger_.warning("English frontend load failed (" + text + "); text synthesis unavailable, " +
                        "use synthesize(ipa:). Detail: " + text);
        phonemizer = std::make_shared<const StyleTTS2Phonemizer>(StyleTTS2Phonemizer::Lexicon{},
                                                                 StyleTTS2Phonemizer::Lexicon{}, options_.g2p);
    }
    const std::lock_guard lock(mutex_);
    // A cleanup() that came in meanwhile has the last word.
    if (store_ == store) phonemizer_ = std::move(phonemizer);
}

std::shared_ptr<const StyleTTS2Phonemizer> VozudodManager::loadFrontEnd(std::size_t& entries) const {
    StyleTTS2ResourceDownloader::ensureG2PAssets(directory_, {}, options_.context);
    const std::filesystem::path lexiconFolder = StyleTTS2ResourceDownloader::ensureLexiconCache(options_.context);
    const std::shared_ptr<G2PModel> g2p = options_.g2p ? options_.g2p : G2PModel::shared();
    // Loaded here so that an unusable G2P surfaces during initialization, where the caller logs
    // it, and not at the first unknown word.
    g2p->loadVocabulary();
    LexiconAssetCache cache;
    cache.ensureLoaded(lexiconFolder, vozudodAllowedTokens());
    LexiconAssetCache::Lexicons lexicons = cache.lexicons();
    // Counts the word lexicon only, and must be read before the move below empties it.
    // Case-sensitive entries are not part of the number in the ready line.
    entries = lexicons.word.size();
    return std::make_shared<const StyleTTS2Phonemizer>(std::move(lexicons.word), std::move(lexicons.caseSensitive),
                                                       options_.g2p);
}

std::vector<float> VozudodManager::synthesize(std::string_view text, std::uint64_t noiseSeed) {
    std::shared_ptr<const StyleTTS2Phonemizer> phonemizer;
    {
        const std::lock_guard lock(mutex_);
        phonemizer = phonemizer_;
    }
    if (!phonemizer) throw VozudodError::notInitialized();
    std::string phonemes;
    try {
        phonemes = phonemizer->phonemize(text);
    } catch (...) {
        throw VozudodError::phonemizationFailed(describeError(std::current_exception()));
    }
    // The phoneme overload takes its own snapshot, so a cleanup() between the two steps ends the
    // call with notInitialized. The local string outlives the view that Ipa holds on it.
    return synthesize(Ipa{phonemes}, noiseSeed);
}

std::vector<float> VozudodManager::synthesize(Ipa ipa, std::uint64_t noiseSeed) {
    std::shared_ptr<const VozudodSynthesizer> synthesizer;
    {
        const std::lock_guard lock(mutex_);
        synthesizer = synthesizer_;
    }
    if (!synthesizer) throw VozudodError::notInitialized();
    // Durations are divided by the speed; 0, a negative or a non-finite one has no length.
    if (!std::isfinite(speed_) || speed_ <= 0.0f) {
        throw VozudodError::inputProcessingFailed("speed must be finite and positive (got " +
                                                  vozudodFormatSpeed(speed_) + ")");
    }

    const std::vector<std::string> chunks = chunkTextForSynthesis(
        ipa.phonemes, VozudodConstants::maxPhonemeChunkChars, vozudodChunkBreakCharacters(), false);
    if (chunks.empty()) throw VozudodError::inputProcessingFailed("no speakable phonemes in input");

    std::vector<float> output;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        // A chunk with no known symbol comes back as the single id 0, hence the size test on the
        // next line. Skipping it also skips the pause before it, but its index still counts for
        // the seeds and its own pause still precedes the next audible chunk.
        const std::vector<std::int32_t> ids = interleaveBlanks(tokenize(chunks[i]));
        if (ids.size() < 2) continue;
        if (i > 0) output.insert(output.end(), static_cast<std::size_t>(pauseSamples(chunks[i - 1])), 0.0f);
        const std::vector<float> samples =
            synthesizer->synthesize(ids, noiseSeed + static_cast<std::uint64_t>(i), noiseScale_, speed_);
        output.insert(output.end(), samples.begin(), samples.end());
    }
    if (output.empty()) throw VozudodError::inputProcessingFailed("synthesis produced no audio");
    return output;
}

void VozudodManager::cleanup() {
    std::shared_ptr<VozudodModelStore> store;
    {
        const std::lock_guard lock(mutex_);
        store = std::move(store_);
        store_.reset();
        synthesizer_.reset();
        phonemizer_.reset();
    }
    // Unloading runs on the local copy after the lock is released, so other callers are not
    // blocked by it.
    if (store) store->unload();
}

std::unique_ptr<VozudodManager> VozudodManager::downloadAndCreate(VozudodVariant variant,
                                                                  std::optional<std::filesystem::path> directory,
                                                                  platform::ml::ComputeUnits computeUnits,
                                                                  Options options) {
    auto manager = std::make_unique<VozudodManager>(variant, std::move(directory), computeUnits,
                                                    VozudodConstants::defaultNoiseScale,
                                                    VozudodConstants::defaultSpeed, std::move(options));
    // If this throws, the unique_ptr destroys the manager and the exception reaches the caller.
    manager->initialize();
    return manager;
}

std::vector<std::int32_t> VozudodManager::tokenize(std::string_view phonemes) {
    const std::unordered_map<char32_t, std::int32_t>& ids = vozudodSymbolIds();
    std::vector<std::int32_t> tokens;
    for (char32_t scalar : platform::text::scalars(phonemes)) {
        // Unknown scalars vanish without a log or an error: "a1'" gives 43 and 176.
        if (const auto found = ids.find(scalar); found != ids.end()) tokens.push_back(found->second);
    }
    return tokens;
}

std::vector<std::int32_t> VozudodManager::interleaveBlanks(const std::vector<std::int32_t>& ids) {
    std::vector<std::int32_t> interleaved;
    // n ids become 2n + 1 entries: 43, 16, 44 turns into 0, 43, 0, 16, 0, 44, 0. The synthesizer
    // receives the blanks as ordinary ids.
    interleaved.reserve(ids.size() * 2 + 1);
    for (std::int32_t id : ids) {
        interleaved.push_back(0);
        interleaved.push_back(id);
    }
    interleaved.push_back(0);
    return interleaved;
}

std::int64_t VozudodManager::pauseSamples(std::string_view chunk) {
    // Trimming comes first so that "a? " still counts as ending in "?". The lookup compares whole
    // graphemes, not bytes, so a multi-byte last character such as "…" is one key.
    const std::vector<std::string> characters =
        platform::text::graphemes(platform::text::trimmingWhitespaceAndNewlines(chunk));
    if (characters.empty()) return 1920;
    // Sample counts at 24000 per second: 6720 is 0.28 s, 5280 is 0.22 s and the fallback 1920 is
    // 0.08 s. A change of the sample rate would change these lengths.
    static const std::unordered_map<std::string, std::int64_t> pauses{
        {"?", 6720}, {"!", 5760}, {".", 5280}, {";", 3840}, {":", 3120}, {",", 2160},
    };
    const auto found = pauses.find(characters.back());
    return found == pauses.end() ? 1920 : found->second;
}

std::string VozudodManager::computeUnitsLabel(platform::ml::ComputeUnits units) {
    const std::optional<std::string_view> name = platform::ml::knownComputeUnitsName(units);
    return name ? std::string(*name) : std::string("unknown");
}

}  // namespace coravox
