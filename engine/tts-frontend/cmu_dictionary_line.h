#pragma once

#include <optional>
#include <string_view>
#include <vector>

// One line of the CMU pronouncing dictionary as Debian's festlex-cmu ships it
// ("cmudict-0.4.out"): ("word" pos (((ph on es) stress) ((ph) stress) ...)), syllabified, the
// phones in lower-case ARPAbet and each syllable's stress a digit. Header-only: the build-time
// lexicon generator reads the dictionary without linking the engine.
namespace coravox::cmu {

struct CmuSyllable {
    std::vector<std::string_view> phones;
    char stress = '0';  // '0', '1' or '2'
};

struct CmuLine {
    std::string_view word;
    std::string_view partOfSpeech;
    std::vector<CmuSyllable> syllables;
};

// The parts of one entry line, viewing into `line`; none for anything else (comments, a line
// without syllables, an unknown stress digit).
inline std::optional<CmuLine> parseCmuDictionaryLine(std::string_view line) {
    if (line.size() < 4 || line.substr(0, 2) != "(\"") return std::nullopt;
    const std::size_t wordEnd = line.find('"', 2);
    if (wordEnd == std::string_view::npos || wordEnd == 2) return std::nullopt;
    CmuLine parsed;
    parsed.word = line.substr(2, wordEnd - 2);
    const std::size_t posStart = wordEnd + 2;
    const std::size_t posEnd = line.find(' ', posStart);
    if (posStart > line.size() || posEnd == std::string_view::npos) return std::nullopt;
    parsed.partOfSpeech = line.substr(posStart, posEnd - posStart);

    std::size_t at = posEnd;
    while ((at = line.find("((", at)) != std::string_view::npos) {
        // The first syllable opens with three parentheses, the others with two.
        std::size_t phonesStart = at + 2;
        while (phonesStart < line.size() && line[phonesStart] == '(') ++phonesStart;
        const std::size_t phonesEnd = line.find(')', phonesStart);
        if (phonesEnd == std::string_view::npos || phonesEnd + 2 >= line.size()) return std::nullopt;
        CmuSyllable syllable;
        syllable.stress = line[phonesEnd + 2];
        if (syllable.stress != '0' && syllable.stress != '1' && syllable.stress != '2') return std::nullopt;
        std::string_view phones = line.substr(phonesStart, phonesEnd - phonesStart);
        while (!phones.empty()) {
            const std::size_t space = phones.find(' ');
            const std::string_view phone = phones.substr(0, space);
            phones = space == std::string_view::npos ? std::string_view() : phones.substr(space + 1);
            if (!phone.empty()) syllable.phones.push_back(phone);
        }
        parsed.syllables.push_back(std::move(syllable));
        at = phonesEnd;
    }
    if (parsed.syllables.empty()) return std::nullopt;
    return parsed;
}

}  // namespace coravox::cmu
