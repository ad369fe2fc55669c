#include "engine/tts-frontend/testing/cmu_pronouncing_dictionary.h"

#include <fstream>
#include <stdexcept>
#include <unordered_set>

namespace coravox::cmutest {

namespace {

bool isVowelPhone(std::string_view phone) {
    static const std::unordered_set<std::string_view> vowels{"aa", "ae", "ah", "ao", "aw", "ax", "ay", "eh",
                                                             "er", "ey", "ih", "iy", "ow", "oy", "uh", "uw"};
    return vowels.count(phone) != 0;
}

// Splits a UTF-8 IPA string into its scalars, one list element each.
void appendSymbols(const std::string& ipa, std::vector<std::string>& out) {
    for (std::size_t i = 0; i < ipa.size();) {
        const auto lead = static_cast<unsigned char>(ipa[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        out.push_back(ipa.substr(i, length));
        i += length;
    }
}

}  // namespace

std::string arpabetToIpa(std::string_view phone, bool stressed) {
    static const std::unordered_map<std::string_view, std::string> table{
        {"aa", "ɑ"}, {"ae", "æ"}, {"ao", "ɔ"},  {"aw", "W"}, {"ax", "ə"},  {"ay", "I"}, {"eh", "ɛ"}, {"ey", "A"},
        {"ih", "ɪ"}, {"iy", "i"}, {"ow", "O"},  {"oy", "Y"}, {"uh", "ʊ"},  {"uw", "u"}, {"b", "b"},  {"ch", "ʧ"},
        {"d", "d"},  {"dh", "ð"}, {"f", "f"},   {"g", "ɡ"},  {"hh", "h"},  {"jh", "ʤ"}, {"k", "k"},  {"l", "l"},
        {"m", "m"},  {"n", "n"},  {"ng", "ŋ"},  {"p", "p"},  {"r", "ɹ"},   {"s", "s"},  {"sh", "ʃ"}, {"t", "t"},
        {"th", "θ"}, {"v", "v"},  {"w", "w"},   {"y", "j"},  {"z", "z"},   {"zh", "ʒ"},
    };
    if (phone == "ah") return stressed ? "ʌ" : "ə";
    if (phone == "er") return stressed ? "ɜɹ" : "əɹ";
    const auto found = table.find(phone);
    return found == table.end() ? std::string() : found->second;
}

bool parseCmuLine(std::string_view line, CmuEntry& entry) {
    // ("word" pos (((ph ph) 1) ((ph) 0)))
    if (line.size() < 4 || line.substr(0, 2) != "(\"") return false;
    const std::size_t wordEnd = line.find('"', 2);
    if (wordEnd == std::string_view::npos) return false;
    entry.word = std::string(line.substr(2, wordEnd - 2));
    const std::size_t posStart = wordEnd + 2;
    const std::size_t posEnd = line.find(' ', posStart);
    if (posEnd == std::string_view::npos) return false;
    entry.partOfSpeech = std::string(line.substr(posStart, posEnd - posStart));
    entry.phonemes.clear();

    std::size_t at = posEnd;
    while ((at = line.find("((", at)) != std::string_view::npos) {
        // The first syllable opens with three parentheses, the others with two.
        std::size_t phonesStart = at + 2;
        while (phonesStart < line.size() && line[phonesStart] == '(') ++phonesStart;
        const std::size_t phonesEnd = line.find(')', phonesStart);
        if (phonesEnd == std::string_view::npos || phonesEnd + 2 >= line.size()) return false;
        const bool stressed = line[phonesEnd + 2] == '1';
        std::string_view phones = line.substr(phonesStart, phonesEnd - phonesStart);
        while (!phones.empty()) {
            const std::size_t space = phones.find(' ');
            const std::string_view phone = phones.substr(0, space);
            const std::string ipa = arpabetToIpa(phone, stressed);
            if (ipa.empty()) return false;
            if (stressed && isVowelPhone(phone)) entry.phonemes.push_back("ˈ");
            appendSymbols(ipa, entry.phonemes);
            phones = space == std::string_view::npos ? std::string_view() : phones.substr(space + 1);
        }
        at = phonesEnd;
    }
    return !entry.phonemes.empty();
}

CmuLexicon loadCmuLexicon(const std::filesystem::path& path) {
    std::ifstream file(path);
    if (!file) throw std::runtime_error("cannot read the CMU dictionary at " + path.string() + " (festlex-cmu)");
    CmuLexicon lexicon;
    std::string line;
    CmuEntry entry;
    while (std::getline(file, line)) {
        if (!parseCmuLine(line, entry)) continue;
        const bool isLetter = entry.word.size() == 1 && entry.word[0] >= 'a' && entry.word[0] <= 'z';
        if (isLetter) {
            const std::string capital(1, static_cast<char>(entry.word[0] - 'a' + 'A'));
            if (entry.partOfSpeech == "n" || lexicon.caseSensitive.count(capital) == 0)
                lexicon.caseSensitive[capital] = entry.phonemes;
        }
        bool hasCapital = false;
        for (char c : entry.word) hasCapital = hasCapital || (c >= 'A' && c <= 'Z');
        auto& map = hasCapital ? lexicon.caseSensitive : lexicon.lower;
        map.emplace(entry.word, entry.phonemes);
    }
    if (lexicon.lower.empty()) throw std::runtime_error("no entries in the CMU dictionary at " + path.string());
    return lexicon;
}

}  // namespace coravox::cmutest
