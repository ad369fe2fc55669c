// Words the lexicon lacks: possessives and plurals of known stems, pieces cut at changes of
// letter case, and spelling from the letter-name table. The converter has no letter-to-sound
// rules, so spelling is the last resort.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uchar.h>

#include "engine/tts-luxtts/luxtts_g2p.h"
#include "platform/text/icu_text.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

constexpr std::string_view luxTtsUnkPrimaryStress = "\u02C8";
constexpr std::string_view luxTtsUnkSecondaryStress = "\u02CC";
constexpr std::string_view luxTtsUnkApostrophe = "'";

bool luxTtsUnkEndsWith(std::string_view text, std::string_view ending) {
    return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

// The text without its last `count` characters (grapheme clusters).
std::string luxTtsUnkDroppingLast(std::string_view text, std::size_t count) {
    const std::vector<std::string> characters = platform::text::graphemes(text);
    std::string kept;
    const std::size_t keep = characters.size() > count ? characters.size() - count : 0;
    for (std::size_t i = 0; i < keep; ++i) kept += characters[i];
    return kept;
}

bool luxTtsUnkContinuesPiece(const std::string& character) {
    return character == luxTtsUnkApostrophe || platform::text::isLowercase(character);
}

// The letter without its combining marks ("é" gives "e"), or empty when nothing changes.
std::string luxTtsUnkBaseLetter(const std::string& letter) {
    std::u32string base;
    for (const char32_t c : platform::text::scalars(platform::text::normalizedNFKD(letter))) {
        if ((U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) == 0) base.push_back(c);
    }
    std::string result = platform::text::fromScalars(base);
    return result == letter ? std::string() : result;
}

// The letter's name, else its base letter's (the table names no accented letters), else the
// empty string.
std::string luxTtsUnkLetterName(const std::unordered_map<std::string, std::string>& letters,
                             const std::string& letter) {
    if (const auto found = letters.find(letter); found != letters.end()) return found->second;
    const std::string base = luxTtsUnkBaseLetter(letter);
    if (base.empty()) return {};
    const auto found = letters.find(platform::text::lowercased(base));
    return found == letters.end() ? std::string() : found->second;
}

}  // namespace

std::string LuxTtsG2p::pronounceUnknown(std::string_view word) const {
    const std::string w = platform::text::replacingAll(platform::text::lowercased(word), "\u2019", "'");

    for (const std::string_view ending : {std::string_view("'s"), std::string_view("s'")}) {
        if (!luxTtsUnkEndsWith(w, ending)) continue;
        if (const Row* stem = lexiconRow(luxTtsUnkDroppingLast(w, 2))) return appendSuffixS(stem->mid);
    }
    if (luxTtsUnkEndsWith(w, "s")) {
        if (const Row* stem = lexiconRow(luxTtsUnkDroppingLast(w, 1))) return appendSuffixS(stem->mid);
    }

    if (platform::text::graphemeCount(word) >= 2 && platform::text::uppercased(word) == word &&
        word.find(luxTtsUnkApostrophe) == std::string_view::npos) {
        return spellLetters(word);
    }

    const std::vector<std::string> pieces = splitWordParts(word);
    if (pieces.size() >= 2) {
        std::string joined;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const std::string& piece = pieces[i];
            std::string reading;
            if (platform::text::graphemeCount(piece) == 1 && platform::text::isLetter(piece)) {
                // A letter without a name says nothing; a stress mark alone is no sound.
                const std::string name = luxTtsUnkLetterName(letters_, platform::text::lowercased(piece));
                if (name.empty()) continue;
                reading = placeStress(name, luxTtsUnkPrimaryStress);
            } else if (const Row* row = lexiconRow(piece)) {
                reading = row->mid;
            } else {
                // Each piece is shorter than the word, so this ends.
                reading = pronounceUnknown(piece);
            }
            if (!joined.empty()) joined += ' ';
            joined += reading;
        }
        return joined;
    }
    return spellLetters(word);
}

std::vector<std::string> LuxTtsG2p::splitWordParts(std::string_view word) {
    const std::vector<std::string> characters = platform::text::graphemes(word);
    const std::size_t count = characters.size();
    std::vector<std::string> pieces;
    std::size_t i = 0;
    while (i < count) {
        std::string current;
        if (platform::text::isUppercase(characters[i])) {
            std::size_t runEnd = i;
            while (runEnd < count && platform::text::isUppercase(characters[runEnd])) ++runEnd;
            const std::size_t runStart = i;
            i = runEnd;
            if (i < count && luxTtsUnkContinuesPiece(characters[i])) {
                // The run's last capital opens the word that follows it ("XMLReader").
                std::string leading;
                for (std::size_t k = runStart; k + 1 < runEnd; ++k) leading += characters[k];
                if (!leading.empty()) pieces.push_back(std::move(leading));
                current = characters[runEnd - 1];
            } else {
                std::string run;
                for (std::size_t k = runStart; k < runEnd; ++k) run += characters[k];
                pieces.push_back(std::move(run));
                continue;
            }
        }
        // Whatever stands at i opens or extends the piece; lower case and apostrophes run on.
        current += characters[i];
        ++i;
        while (i < count && luxTtsUnkContinuesPiece(characters[i])) current += characters[i++];
        if (!current.empty()) pieces.push_back(std::move(current));
    }
    return pieces;
}

std::string LuxTtsG2p::spellLetters(std::string_view word) const {
    // Letters without a name are dropped like other characters, so the last named one carries
    // the primary stress and no mark stands alone.
    std::vector<std::string> names;
    for (const std::string& character : platform::text::graphemes(platform::text::lowercased(word))) {
        if (!platform::text::isLetter(character)) continue;
        std::string name = luxTtsUnkLetterName(letters_, character);
        if (!name.empty()) names.push_back(std::move(name));
    }
    std::string spelled;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string_view mark = i + 1 == names.size() ? luxTtsUnkPrimaryStress : luxTtsUnkSecondaryStress;
        spelled += placeStress(names[i], mark);
    }
    return spelled;
}

std::string LuxTtsG2p::placeStress(std::string_view phonemes, std::string_view mark) {
    const auto& stressMarks = LuxTtsCharacterSets::stressMarks();
    const auto& vowels = LuxTtsCharacterSets::phonemeVowels();
    std::string placed;
    bool marked = false;
    for (const std::string& character : platform::text::graphemes(phonemes)) {
        if (stressMarks.count(character) != 0) continue;
        if (!marked && vowels.count(character) != 0) {
            placed += mark;
            marked = true;
        }
        placed += character;
    }
    if (!marked) placed.insert(0, mark);
    return placed;
}

std::string LuxTtsG2p::appendSuffixS(std::string_view phonemes) {
    const std::string last = platform::text::lastGrapheme(phonemes);
    if (last.empty()) return std::string(phonemes);
    std::string result(phonemes);
    if (LuxTtsCharacterSets::sibilants().count(last) != 0) {
        result += "\u026Az";
    } else if (LuxTtsCharacterSets::voicelessConsonants().count(last) != 0) {
        result += "s";
    } else {
        result += "z";
    }
    return result;
}

}  // namespace coravox
