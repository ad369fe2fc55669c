/*
 * Turns English text into a phoneme string and, through the cleaner, into token ids. The text is
 * trimmed, normalised and split into tokens, and each token then goes down a fixed ladder:
 * punctuation, letter-name override, lexicon, spelled acronym, G2P model, and last the token as
 * written. A rung either adds one piece or lets the token fall to the next, so the order of the
 * checks decides the pronunciation. The lexicon maps and the static tables are only read once
 * built, which lets concurrent calls share them without a lock.
 */
#include "engine/tts-styletts2/styletts2_phonemizer.h"

#include <unicode/uchar.h>

#include <cstddef>
#include <exception>
#include <utility>

#include "engine/tts-frontend/english_text_normalizer.h"
#include "engine/tts-styletts2/styletts2_constants.h"
#include "engine/tts-styletts2/styletts2_text_cleaner.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

// The cleaner's punctuation, one string per character; walked linearly (16 entries).
const std::vector<std::string>& styleTts2PunctuationCharacters() {
    // Built on the first call; C++ makes this initialisation thread-safe. Splitting by graphemes
    // keeps a multi-byte mark in one string, so it compares equal to a grapheme taken from a
    // token.
    static const std::vector<std::string> characters = platform::text::graphemes(StyleTTS2TextCleaner::punctuation);
    return characters;
}

bool styleTts2IsPunctuationCharacter(const std::string& character) {
    for (const std::string& mark : styleTts2PunctuationCharacters()) {
        if (mark == character) return true;
    }
    return false;
}

bool styleTts2IsPunctuationToken(const std::string& token) {
    const std::vector<std::string> characters = platform::text::graphemes(token);
    // An empty token would pass the loop below without a single test and count as punctuation.
    if (characters.empty()) return false;
    for (const std::string& character : characters) {
        if (!styleTts2IsPunctuationCharacter(character)) return false;
    }
    return true;
}

// Capital A, O, I, Y and W of the lexicon's phoneme alphabet stand for diphthongs.
const std::unordered_map<std::string, std::string>& styleTts2DiphthongExpansions() {
    static const std::unordered_map<std::string, std::string> table{
        {"A", "e\u026A"}, {"O", "o\u028A"}, {"I", "a\u026A"}, {"Y", "\u0254\u026A"}, {"W", "a\u028A"},
    };
    return table;
}

// The front end's acronym test also accepts non-ASCII capitals; this reader spells ASCII
// capitals only, so "ÉTÉ" goes on to the G2P model.
bool styleTts2IsSpelledAcronym(const std::string& token) {
    for (const char byte : token) {
        // Every byte of a non-ASCII UTF-8 character falls outside this range, whether char is
        // signed or not, so "É" is rejected at its first byte.
        if (byte < 'A' || byte > 'Z') return false;
    }
    return isShortUppercaseAcronym(token);
}

std::string styleTts2Joined(const std::vector<std::string>& symbols) {
    std::string out;
    for (const std::string& symbol : symbols) out += symbol;
    return out;
}

}  // namespace

// G2PModel::shared() is evaluated only when `g2p` is null, so an injected model keeps this
// constructor away from the process-wide one.
StyleTTS2Phonemizer::StyleTTS2Phonemizer(Lexicon wordToPhonemes, Lexicon caseSensitiveWordToPhonemes,
                                         std::shared_ptr<G2PModel> g2p)
    : logger_("StyleTTS2Phonemizer"),
      wordToPhonemes_(std::make_shared<const Lexicon>(std::move(wordToPhonemes))),
      caseSensitiveWordToPhonemes_(std::make_shared<const Lexicon>(std::move(caseSensitiveWordToPhonemes))),
      g2p_(g2p ? std::move(g2p) : G2PModel::shared()) {}

std::string StyleTTS2Phonemizer::phonemize(std::string_view text) const {
    const std::string trimmed = platform::text::trimmingWhitespaceAndNewlines(text);
    if (trimmed.empty()) return {};

    const std::string normalized = normalizeEnglishForSynthesis(trimmed);
    const std::vector<std::string> tokens = tokenize(normalized);

    std::vector<std::string> pieces;
    pieces.reserve(tokens.size());
    int lexiconHits = 0;
    int g2pFallbacks = 0;
    // Kept apart from the two counters because punctuation sets it without raising either.
    bool resolved = false;

    for (const std::string& token : tokens) {
        if (token.empty()) continue;
        // Marks are kept as they are and count as resolved, so a text of nothing but "?!"
        // succeeds.
        if (styleTts2IsPunctuationToken(token)) {
            pieces.push_back(token);
            resolved = true;
            continue;
        }

        // Must come before the lexicon: the key of "US" is "us", whose entry would give the
        // pronoun. The match is on exact case, so the pronoun itself is not caught here.
        if (letterSpelledWords().count(token) != 0) {
            if (std::optional<std::string> spelled = spellLetters(token)) {
                pieces.push_back(std::move(*spelled));
                ++lexiconHits;
                resolved = true;
                continue;
            }
            // There is no `continue` on this path; the token goes on to the lexicon and the later
            // rungs.
            logger_.notice("Letter-name override '" + token +
                           "' unspellable (missing per-letter lexicon entries); "
                           "falling back to the bundled pronunciation");
        }

        if (const std::vector<std::string>* entry = lookupLexicon(token); entry != nullptr && !entry->empty()) {
            pieces.push_back(expandDiphthongs(styleTts2Joined(*entry)));
            ++lexiconHits;
            resolved = true;
            continue;
        }

        // Runs after the lexicon, so a capitalised word with a usable entry keeps it. If one
        // letter has no entry, the token moves on to the G2P model without a log line.
        if (styleTts2IsSpelledAcronym(token)) {
            if (std::optional<std::string> spelled = spellLetters(token)) {
                pieces.push_back(std::move(*spelled));
                ++lexiconHits;
                resolved = true;
                continue;
            }
        }

        // A missing answer or an exception costs only this token: it passes as written and leaves
        // `resolved` alone, so the rest of the text is still spoken.
        try {
            const std::optional<std::vector<std::string>> answer = g2p_->phonemize(token);
            if (answer && !answer->empty()) {
                pieces.push_back(expandDiphthongs(styleTts2Joined(*answer)));
                ++g2pFallbacks;
                resolved = true;
            } else {
                logger_.notice("G2P returned nil for '" + token + "'; passing graphemes");
                pieces.push_back(token);
            }
        } catch (const std::exception& error) {
            logger_.warning("G2P failed for '" + token + "': " + error.what() + "; passing graphemes");
            pieces.push_back(token);
        } catch (...) {
            logger_.warning("G2P failed for '" + token + "': unknown error; passing graphemes");
            pieces.push_back(token);
        }
    }

    // Only the lower-case map is tested, so hits from the case-sensitive map alone write no
    // summary. The token total includes punctuation and unresolved words, so the two counts need
    // not add up to it.
    if (!wordToPhonemes_->empty()) {
        logger_.debug("Phonemized " + std::to_string(tokens.size()) + " tokens \u2014 lexicon hits: " +
                      std::to_string(lexiconHits) + ", G2P fallback: " + std::to_string(g2pFallbacks));
    }

    if (!resolved) {
        // Quotes the caller's text before trimming, cut by graphemes so that no multi-byte
        // character is split.
        throw StyleTTS2Error::phonemizationFailed("no words resolved by lexicon or G2P (input='" +
                                                  platform::text::prefixGraphemes(text, 40) + "')");
    }

    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // A spelled piece already contains spaces ("US" gives "jˈu ˈɛs"), so a space in the result
        // does not always mark a token boundary.
        if (i > 0) out += ' ';
        out += pieces[i];
    }
    return out;
}

std::vector<std::int32_t> StyleTTS2Phonemizer::encode(std::string_view text) const {
    return StyleTTS2TextCleaner::encode(phonemize(text), true);
}

std::vector<std::string> StyleTTS2Phonemizer::tokenize(std::string_view normalized) {
    std::vector<std::string> tokens;
    std::string current;
    const auto finishWord = [&] {
        if (!current.empty()) tokens.push_back(std::move(current));
        // A moved-from string has an unspecified value; clearing it makes the next word start
        // empty.
        current.clear();
    };
    for (const std::string& character : platform::text::graphemes(normalized)) {
        // The apostrophe and hyphen join a word, so "Don't" and "Well-known" each stay one token.
        if (platform::text::isLetter(character) || platform::text::isNumber(character) || character == "'" ||
            character == "-") {
            current += character;
        } else if (platform::text::isWhitespace(character)) {
            finishWord();
        } else {
            // Closes the pending word first to keep the order. Each symbol becomes its own token,
            // so "hello..." gives four.
            finishWord();
            tokens.push_back(character);
        }
    }
    // Without this, a text ending in a word would lose that word.
    finishWord();
    return tokens;
}

const std::vector<std::string>* StyleTTS2Phonemizer::lookupLexicon(const std::string& word) const {
    const Lexicon& caseSensitive = *caseSensitiveWordToPhonemes_;
    if (!caseSensitive.empty()) {
        // An exact match ends the search even if its entry is empty; the keyed lookups are then
        // not tried.
        if (const auto exact = caseSensitive.find(word); exact != caseSensitive.end()) return &exact->second;
    }
    const std::string key = lexiconKey(word);
    // A token made only of symbols, such as "(", has nothing left to look up.
    if (key.empty()) return nullptr;
    if (const auto keyed = caseSensitive.find(key); keyed != caseSensitive.end()) return &keyed->second;
    if (const auto lower = wordToPhonemes_->find(key); lower != wordToPhonemes_->end()) return &lower->second;
    return nullptr;
}

std::string StyleTTS2Phonemizer::lexiconKey(std::string_view word) {
    std::u32string kept;
    for (const char32_t scalar : platform::text::scalars(platform::text::lowercased(word))) {
        const auto mask = U_GET_GC_MASK(static_cast<UChar32>(scalar));
        // The mask has one bit per general category, so a single AND tests all three groups.
        // "Well-known" becomes "wellknown".
        if ((mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK)) != 0 || scalar == U'\'') kept.push_back(scalar);
    }
    return platform::text::fromScalars(kept);
}

std::optional<std::string> StyleTTS2Phonemizer::spellLetters(std::string_view word) const {
    const std::vector<std::string> characters = platform::text::graphemes(word);
    if (characters.empty()) return std::nullopt;
    const Lexicon& caseSensitive = *caseSensitiveWordToPhonemes_;
    std::string out;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const auto entry = caseSensitive.find(characters[i]);
        // All or nothing: letters already spelled are dropped, so the caller never gets half a
        // word.
        if (entry == caseSensitive.end() || entry->second.empty()) return std::nullopt;
        if (i > 0) out += ' ';
        out += expandDiphthongs(styleTts2Joined(entry->second));
    }
    return out;
}

std::string StyleTTS2Phonemizer::expandDiphthongs(std::string_view phonemes) {
    const std::unordered_map<std::string, std::string>& expansions = styleTts2DiphthongExpansions();
    std::string out;
    // Each diphthong grows from one byte to three or four; the spare 8 is only a head start, as
    // the string still grows on demand.
    out.reserve(phonemes.size() + 8);
    for (const std::string& character : platform::text::graphemes(phonemes)) {
        // Whole graphemes are compared, so a capital carrying a combining mark is left unchanged.
        const auto expansion = expansions.find(character);
        out += expansion == expansions.end() ? character : expansion->second;
    }
    return out;
}

}  // namespace coravox
