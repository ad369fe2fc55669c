/*
 * Turns English text into one string of phoneme symbols. The input is trimmed, its apostrophes are
 * unified and it is cut into tokens; a word then walks a fixed ladder of sources in phonemizeWord,
 * while an accepted punctuation mark is glued to what came before it. A step without an answer
 * returns nullopt and the next one tries, so the order of the steps is part of the result.
 * Compounds and possessives send their parts back through phonemizeWord, each time as a shorter
 * word, which is why the recursion ends.
 */
#include "engine/tts-frontend/kokoro_ane_english_phonemizer.h"

#include <array>
#include <exception>
#include <utility>

#include <unicode/uchar.h>

#include "engine/foundation/system/app_logger.h"
#include "engine/tts-frontend/english_text_normalizer.h"
#include "engine/tts-frontend/g2p_model.h"
#include "engine/tts-frontend/kokoro_ane_types.h"
#include "platform/text/text.h"

namespace coravox {

// Named so that unity batches cannot mix these helpers up with another file's.
namespace english_phonemizer {
namespace {

const AppLogger& phonemizerLogger() {
    static const AppLogger logger("KokoroAneEnglishPhonemizer");
    return logger;
}

bool isAscii(std::string_view text) {
    // Without the cast a signed char would hold these bytes as negative numbers, and the test
    // against 0x80 could never succeed.
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Most words are plain ASCII; ICU's full case mapping is only needed for the rest.
std::string lowercasedWord(std::string_view word) {
    if (!isAscii(word)) return platform::text::lowercased(word);
    std::string lower(word);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// Adds up the sizes first so that the result is allocated once. The list {"h", "ə", "l", "ˈ", "O"}
// becomes "həlˈO".
std::string concatenated(const std::vector<std::string>& pieces) {
    std::size_t size = 0;
    for (const std::string& piece : pieces) size += piece.size();
    std::string joined;
    joined.reserve(size);
    for (const std::string& piece : pieces) joined += piece;
    return joined;
}

// The stem of a word ending in "'s" (either case of the s): the word without those two
// characters, when that leaves something that does not itself end in an apostrophe.
std::optional<std::string> possessiveStem(const std::string& word) {
    // The size test comes first because size() - 2 is unsigned and would wrap round for a shorter
    // word.
    if (word.size() < 2 || word[word.size() - 2] != '\'') return std::nullopt;
    const char last = word.back();
    if (last != 's' && last != 'S') return std::nullopt;
    std::string stem = word.substr(0, word.size() - 2);
    // "dog's" leaves "dog"; "'s" leaves nothing and "dogs''s" leaves "dogs'", so both are turned
    // down.
    if (stem.empty() || stem.back() == '\'') return std::nullopt;
    return stem;
}

bool isKeyScalar(char32_t c) {
    if (c == U'\'') return true;
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // Marks are kept so that an e followed by a combining accent survives. u_isdigit accepts
    // decimal digits only, so ½ and the Roman numeral Ⅲ are dropped.
    const auto scalar = static_cast<UChar32>(c);
    return (U_GET_GC_MASK(scalar) & (U_GC_L_MASK | U_GC_M_MASK)) != 0 || u_isdigit(scalar);
}

// The count is in grapheme clusters, not bytes, so é counts as one; phonemize uses it to tell
// words from punctuation.
struct Token {
    std::string text;
    std::size_t characterCount = 0;
    // Only meaningful for one-character tokens.
    bool isWordCharacter = false;
};

// Gathers letters, digits and hyphens in current and closes it at whitespace or at another symbol,
// which becomes a token of its own. Only the apostrophe depends on its neighbours.
std::vector<Token> splitTokens(std::string_view text) {
    const std::vector<std::string> characters = platform::text::graphemes(text);
    std::vector<Token> tokens;
    Token current;
    auto flush = [&] {
        if (current.text.empty()) return;
        tokens.push_back(std::move(current));
        // Moving a Token leaves its count as it was. Without the reset, the test for a count of 0
        // further down would miss the start of the next word.
        current = Token{};
    };
    auto single = [&](const std::string& character, bool isWordCharacter) {
        tokens.push_back(Token{character, 1, isWordCharacter});
    };
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const std::string& character = characters[i];
        if (platform::text::isWhitespace(character)) {
            flush();
        } else if (character == "'") {
            // In "don't" a letter follows, so the apostrophe stays inside the word; in "dogs'"
            // nothing follows, so the word is closed and the apostrophe stands alone.
            const bool nextIsWordCharacter =
                i + 1 < characters.size() &&
                (platform::text::isLetter(characters[i + 1]) || platform::text::isNumber(characters[i + 1]));
            if (!current.text.empty()) {
                if (nextIsWordCharacter) {
                    current.text += character;
                    ++current.characterCount;
                } else {
                    flush();
                    single(character, false);
                }
            } else if (KokoroAneEnglishPhonemizer::isLeadingApostropheWord(characters, i)) {
                // At least one letter is known to follow, so this token grows beyond one character
                // and passes as a word although its flag stays false.
                current.text = character;
                current.characterCount = 1;
            } else {
                single(character, false);
            }
        } else if (platform::text::isLetter(character) || platform::text::isNumber(character) || character == "-") {
            // The first character fixes the flag: a lone "-" is handled as punctuation, while "a"
            // or "7" is a word.
            if (current.characterCount == 0) current.isWordCharacter = character != "-";
            current.text += character;
            ++current.characterCount;
        } else {
            flush();
            single(character, false);
        }
    }
    // The last word has no separator behind it that would close it.
    flush();
    return tokens;
}

}  // namespace
}  // namespace english_phonemizer


KokoroAneEnglishPhonemizer::KokoroAneEnglishPhonemizer(WordMap wordToPhonemes, WordMap caseSensitiveWordToPhonemes,
                                                       CustomLexicon customLexicon, CharacterSet allowedPunctuation,
                                                       NeuralFallback neuralFallback)
    : wordToPhonemes_(std::move(wordToPhonemes)),
      caseSensitiveWordToPhonemes_(std::move(caseSensitiveWordToPhonemes)),
      customLexicon_(std::move(customLexicon)),
      allowedPunctuation_(std::move(allowedPunctuation)),
      neuralFallback_(std::move(neuralFallback)) {}

std::string KokoroAneEnglishPhonemizer::phonemize(std::string_view text) const {
    const std::string trimmed = platform::text::trimmingWhitespaceAndNewlines(text);
    if (trimmed.empty()) throw KokoroAneError::inputProcessingFailed("(empty input)");

    std::vector<std::string> elements;
    // Apostrophes have to be unified before the split, because the splitter compares with the
    // straight one only.
    for (english_phonemizer::Token& token : english_phonemizer::splitTokens(normalizeApostrophes(trimmed))) {
        if (token.text.empty()) continue;
        if (token.characterCount > 1 || token.isWordCharacter) {
            if (std::optional<std::string> phonemes = phonemizeWord(token.text, true))
                elements.push_back(std::move(*phonemes));
        } else if (allowedPunctuation_.count(token.text) != 0) {
            // A mark ahead of the first word becomes an element itself and is followed by a space.
            // Later marks join the last element, even when the word right before them was left
            // out.
            if (elements.empty())
                elements.push_back(std::move(token.text));
            else
                elements.back() += token.text;
        }
    }

    std::string joined;
    for (const std::string& element : elements) {
        if (!joined.empty()) joined += ' ';
        joined += element;
    }
    if (joined.empty())
        throw KokoroAneError::inputProcessingFailed("produced no phonemes for input '" + trimmed + "'");
    return joined;
}

std::string KokoroAneEnglishPhonemizer::normalizeApostrophes(std::string_view text) {
    static constexpr std::array<std::string_view, 3> variants{"\u2019", "\u2018", "\u02BC"};
    std::string normalized;
    normalized.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        bool replaced = false;
        for (std::string_view variant : variants) {
            // compare cuts the range at the end of the text, so a variant longer than what is left
            // simply does not match.
            if (text.compare(i, variant.size(), variant) == 0) {
                normalized += '\'';
                i += variant.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) normalized += text[i++];
    }
    return normalized;
}

std::vector<std::string> KokoroAneEnglishPhonemizer::tokenize(std::string_view text) {
    std::vector<std::string> tokens;
    for (english_phonemizer::Token& token : english_phonemizer::splitTokens(text))
        tokens.push_back(std::move(token.text));
    return tokens;
}

// The whole run of letters has to match: "'Em" does, "'hello" does not, and neither does "'90s",
// where the run is empty because a digit follows.
bool KokoroAneEnglishPhonemizer::isLeadingApostropheWord(const std::vector<std::string>& characters,
                                                         std::size_t position) {
    static const std::unordered_set<std::string> words{"'cause", "'em", "'til", "'tis", "'twas", "'twere"};
    std::string run;
    for (std::size_t i = position + 1; i < characters.size() && platform::text::isLetter(characters[i]); ++i)
        run += characters[i];
    if (run.empty()) return false;
    return words.count("'" + english_phonemizer::lowercasedWord(run)) != 0;
}

std::string KokoroAneEnglishPhonemizer::lookupKey(std::string_view word) {
    const std::string lower = english_phonemizer::lowercasedWord(word);
    std::string key;
    key.reserve(lower.size());
    // ASCII text can be filtered byte by byte; anything else must be taken apart into code points
    // first. "co-op" gives "coop", and a word of hyphens alone gives an empty key.
    if (english_phonemizer::isAscii(lower)) {
        for (char c : lower)
            if (english_phonemizer::isKeyScalar(static_cast<unsigned char>(c))) key += c;
        return key;
    }
    std::u32string kept;
    for (char32_t scalar : platform::text::scalars(lower))
        if (english_phonemizer::isKeyScalar(scalar)) kept += scalar;
    return platform::text::fromScalars(kept);
}

// Returns at the first source that answers; on nullopt phonemize leaves the word out. With
// allowG2P false the model is not asked for the word, nor for the parts of a compound.
std::optional<std::string> KokoroAneEnglishPhonemizer::phonemizeWord(const std::string& word, bool allowG2P) const {
    // The exact spelling goes before the key, so entries for "AI" and "ai" can hold different
    // sounds.
    if (auto custom = customLexicon_.find(word); custom != customLexicon_.end()) return custom->second;
    const std::string key = lookupKey(word);
    if (auto custom = customLexicon_.find(key); custom != customLexicon_.end()) return custom->second;

    // Compared with its case and placed before the lexicon, whose lower-case lookup would
    // otherwise read "US" as the word "us".
    if (letterSpelledWords().count(word) != 0) {
        if (std::optional<std::string> spelled = spellLetters(word)) return spelled;
        english_phonemizer::phonemizerLogger().warning("Letter-name override '" + word +
                                   "' unspellable (missing per-letter lexicon entries); "
                                   "falling back to the bundled pronunciation");
    }
    if (std::optional<std::string> found = lexiconPhonemes(word)) return found;
    // Comes after the lexicon, so "NASA" is read as a word when it has an entry and spelled only
    // when it has none.
    if (isShortUppercaseAcronym(word)) {
        if (std::optional<std::string> spelled = spellLetters(word)) return spelled;
    }
    // Has to run before the split at hyphens, which would break up a compound that has an entry of
    // its own.
    if (std::optional<std::string> possessive = hyphenatedPossessivePhonemes(word)) return possessive;
    if (word.find('-') != std::string::npos) {
        if (std::optional<std::string> compound = phonemizeHyphenated(word, allowG2P)) return compound;
    }
    if (std::optional<std::string> possessive = phonemizePossessive(word)) return possessive;
    // The model gets the key, so "well-zzq" is sent as "wellzzq". An empty key, as from "--", is
    // not sent.
    if (allowG2P && !key.empty()) return neuralPhonemes(key);
    return std::nullopt;
}

std::optional<std::string> KokoroAneEnglishPhonemizer::neuralPhonemes(const std::string& key) const {
    std::optional<std::vector<std::string>> phonemes;
    try {
        phonemes = neuralFallback_ ? neuralFallback_(key) : G2PModel::shared()->phonemize(key);
    } catch (const std::exception& error) {
        english_phonemizer::phonemizerLogger().warning("G2P failed on word '" + key + "': " + error.what());
        // Rethrows the same exception, so a caller can still catch it by its own type.
        throw;
    }
    if (!phonemes || phonemes->empty()) {
        english_phonemizer::phonemizerLogger().warning("G2P returned nil for word '" + key + "' \u2014 skipping");
        return std::nullopt;
    }
    return english_phonemizer::concatenated(*phonemes);
}

// Goes from the exact spelling to the loosest form. The lower-cased word is tried before the key
// so that "mother-in-law" is found with its hyphens; the key then catches "U.S." as "us".
std::optional<std::string> KokoroAneEnglishPhonemizer::lexiconPhonemes(const std::string& word) const {
    const std::string key = lookupKey(word);
    const std::vector<std::string>* entry = nullptr;
    if (auto found = caseSensitiveWordToPhonemes_.find(word); found != caseSensitiveWordToPhonemes_.end())
        entry = &found->second;
    else if (auto byKey = caseSensitiveWordToPhonemes_.find(key); byKey != caseSensitiveWordToPhonemes_.end())
        entry = &byKey->second;
    else if (auto lower = wordToPhonemes_.find(english_phonemizer::lowercasedWord(word));
             lower != wordToPhonemes_.end())
        entry = &lower->second;
    else if (auto lowerKey = wordToPhonemes_.find(key); lowerKey != wordToPhonemes_.end())
        entry = &lowerKey->second;
    if (entry == nullptr || entry->empty()) return std::nullopt;
    return english_phonemizer::concatenated(*entry);
}

// All or nothing: one letter without an entry makes the whole spelling fail, so half an acronym is
// never returned.
std::optional<std::string> KokoroAneEnglishPhonemizer::spellLetters(std::string_view word) const {
    if (caseSensitiveWordToPhonemes_.empty()) return std::nullopt;
    const std::vector<std::string> characters = platform::text::graphemes(word);
    if (characters.empty()) return std::nullopt;
    std::string spelled;
    for (const std::string& character : characters) {
        const auto found = caseSensitiveWordToPhonemes_.find(character);
        if (found == caseSensitiveWordToPhonemes_.end() || found->second.empty()) return std::nullopt;
        if (!spelled.empty()) spelled += ' ';
        spelled += english_phonemizer::concatenated(found->second);
    }
    return spelled;
}

std::optional<std::string> KokoroAneEnglishPhonemizer::hyphenatedPossessivePhonemes(const std::string& word) const {
    if (word.find('-') == std::string::npos) return std::nullopt;
    const std::optional<std::string> stem = english_phonemizer::possessiveStem(word);
    if (!stem) return std::nullopt;
    std::optional<std::string> phonemes;
    // Only stored pronunciations count for the stem here. Without one, "mother-in-law's" goes on
    // to be split and gets its ending from the last part, "law's".
    if (auto custom = customLexicon_.find(*stem); custom != customLexicon_.end())
        phonemes = custom->second;
    else if (auto byKey = customLexicon_.find(lookupKey(*stem)); byKey != customLexicon_.end())
        phonemes = byKey->second;
    else
        phonemes = lexiconPhonemes(*stem);
    if (!phonemes || phonemes->empty()) return std::nullopt;
    return *phonemes + possessiveSuffix(*phonemes);
}

std::optional<std::string> KokoroAneEnglishPhonemizer::phonemizeHyphenated(const std::string& word,
                                                                           bool allowG2P) const {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Traced on "well--known-" (12 bytes): the cuts at 4, 5 and 11 give "well", an empty part that
    // is skipped, and "known"; start then becomes 12, yields another empty part, and ends the loop
    // at 13.
    while (start <= word.size()) {
        std::size_t end = word.find('-', start);
        if (end == std::string::npos) end = word.size();
        if (end > start) pieces.push_back(word.substr(start, end - start));
        start = end + 1;
    }
    if (pieces.size() < 2) return std::nullopt;
    std::string joined;
    for (const std::string& piece : pieces) {
        std::optional<std::string> phonemes = phonemizeWord(piece, allowG2P);
        // One silent part gives up the whole compound, and phonemizeWord can still offer the model
        // the undivided word.
        if (!phonemes || phonemes->empty()) return std::nullopt;
        if (!joined.empty()) joined += ' ';
        joined += *phonemes;
    }
    return joined;
}

std::optional<std::string> KokoroAneEnglishPhonemizer::phonemizePossessive(const std::string& word) const {
    const std::optional<std::string> stem = english_phonemizer::possessiveStem(word);
    // The stem's two characters plus at least one more.
    if (!stem || platform::text::graphemeCount(word) <= 2) return std::nullopt;
    // With the model switched off an unknown stem fails here, and phonemizeWord then sends the
    // complete key, such as "kokoro's", in one request.
    std::optional<std::string> phonemes = phonemizeWord(*stem, false);
    if (!phonemes || phonemes->empty()) return std::nullopt;
    return *phonemes + possessiveSuffix(*phonemes);
}

std::string KokoroAneEnglishPhonemizer::possessiveSuffix(std::string_view phonemes) {
    static const std::unordered_set<std::string> voiceless{"p", "t", "k", "f", "θ"};
    static const std::unordered_set<std::string> sibilant{"s", "z", "ʃ", "ʒ", "ʧ", "ʤ"};
    if (phonemes.empty()) return "z";
    // The sound decides, not the spelling: "Keith" ends in θ and takes "s", "judge" ends in ʤ and
    // takes "ᵻz".
    const std::string last = platform::text::lastGrapheme(phonemes);
    if (voiceless.count(last) != 0) return "s";
    if (sibilant.count(last) != 0) return "ᵻz";
    return "z";
}

}  // namespace coravox
