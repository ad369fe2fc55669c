/*
 * Turns text or ready-made phonemes into Kokoro speech for one language variant, as samples with
 * details or as WAV bytes. Text is normalised, converted to phonemes, cut into chunks the model
 * can take, synthesised chunk by chunk and merged; English takes a path of its own that works
 * sentence by sentence. The model, vocabulary, voices and the other languages' resources come from
 * the store, which is loaded on demand. The manager's mutex guards the default voice, the custom
 * English lexicon, the cached English phonemizer and the ready flag, and is released before slow
 * work such as loading or synthesis.
 */
#include "engine/tts-kokoro/kokoro_ane_manager.h"

#include <exception>
#include <unordered_set>

#include <unicode/uchar.h>

#include "engine/foundation/audio/audio_wav.h"
#include "engine/foundation/core/asr_error.h"
#include "engine/tts-frontend/english_text_normalizer.h"
#include "engine/tts-frontend/french_g2p.h"
#include "engine/tts-frontend/grammar_text_normalizer.h"
#include "engine/tts-frontend/romance_number_readers.h"
#include "engine/tts-frontend/japanese_g2p.h"
#include "engine/tts-frontend/japanese_text_preparation.h"
#include "engine/tts-frontend/kokoro_ane_types.h"
#include "engine/tts-frontend/mandarin_g2p.h"
#include "engine/tts-frontend/spanish_text_phonemizer.h"
#include "engine/tts-frontend/text_chunker.h"
#include "engine/tts-kokoro/kokoro_ane_resource_downloader.h"
#include "engine/tts-kokoro/kokoro_ane_vocab.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

bool isBlank(std::string_view text) { return platform::text::trimmingWhitespaceAndNewlines(text).empty(); }

// Accepts printable ASCII without the digits, guillemets, the Latin to Greek blocks with the IPA
// letters, phonetic extensions, and general dashes, quotes and dots. Digits 0x30 to 0x39 fall in
// the gap between the first two ranges, as they still have to be read out as words. Line breaks,
// kana and Han characters are outside too.
bool managerIsPhonemeScalar(char32_t c) {
    return (c >= 0x20 && c <= 0x2F) || (c >= 0x3A && c <= 0x7E) || c == 0xAB || c == 0xBB ||
           (c >= 0xC0 && c <= 0x3FF) || (c >= 0x1D00 && c <= 0x1DBF) || (c >= 0x2010 && c <= 0x2027) ||
           c == 0x2039 || c == 0x203A;
}

// Where a sentence ends for the English front end: after "!", "?" or "…" and white space, at a
// line break, and after "." and white space where the word before is no abbreviation or initial
// ("Dr. Smith", "J. R. R.", "5 p.m. on") and a capital or a digit follows. The marks stay with
// their sentence; nothing is dropped.
std::vector<std::string_view> englishSentences(std::string_view text) {
    std::vector<std::string_view> sentences;
    std::size_t start = 0;
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        bool ends = false;
        if (c == '\n') {
            ends = true;
        } else if ((c == '!' || c == '?' || c == '.') && at + 1 < text.size() && isSpace(text[at + 1])) {
            ends = c != '.';
            if (c == '.') {
                std::size_t word = at;
                while (word > start && !isSpace(text[word - 1])) --word;
                const std::string_view before = text.substr(word, at - word);
                std::size_t next = at + 1;
                while (next < text.size() && isSpace(text[next])) ++next;
                const bool capitalOrDigit =
                    next < text.size() && ((text[next] >= 'A' && text[next] <= 'Z') || (text[next] >= '0' && text[next] <= '9'));
                // A word counts as an abbreviation if it has at most three bytes or a full stop
                // inside. "He left. Then" splits because "left" has four; "Dr. Smith", "5 p.m. On"
                // and also "He ran. Then" stay together. A missed split only means that two
                // sentences are read as one.
                const bool abbreviation = before.size() <= 3 || before.find('.') != std::string_view::npos;
                ends = capitalOrDigit && !abbreviation;
            }
        }
        if (ends) {
            // The end mark at position at is included. The white space after it opens the next
            // sentence, so callers trim the pieces or skip the blank ones.
            sentences.push_back(text.substr(start, at + 1 - start));
            start = at + 1;
        }
    }
    if (start < text.size()) sentences.push_back(text.substr(start));
    return sentences;
}

void warnLexiconUnavailable(const AppLogger& logger, const std::exception_ptr& error) {
    logger.warning("English lexicon unavailable (" + describeError(error) + "); using BART G2P only");
}

}  // namespace

// Picks the advice by release, newest line first, since a later test relies on the earlier ones
// having returned. Release 26.3 gives none, 26.4 and 26.5 give the math library text on every
// system, and 26.6 gives it only where isMacOS is false.
std::optional<std::string> knownUnsafeOSMessage(int major, int minor, bool isMacOS, std::string_view issuesHost) {
    const std::string host(issuesHost);
    const std::string mathLibrary =
        "This system build has a known bug in its neural-network math library that can intermittently crash "
        "Kokoro synthesis (an invalid memory access) regardless of compute-unit routing. Release 26.6 of the "
        "desktop system fixes it; the other systems of the 26.6 line still crash. See " +
        host + "/Quarnel/Coravox/issues/844";
    const std::string line27 =
        "Release line 27: no route for Kokoro on the neural accelerator is known to be safe. The default route "
        "without the graphics processor (noise and tail on the CPU) has crashed in the neural-network math library "
        "after about an hour of synthesis, and the graphics route aborts within minutes. Neither can be caught "
        "inside the process. Consider turning Kokoro off on this release line until a safe route is shown. See " +
        host + "/Quarnel/Coravox/issues/889";
    if (major >= 27) return isMacOS ? std::nullopt : std::optional<std::string>(line27);
    if (major == 26 && minor >= 6) return isMacOS ? std::nullopt : std::optional<std::string>(mathLibrary);
    if (major == 26 && minor >= 4) return mathLibrary;
    return std::nullopt;
}

std::string kokoroIssuesHost(const Environment& environment) {
    // An empty function object means that the process environment is read.
    const Environment& read = environment ? environment : processEnvironment();
    if (std::optional<std::string> value = read("CORAVOX_ISSUES_URL"); value && !value->empty()) {
        while (!value->empty() && value->back() == '/') value->pop_back();
        if (!value->empty()) return *value;
    }
    return "https://github.com";
}

// True only if each scalar could stand in a phoneme string, and false for empty text. Plain Latin
// words pass as well: "hello" counts as phonemes, "hello 3" does not because of the digit.
bool looksLikePhonemeText(std::string_view text) {
    if (text.empty()) return false;
    for (char32_t c : platform::text::scalars(text))
        if (!managerIsPhonemeScalar(c)) return false;
    return true;
}

// A store passed in is used as it is; directory, computeUnits and version then have no effect, as
// they serve only to build a new one. That new store reads options.transfer, so store_ has to be
// initialised before options_ takes options over by move, and the declaration order of the members
// decides this. The free function needs its coravox:: prefix because the parameter defaultVoice
// hides the name.
KokoroAneManager::KokoroAneManager(KokoroAneVariant variant, std::optional<std::string> defaultVoice,
                                   std::optional<std::filesystem::path> directory, KokoroAneComputeUnits computeUnits,
                                   std::shared_ptr<KokoroAneModelStore> modelStore, KokoroAneVersion version,
                                   KokoroAneManagerOptions options)
    : logger_("KokoroAneManager"),
      store_(modelStore ? std::move(modelStore)
                        : std::make_shared<KokoroAneModelStore>(std::move(directory), computeUnits, variant, version,
                                                                options.transfer)),
      variant_(variant),
      options_(std::move(options)),
      defaultVoice_(defaultVoice ? std::move(*defaultVoice) : std::string(coravox::defaultVoice(variant))),
      englishLexiconCache_(std::make_shared<LexiconAssetCache>()) {}

// Loads ahead of time what the first synthesis would otherwise fetch. The advice is logged before
// the load, so it appears even if loading throws. Failures in the store or the downloads reach the
// caller. A host without an Apple version gets no advice.
void KokoroAneManager::initialize(const std::optional<std::set<std::string>>& preloadVoices) {
    const KokoroAneHostSystem host = KokoroAneHostSystem::current();
    if (host.appleVersion) {
        if (std::optional<std::string> advice = knownUnsafeOSMessage(
                host.appleVersion->major, host.appleVersion->minor, host.isMacOS, kokoroIssuesHost(options_.environment)))
            logger_.warning(*advice);
    }
    store_->loadIfNeeded();
    switch (variant_) {
        case KokoroAneVariant::english:
            prepareEnglishFrontend();
            break;
        case KokoroAneVariant::mandarin:
        // Nothing extra is fetched here; phonemize asks the store for these pipelines when text
        // arrives.
        case KokoroAneVariant::japanese:
            break;
        case KokoroAneVariant::spanish:
            (void)store_->spanishLexicon();
            break;
        case KokoroAneVariant::french:
            (void)store_->frenchG2PPipeline();
            KokoroAneResourceDownloader::ensureMultilingualG2PAssets(std::nullopt, {}, options_.transfer);
            break;
    }
    if (preloadVoices)
        for (const std::string& name : *preloadVoices) (void)store_->voicePack(name);
}

bool KokoroAneManager::isAvailable() const { return store_->isLoaded(); }

void KokoroAneManager::setDefaultVoice(std::string voice) {
    std::lock_guard lock(mutex_);
    defaultVoice_ = std::move(voice);
}

std::string KokoroAneManager::defaultVoice() const {
    std::lock_guard lock(mutex_);
    return defaultVoice_;
}

void KokoroAneManager::setMandarinCustomLexicon(MandarinCustomLexicon lexicon) {
    store_->setMandarinCustomLexicon(std::move(lexicon));
}

void KokoroAneManager::setEnglishCustomLexicon(std::unordered_map<std::string, std::string> lexicon) {
    std::lock_guard lock(mutex_);
    englishCustomLexicon_ = std::move(lexicon);
    // A phonemizer takes its custom words when it is built, so the cached one has to go. A call
    // already holding the old one finishes with it through its shared pointer.
    englishPhonemizer_.reset();
}

bool KokoroAneManager::hasCachedEnglishPhonemizer() const {
    std::lock_guard lock(mutex_);
    return englishPhonemizer_ != nullptr;
}

std::string KokoroAneManager::englishPhonemes(std::string_view text) {
    // Fetches the G2P assets first, so this call also works without initialize().
    prepareEnglishFrontend();
    return englishPhonemesFromNormalized(normalizeEnglishForSynthesis(text));
}

void KokoroAneManager::prepareEnglishFrontend() {
    {
        std::lock_guard lock(mutex_);
        // The lock covers only the check and, at the end, the flag, not the downloads between
        // them. Two threads arriving together may both do the work. The flag is set last, so a
        // failure on the way leaves it false and the next call tries again.
        if (englishFrontendReady_) return;
    }
    KokoroAneResourceDownloader::ensureG2PAssets(std::nullopt, {}, options_.transfer);
    (options_.g2pModel ? options_.g2pModel : G2PModel::shared())->loadVocabulary();
    (void)KokoroAneResourceDownloader::ensureEnglishLexicon(std::nullopt, options_.transfer);
    std::lock_guard lock(mutex_);
    englishFrontendReady_ = true;
}

void KokoroAneManager::cleanup() {
    store_->cleanup();
    std::lock_guard lock(mutex_);
    englishPhonemizer_.reset();
}

std::vector<std::uint8_t> KokoroAneManager::synthesize(std::string_view text, const std::optional<std::string>& voice,
                                                       float speed, std::stop_token stop) {
    return wavData(synthesizeDetailed(text, voice, speed, std::move(stop)));
}

KokoroAneSynthesisResult KokoroAneManager::synthesizeDetailed(std::string_view text,
                                                              const std::optional<std::string>& voice, float speed,
                                                              std::stop_token stop) {
    // Blank text says nothing, in every language: no front end, no model run, no samples.
    if (isBlank(text)) return KokoroAneSynthesisResult{};
    if (variant_ == KokoroAneVariant::english) {
        return synthesizeEnglishBySentence(text, voice, speed, std::move(stop));
    }
    // From here on the text is not English. Phonemes are cut rather than the source text, because
    // the limit of the model applies to phonemes.
    auto [normalized, phonemes] = phonemize(text);
    const std::vector<std::string> chunks = chunkTextForSynthesis(
        phonemes, KokoroAneConstants::maxPhonemeLength, synthesisBreakCharacters(), /*countScalars=*/true);
    if (chunks.size() < 2) {
        // The trimmed chunk, so white space around a full-length string cannot make it too long;
        // a blank string has no chunk and gives no audio.
        KokoroAneSynthesisResult result =
            synthesizePhonemes(chunks.empty() ? phonemes : chunks.front(), normalized, voice, speed, stop);
        // Puts back the full phoneme string, since synthesizePhonemes recorded the trimmed chunk.
        result.phonemes = std::move(phonemes);
        return result;
    }
    std::vector<KokoroAneSynthesisResult> results;
    results.reserve(chunks.size());
    for (const std::string& chunk : chunks) {
        // Checked before each chunk, so a cancelled long text stops at the next boundary at the
        // latest and the audio made so far is discarded.
        platform::throwIfCancelled(stop);
        results.push_back(synthesizePhonemes(chunk, std::nullopt, voice, speed, stop));
    }
    KokoroAneSynthesisResult merged = KokoroAneSynthesisResult::merged(results);
    // Single chunks know nothing of the source text, so the merged result gets the whole
    // normalised text and the phonemes as they were before cutting.
    merged.normalizedText = std::move(normalized);
    merged.phonemes = std::move(phonemes);
    return merged;
}

// Reads one sentence at a time and speaks as soon as enough phonemes have gathered, so the whole
// text need not be converted first. Three strings grow together: normalized and phonemes keep
// everything for the result, while pending holds only what has not been spoken.
KokoroAneSynthesisResult KokoroAneManager::synthesizeEnglishBySentence(std::string_view text,
                                                                      const std::optional<std::string>& voice,
                                                                      float speed, std::stop_token stop) {
    std::string normalized;
    std::string phonemes;
    std::string pending;  // phonemes read but not yet synthesised
    std::vector<KokoroAneSynthesisResult> results;
    const auto speak = [&](bool all) {
        std::vector<std::string> chunks = chunkTextForSynthesis(pending, KokoroAneConstants::maxPhonemeLength,
                                                                synthesisBreakCharacters(), /*countScalars=*/true);
        // The last chunk may still grow with the next sentence, unless the text is read.
        const std::size_t ready = all ? chunks.size() : chunks.size() - std::min<std::size_t>(chunks.size(), 1);
        for (std::size_t i = 0; i < ready; ++i) {
            platform::throwIfCancelled(stop);
            results.push_back(synthesizePhonemes(chunks[i], std::nullopt, voice, speed, stop));
        }
        // The held chunk becomes the start of the next round, where further sentences are appended
        // to it. Without this step its sounds would be lost.
        pending = ready < chunks.size() ? std::move(chunks.back()) : std::string();
    };
    for (const std::string_view sentence : englishSentences(text)) {
        if (isBlank(sentence)) continue;
        platform::throwIfCancelled(stop);
        const std::string spoken = normalizeEnglishForSynthesis(sentence);
        const std::string sounds = englishPhonemesFromNormalized(spoken);
        // Joins pieces with a single space and ignores empty ones, so a sentence without sounds
        // leaves no double space.
        const auto append = [](std::string& to, std::string_view piece) {
            if (piece.empty()) return;
            if (!to.empty()) to += ' ';
            to += piece;
        };
        append(normalized, platform::text::trimmingWhitespaceAndNewlines(spoken));
        append(phonemes, platform::text::trimmingWhitespaceAndNewlines(sounds));
        append(pending, platform::text::trimmingWhitespaceAndNewlines(sounds));
        // Up to the limit nothing is spoken, so short sentences share a model run. If the limit
        // were 100, a pending text of 80 and a new sentence of 50 would make 131 with the space:
        // the text is cut, the leading chunks are spoken and the last one waits.
        if (platform::text::scalars(pending).size() > static_cast<std::size_t>(KokoroAneConstants::maxPhonemeLength)) {
            speak(false);
        }
    }
    // Flushes what is left, including a last chunk below the limit.
    speak(true);
    if (results.size() < 2) {
        // No result means that no sentence gave any sounds; synthesizePhonemes then answers a
        // blank string with silence instead of running the model.
        KokoroAneSynthesisResult result =
            results.empty() ? synthesizePhonemes(phonemes, std::move(normalized), voice, speed, stop) : std::move(results.front());
        // With no results, normalized has already been moved into the call above and must not be
        // assigned again.
        if (!results.empty()) result.normalizedText = std::move(normalized);
        result.phonemes = std::move(phonemes);
        return result;
    }
    KokoroAneSynthesisResult merged = KokoroAneSynthesisResult::merged(results);
    merged.normalizedText = std::move(normalized);
    merged.phonemes = std::move(phonemes);
    return merged;
}

std::string KokoroAneManager::phonemes(std::string_view text) { return phonemize(text).second; }

// The string goes to the model in one piece, without normalising or chunking, so its length is for
// the caller to bound.
std::vector<std::uint8_t> KokoroAneManager::synthesizeFromPhonemes(std::string_view phonemes,
                                                                   const std::optional<std::string>& voice,
                                                                   float speed, std::stop_token stop) {
    return wavData(synthesizePhonemes(phonemes, std::nullopt, voice, speed, std::move(stop)));
}

KokoroAneSynthesisResult KokoroAneManager::synthesizeFromPhonemesDetailed(std::string_view phonemes,
                                                                          const std::optional<std::string>& voice,
                                                                          float speed, std::stop_token stop) {
    return synthesizePhonemes(phonemes, std::nullopt, voice, speed, std::move(stop));
}

// Any standard exception from the WAV writer comes out as a KokoroAneError, so callers have one
// error type for this step.
std::vector<std::uint8_t> KokoroAneManager::wavData(const KokoroAneSynthesisResult& result) {
    try {
        return AudioWAV::data(result.samples, static_cast<double>(result.sampleRate), false);
    } catch (const std::exception& error) {
        throw KokoroAneError::audioConversionFailed(error.what());
    }
}

// Returns the normalised text and the phonemes. The first part is empty when the input was taken
// as phonemes already. Unlike the Mandarin and Japanese cases, Spanish and French go through
// requirePhonemes and throw if nothing pronounceable comes out.
std::pair<std::optional<std::string>, std::string> KokoroAneManager::phonemize(std::string_view text) {
    using Language = GrammarTextNormalizer::Language;
    switch (variant_) {
        case KokoroAneVariant::english: {
            std::string normalized = normalizeEnglishForSynthesis(text);
            std::string phonemes = englishPhonemesFromNormalized(normalized);
            return {std::move(normalized), std::move(phonemes)};
        }
        case KokoroAneVariant::mandarin: {
            store_->loadIfNeeded();
            std::string normalized = GrammarTextNormalizer::normalize(text, Language::mandarin);
            // Text without Han characters is passed on as phonemes, after normalisation. The check
            // follows the normaliser, so it judges what that step produced rather than the raw
            // input.
            if (!MandarinG2P::looksLikeHanzi(normalized)) return {std::nullopt, std::move(normalized)};
            std::string phonemes = store_->mandarinG2PPipeline()->phonemize(normalized);
            return {std::move(normalized), std::move(phonemes)};
        }
        case KokoroAneVariant::japanese: {
            // Checked on the raw text, before normalising could alter the phonemes. Latin words
            // without digits also match and are then not converted.
            if (looksLikePhonemeText(text)) return {std::nullopt, std::string(text)};
            std::string normalized =
                GrammarTextNormalizer::normalize(JapaneseCutlet::normalizeHalfwidth(text), Language::japanese);
            std::string phonemes = store_->japaneseG2PPipeline()->phonemize(normalized);
            return {std::move(normalized), std::move(phonemes)};
        }
        case KokoroAneVariant::spanish: {
            std::string normalized = GrammarTextNormalizer::normalize(text, Language::spanish);
            // The phonemiser drops digits; where the grammars read nothing, the numbers are
            // spelled out here so that none is lost.
            if (normalized == text) normalized = SpanishNumberReader::spellOut(normalized);
            const KokoroAneLexicon lexicon = store_->spanishLexicon();
            std::string phonemes = requirePhonemes(SpanishG2P::phonemize(normalized, lexicon), text);
            return {std::move(normalized), std::move(phonemes)};
        }
        case KokoroAneVariant::french: {
            std::string normalized = GrammarTextNormalizer::normalize(text, Language::french);
            // Same rule as for Spanish: the numbers are spelled out only when the normaliser left
            // the text untouched.
            if (normalized == text) normalized = FrenchNumberReader::spellOut(normalized);
            std::shared_ptr<FrenchG2P> g2p = store_->frenchG2PPipeline();
            std::string phonemes = requirePhonemes(g2p->phonemize(normalized), text);
            return {std::move(normalized), std::move(phonemes)};
        }
    }
    throw KokoroAneError::inputProcessingFailed("unknown Kokoro variant");
}

// Every synthesis ends here, whether it starts from text or phonemes. The string is expected to
// fit the model already.
KokoroAneSynthesisResult KokoroAneManager::synthesizePhonemes(std::string_view phonemes,
                                                              std::optional<std::string> normalizedText,
                                                              const std::optional<std::string>& voice, float speed,
                                                              std::stop_token stop) {
    // A blank phoneme string would reach the model as its two boundary tokens alone.
    if (isBlank(phonemes)) {
        KokoroAneSynthesisResult silent;
        silent.normalizedText = std::move(normalizedText);
        silent.phonemes = std::string(phonemes);
        return silent;
    }
    store_->loadIfNeeded();
    const KokoroAneVocab vocab = store_->vocabulary();
    // Without an explicit voice the current default is read under its lock, so setDefaultVoice
    // takes effect from the next chunk on.
    const KokoroAneVoicePack pack = store_->voicePack(voice ? *voice : defaultVoice());
    const std::vector<std::int32_t> ids = vocab.encode(phonemes);
    // The style is chosen by the phoneme length and not by ids.size(), since the ids also contain
    // the boundary tokens.
    const KokoroAneVoicePack::Slice style = pack.slice(KokoroAneVocab::phonemeLength(phonemes));
    KokoroAneSynthesisResult result =
        store_->version() == KokoroAneVersion::v3
            ? store_->synthesizeV3(ids, style.styleS, style.styleTimbre, speed, stop)
            : KokoroAneSynthesizer::synthesize(ids, style.styleS, style.styleTimbre, speed, *store_, stop);
    result.normalizedText = std::move(normalizedText);
    result.phonemes = std::string(phonemes);
    return result;
}

// The replacement of the flap sits here because both English routes from text, whole or by
// sentence, pass through this method. Phonemes handed in by the caller are not changed.
std::string KokoroAneManager::englishPhonemesFromNormalized(const std::string& normalized) {
    return platform::text::replacingAll(resolveEnglishPhonemizer()->phonemize(normalized), "\u027E", "T");
}

// Returns the cached phonemizer or builds one from the vocabulary, the downloaded lexicon and the
// custom words. Each missing part leads to a weaker phonemizer rather than an error, and only the
// full one is cached, so a later call tries again once the download or the store works.
std::shared_ptr<const KokoroAneEnglishPhonemizer> KokoroAneManager::resolveEnglishPhonemizer() {
    std::unordered_map<std::string, std::string> custom;
    {
        std::lock_guard lock(mutex_);
        if (englishPhonemizer_) return englishPhonemizer_;
        // Copied under the lock, so building can go on without it while other threads use the
        // manager.
        custom = englishCustomLexicon_;
    }
    const auto make = [&](KokoroAneEnglishPhonemizer::WordMap word, KokoroAneEnglishPhonemizer::WordMap sensitive,
                          KokoroAneEnglishPhonemizer::CharacterSet punctuation) {
        return std::make_shared<const KokoroAneEnglishPhonemizer>(std::move(word), std::move(sensitive), custom,
                                                                  std::move(punctuation), options_.neuralFallback);
    };

    KokoroAneVocab vocab;
    try {
        store_->loadIfNeeded();
        vocab = store_->vocabulary();
    } catch (...) {
        warnLexiconUnavailable(logger_, std::current_exception());
        // Without the vocabulary, the punctuation set is unknown as well, so the lexicon maps and
        // that set stay empty. The custom words still apply.
        return make({}, {}, {});
    }

    KokoroAneEnglishPhonemizer::CharacterSet punctuation;
    std::unordered_set<std::string> tokens;
    for (const auto& [character, id] : vocab.map()) {
        (void)id;
        tokens.insert(character);
        const std::u32string scalars = platform::text::scalars(character);
        if (scalars.empty()) continue;
        // Only the first scalar of an entry is classed. Letters, numbers and white space are left
        // out, so entries such as "," or ";" remain as punctuation.
        const auto c = static_cast<UChar32>(scalars.front());
        const int8_t type = u_charType(c);
        const bool isNumber = type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
        if (!u_isalpha(c) && !isNumber && !u_isUWhiteSpace(c)) punctuation.insert(character);
    }

    const std::optional<std::filesystem::path> lexicon =
        KokoroAneResourceDownloader::ensureEnglishLexicon(std::nullopt, options_.transfer);
    if (!lexicon) return make({}, {}, std::move(punctuation));
    try {
        // The vocabulary entries go along as the set of tokens the model knows. The cache gets the
        // folder of the lexicon file, not the file itself.
        englishLexiconCache_->ensureLoaded(lexicon->parent_path(), tokens);
    } catch (...) {
        warnLexiconUnavailable(logger_, std::current_exception());
        return make({}, {}, std::move(punctuation));
    }
    LexiconAssetCache::Lexicons maps = englishLexiconCache_->lexicons();
    auto phonemizer = make(std::move(maps.word), std::move(maps.caseSensitive), std::move(punctuation));
    std::lock_guard lock(mutex_);
    // If two threads built one at the same time, the later one stays in the cache; each caller
    // still gets a complete phonemizer of its own.
    englishPhonemizer_ = phonemizer;
    return phonemizer;
}

// One letter anywhere is enough to pass. A result such as ", ." contains none and throws, so the
// caller gets an error that names the source text instead of audio without words.
std::string KokoroAneManager::requirePhonemes(std::string phonemes, std::string_view source) {
    for (char32_t c : platform::text::scalars(phonemes))
        if (u_isalpha(static_cast<UChar32>(c))) return phonemes;
    throw KokoroAneError::inputProcessingFailed("G2P produced no phonemes for '" + std::string(source) + "'.");
}

}  // namespace coravox
