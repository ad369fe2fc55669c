/*
 * Turns Spanish text into a single phoneme string. The text is normalised and cut into words and
 * marks, each word gets a stress class, and its phonemes come from the lexicon, from the letter
 * rules or from spelling out letter names. The sounds are then adjusted to their neighbours and
 * everything is joined with the right spacing. The state carried from word to word is the last
 * sound written, which a pause clears. A word can still change the end of the one before it, so
 * joining has to wait until all the words are done.
 */
#include "engine/tts-frontend/spanish_text_phonemizer.h"

#include <algorithm>
#include <utility>

#include "platform/text/text.h"

namespace coravox::SpanishG2P {

// Named rather than anonymous: the unity build may put the word phonemiser's helpers beside these.
namespace textpass {

namespace text = platform::text;

constexpr char32_t kPrimaryMark = U'\u02C8';
constexpr char32_t kSecondaryMark = U'\u02CC';

// Marks are not sounds. Rules that look at a neighbouring sound must skip them, or a mark before a
// vowel would hide that vowel.
bool isStressMark(char32_t c) { return c == kPrimaryMark || c == kSecondaryMark; }

// A nasal before b, d or ɡ keeps them hard, just as a pause does.
bool isNasalPhone(char32_t c) { return c == U'm' || c == U'n' || c == U'ɲ' || c == U'ŋ'; }

// Includes the single symbols that stand for whole diphthongs, such as the A in "rˈA", so a d
// before one softens as before a plain vowel.
bool isVowelPhone(char32_t c) {
    static constexpr std::u32string_view vowels = U"aeiouɛIAWOɪʊ";
    return vowels.find(c) != std::u32string_view::npos;
}

// The sounds before which d and ɡ also soften: ɾ, l, w, j, r.
bool isSofteningConsonant(char32_t c) {
    static constexpr std::u32string_view set = U"ɾlwjr";
    return set.find(c) != std::u32string_view::npos;
}

std::string withoutStressMarks(std::string_view phonemes) {
    std::u32string kept;
    for (char32_t c : text::scalars(phonemes))
        if (!isStressMark(c)) kept.push_back(c);
    return text::fromScalars(kept);
}

// The phonetic context across a word boundary: the word before ends in a nasal that takes the
// place of the next sound, or in a d that softens before a vowel.
void assimilateAcrossBoundary(std::string& previousWord, char32_t firstSound) {
    // Works on scalars because a phone may take several bytes, and n and its replacement ŋ differ
    // in length.
    std::u32string previous = text::scalars(previousWord);
    // A word that gave no phonemes leaves an empty element here while the context still holds an
    // older sound.
    if (previous.empty()) return;
    char32_t& last = previous.back();
    // firstSound is the sound as written after applyAllophones. For "un beso" the b stays hard
    // after n, so it matches here and "un" becomes "um".
    if (last == U'n' && (firstSound == U'p' || firstSound == U'b')) {
        last = U'm';
    } else if (last == U'n' && (firstSound == U'ɡ' || firstSound == U'x')) {
        last = U'ŋ';
    } else if (last == U'd' && std::u32string_view(U"aeiou").find(firstSound) !=
                                   std::u32string_view::npos) {
        last = U'ð';
    } else {
        return;
    }
    previousWord = text::fromScalars(previous);
}

// The match is on exact spelling, accents included: "si" is unstressed, while "sí" is in neither
// set and gets primary stress.
Stress stressClass(const std::string& lowerWord) {
    if (unstressedWords().contains(lowerWord)) return Stress::none;
    if (secondaryStressWords().contains(lowerWord)) return Stress::secondary;
    return Stress::primary;
}

std::vector<Item> itemsOf(const std::vector<Token>& tokens) {
    std::vector<Item> items;
    items.reserve(tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        if (!token.isWord) {
            items.push_back({ItemKind::punctuation, token.text, Stress::primary});
            continue;
        }
        Stress stress = stressClass(text::lowercased(token.text));
        // Before a pause (or at the very end) a function word carries its own stress.
        const std::string next = i + 1 < tokens.size() ? tokens[i + 1].text : std::string(".");
        // The promotion also opens the lexicon to the word, since phonemize looks up
        // primary-stressed words only. In "para." the word becomes primary; in "para ti" it stays
        // secondary.
        if (stress != Stress::primary && pausePunctuation().contains(next))
            stress = Stress::primary;
        // The acronym test needs the word as typed, because it depends on capitals. Acronyms carry
        // a stress value too, but phonemize does not use it for them.
        items.push_back({isAcronym(token.text) ? ItemKind::acronym : ItemKind::word, token.text,
                         stress});
    }
    return items;
}

// The exact spelling is tried first, so an entry for a capitalised name wins over the lower-case
// word with the same letters.
std::optional<std::string> lexiconEntry(const KokoroAneLexicon& lexicon, const std::string& word) {
    if (auto it = lexicon.caseSensitive().find(word); it != lexicon.caseSensitive().end())
        return it->second;
    if (auto it = lexicon.lower().find(text::lowercased(word)); it != lexicon.lower().end())
        return it->second;
    return std::nullopt;
}

}  // namespace textpass

namespace text = platform::text;

// Keys must be lower case, as stressClass is given the lower-cased word. Words in this set skip
// the lexicon unless a pause follows.
const std::set<std::string>& unstressedWords() {
    static const std::set<std::string> words = {
        "de", "la", "el", "en", "que", "y", "los", "a", "las", "se", "del", "con",
        "su", "por", "o", "al", "sus", "si", "lo", "le", "sin", "tras", "e", "quien",
        "u", "nos", "mis", "me", "te", "mi", "tu", "tus", "les", "os"};
    return words;
}

// Checked after unstressedWords, so a word added to both sets would count as unstressed.
const std::set<std::string>& secondaryStressWords() {
    static const std::set<std::string> words = {
        "para", "como", "entre", "pero", "cuando", "sobre", "desde",
        "hacia", "hasta", "quienes", "bajo", "aunque", "donde", "mientras",
        "porque", "nuestros", "nuestra", "nuestro", "nuestras", "ante", "cuanto"};
    return words;
}

// The values are ordinary spellings that go through wordToPhonemes, not phonemes: "ce" becomes
// "θˈe". The keys also limit what isAcronym accepts, so a word with an accented vowel is never
// spelled out.
const std::map<std::string, std::string>& letterNames() {
    static const std::map<std::string, std::string> names = {
        {"a", "a"}, {"b", "be"}, {"c", "ce"}, {"d", "de"}, {"e", "e"}, {"f", "efe"},
        {"g", "ge"}, {"h", "ache"}, {"i", "i"}, {"j", "jota"}, {"k", "ka"}, {"l", "ele"},
        {"m", "eme"}, {"n", "ene"}, {"ñ", "eñe"}, {"o", "o"}, {"p", "pe"}, {"q", "cu"},
        {"r", "ere"}, {"s", "ese"}, {"t", "te"}, {"u", "u"}, {"v", "uve"}, {"w", "uvedoble"},
        {"x", "equis"}, {"y", "igriega"}, {"z", "zeta"}};
    return names;
}

// These marks do two jobs: they clear the sound context in phonemize and give primary stress to a
// function word just before them. "¿" and "¡" are not here, so neither happens at them.
const std::set<std::string>& pausePunctuation() {
    static const std::set<std::string> marks = {",", ".", "!", "?", ";", ":", "—", "…",
                                                "(", ")", "«", "»", "“", "”", "\""};
    return marks;
}

// joinItems removes the space before these marks and puts one after them.
const std::set<std::string>& closingPunctuation() {
    static const std::set<std::string> marks = {",", ".", "!", "?", ";", ":", "…", ")", "»", "”"};
    return marks;
}

// No space follows these marks in joinItems. A mark in neither set, such as the dash, is spaced
// like a word.
const std::set<std::string>& openingPunctuation() {
    static const std::set<std::string> marks = {"¿", "¡", "(", "«", "“"};
    return marks;
}

std::string phonemize(std::string_view input, const KokoroAneLexicon& lexicon) {
    // Composing comes first so that a letter typed as n plus a combining tilde matches the single
    // ñ used as a key in the tables.
    std::string prepared = text::normalizedNFC(input);
    prepared = platform::text::replacingAll(std::move(prepared), "«", "“");
    prepared = platform::text::replacingAll(std::move(prepared), "»", "”");
    // An apostrophe splits a word in two instead of becoming a punctuation token.
    prepared = platform::text::replacingAll(std::move(prepared), "'", " ");

    const std::vector<Token> tokens = tokenize(prepared);
    // Punctuation alone is nothing to say.
    if (std::none_of(tokens.begin(), tokens.end(), [](const Token& t) { return t.isWord; }))
        return {};

    // Empty at the start and after a pause, which keeps a following b, d or ɡ hard.
    std::optional<char32_t> context;
    std::vector<OutputElement> elements;
    for (const Item& item : textpass::itemsOf(tokens)) {
        if (item.kind == ItemKind::punctuation) {
            elements.push_back({OutputElement::Kind::punctuation, item.text});
            if (pausePunctuation().contains(item.text)) context.reset();
            continue;
        }

        std::string phonemes;
        bool fromLexicon = false;
        if (item.kind == ItemKind::acronym) {
            phonemes = spellAcronym(item.text);
        } else {
            // A reduced function word must bypass the lexicon, because only wordToPhonemes takes
            // the stress class into account.
            if (item.stress == Stress::primary) {
                if (auto entry = textpass::lexiconEntry(lexicon, item.text)) {
                    phonemes = std::move(*entry);
                    fromLexicon = true;
                }
            }
            if (!fromLexicon)
                phonemes = item.text == "y" ? std::string("i")
                                            : wordToPhonemes(item.text, item.stress);
        }

        std::string written = applyAllophones(phonemes, context, fromLexicon);
        // Taken from the adjusted phonemes, so the next word sees the sound actually written, and
        // taken before written is moved away below.
        const std::u32string clean = text::scalars(textpass::withoutStressMarks(written));
        // The previous element must be a word. After "¿" the context is still set, so this word's
        // first sound may soften, but the word before the mark keeps its ending.
        if (context && !elements.empty() && elements.back().kind == OutputElement::Kind::word &&
            !clean.empty())
            textpass::assimilateAcrossBoundary(elements.back().text, clean.front());
        elements.push_back({OutputElement::Kind::word, std::move(written)});
        // A word without sounds leaves the earlier context in place.
        if (!clean.empty()) context = clean.back();
    }
    return joinItems(elements);
}

// Only runs of letters become words. Digits, spaces and underscores give no token but still end a
// word, so "a1b" gives "a" and "b".
std::vector<Token> tokenize(std::string_view input) {
    std::vector<Token> tokens;
    std::string word;
    // The clear after the move is needed because a moved-from string has no guaranteed content.
    // The empty check avoids blank words between two separators.
    const auto endWord = [&] {
        if (!word.empty()) tokens.push_back({std::move(word), true});
        word.clear();
    };
    for (const std::string& character : text::graphemes(input)) {
        if (text::isLetter(character)) {
            word += character;
            continue;
        }
        endWord();
        // U+FFFD stands for bytes that were not UTF-8: there is nothing to read in it.
        if (text::isWhitespace(character) || text::isNumber(character) || character == "_" ||
            character.starts_with("\uFFFD"))
            continue;
        tokens.push_back({character, false});
    }
    // Text that ends in a letter has no separator to close its last word.
    endWord();
    return tokens;
}

// Accepts words in capitals that can't be read as a word: "DVD" is spelled out, while "OTAN" has
// vowels and is read normally.
bool isAcronym(std::string_view word) {
    if (word != text::uppercased(word)) return false;
    const std::string lower = text::lowercased(word);
    // Letters from scripts without case equal both their upper and lower forms and would otherwise
    // pass as capitals.
    if (word == lower) return false;
    const std::vector<std::string> letters = text::graphemes(lower);
    for (const std::string& letter : letters)
        if (!letterNames().contains(letter)) return false;
    // A lone consonant is read by its name, but a lone vowel or Y is left as a word, since "A",
    // "O" and "Y" are Spanish words.
    if (letters.size() == 1)
        return std::string_view("aeiouy").find(letters[0]) == std::string_view::npos;
    if (letters.size() > 5) return false;
    return std::none_of(letters.begin(), letters.end(), [](const std::string& letter) {
        return letter == "y" || vowelLetters().contains(letter);
    });
}

// Each letter name is phonemised with primary stress, then the marks in all but the last are
// lowered to secondary: "PP" gives "pˌepˈe".
std::string spellAcronym(std::string_view word) {
    std::vector<std::string> spelled;
    for (const std::string& letter : text::graphemes(text::lowercased(word))) {
        const auto name = letterNames().find(letter);
        if (name != letterNames().end())
            spelled.push_back(wordToPhonemes(name->second, Stress::primary));
    }
    // Without this return, back() below would be called on an empty vector.
    if (spelled.empty()) return {};
    std::string result;
    for (std::size_t i = 0; i + 1 < spelled.size(); ++i)
        result += platform::text::replacingAll(spelled[i], "\u02C8", "\u02CC");
    return result + spelled.back();
}

// Adjusts each sound to the sounds on either side. At the start of a text "dˈedo" becomes "dˈeðo":
// the first d has nothing before it and stays hard, the second stands between vowels and softens.
// At the end of the word there is no next sound here; that side of the boundary is handled by
// assimilateAcrossBoundary.
std::string applyAllophones(std::string_view phonemes, std::optional<char32_t> previous,
                            bool fromLexicon) {
    const std::u32string in = text::scalars(phonemes);
    std::u32string out;
    out.reserve(in.size() + 2);
    std::optional<char32_t> prev = previous;
    bool soundSeen = false;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char32_t c = in[i];
        if (textpass::isStressMark(c)) {
            out.push_back(c);
            continue;
        }
        // In a lexicon entry only the first sound depends on the word before, so the rest is
        // copied unchanged. The flag is set below this test, which lets that first sound through
        // to the rules.
        if (fromLexicon && soundSeen) {
            out.push_back(c);
            continue;
        }
        soundSeen = true;

        std::optional<char32_t> next;
        for (std::size_t j = i + 1; j < in.size(); ++j) {
            if (!textpass::isStressMark(in[j])) {
                next = in[j];
                break;
            }
        }
        // In "tˈɛnɡo" the n becomes ŋ and the ɡ after it stays hard, because prev is still a
        // nasal.
        const bool afterPause = !prev || textpass::isNasalPhone(*prev);
        const bool softens = !afterPause && next &&
                             (textpass::isVowelPhone(*next) || textpass::isSofteningConsonant(*next));

        std::u32string written(1, c);
        // Unlike d and ɡ, b needs no following vowel: with no next sound the comparison with t is
        // true, so a final b softens too. Only a pause, a nasal before it or a t after it keeps it
        // hard.
        if (c == U'b' && !afterPause && next != U't') {
            written = U"β";
        } else if (c == U'd' && softens) {
            written = U"ð";
        } else if (c == U'ɡ' && softens) {
            written = U"ɣ";
        } else if (c == U'n' && next && (*next == U'b' || *next == U'p' || *next == U'f')) {
            written = U"m";
        } else if (c == U'n' && (next == U'ɡ' || next == U'x')) {
            written = U"ŋ";
        } else if (c == U'p' && next == U't') {
            // The one rule that writes two scalars for one sound, which is why written is a string
            // and not a single character.
            written = U"pː";
        }
        out += written;
        prev = written.back();
    }
    return text::fromScalars(out);
}

// Words and other marks leave a trailing space that a closing mark takes back: "¿", "kˈe", "?" are
// joined as "¿kˈe?".
std::string joinItems(const std::vector<OutputElement>& elements) {
    std::string result;
    for (const OutputElement& element : elements) {
        const bool isMark = element.kind == OutputElement::Kind::punctuation;
        if (isMark && closingPunctuation().contains(element.text)) {
            while (!result.empty() && result.back() == ' ') result.pop_back();
            result += element.text;
            result += ' ';
        } else if (isMark && openingPunctuation().contains(element.text)) {
            result += element.text;
        } else {
            result += element.text;
            result += ' ';
        }
    }
    // Removes the space left after the last element; a result with nothing but blanks becomes
    // empty.
    const std::size_t first = result.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const std::size_t last = result.find_last_not_of(" \t");
    return result.substr(first, last - first + 1);
}

}  // namespace coravox::SpanishG2P
