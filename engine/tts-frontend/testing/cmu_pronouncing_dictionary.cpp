/*
 * Turns the text of a CMU dictionary into two pronunciation maps. The loader reads line by line;
 * each line is parsed into syllables, its phones are mapped to IPA, and the result is cut into
 * single symbols with stress marks put in. One entry object is reused for the whole file, so its
 * contents count only when the line parser returned true.
 */
#include "engine/tts-frontend/testing/cmu_pronouncing_dictionary.h"

#include <fstream>
#include <optional>
#include <stdexcept>
#include <unordered_set>

#include "engine/tts-frontend/cmu_dictionary_line.h"

namespace coravox::cmutest {

namespace {

// Decides where a stress mark may go, so it also lists "ah" and "er", which the IPA table leaves
// out.
bool isVowelPhone(std::string_view phone) {
    static const std::unordered_set<std::string_view> vowels{"aa", "ae", "ah", "ao", "aw", "ax", "ay", "eh",
                                                             "er", "ey", "ih", "iy", "ow", "oy", "uh", "uw"};
    return vowels.count(phone) != 0;
}

// Splits a UTF-8 IPA string into its scalars, one list element each.
void appendSymbols(const std::string& ipa, std::vector<std::string>& out) {
    for (std::size_t i = 0; i < ipa.size();) {
        const auto lead = static_cast<unsigned char>(ipa[i]);
        // The lead byte gives the scalar's length, so "ɜɹ", two scalars of two bytes, becomes two
        // elements.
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
    // These two vowels change with stress, so they are settled before the table, which holds one
    // fixed result per phone.
    if (phone == "ah") return stressed ? "ʌ" : "ə";
    if (phone == "er") return stressed ? "ɜɹ" : "əɹ";
    const auto found = table.find(phone);
    return found == table.end() ? std::string() : found->second;
}

bool parseCmuLine(std::string_view line, CmuEntry& entry) {
    const std::optional<cmu::CmuLine> parsed = cmu::parseCmuDictionaryLine(line);
    if (!parsed) return false;
    entry.word = std::string(parsed->word);
    entry.partOfSpeech = std::string(parsed->partOfSpeech);
    // The caller passes the same entry again, so symbols of the previous line must go first.
    entry.phonemes.clear();
    for (const cmu::CmuSyllable& syllable : parsed->syllables) {
        const bool stressed = syllable.stress == '1';
        for (const std::string_view phone : syllable.phones) {
            const std::string ipa = arpabetToIpa(phone, stressed);
            // One unknown phone rejects the whole line, by which time the entry is already partly
            // overwritten.
            if (ipa.empty()) return false;
            // The mark goes before the vowel, not the syllable: stressed "k ae t" gives "k", "ˈ",
            // "æ", "t".
            if (stressed && isVowelPhone(phone)) entry.phonemes.push_back("ˈ");
            appendSymbols(ipa, entry.phonemes);
        }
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
            // A noun entry replaces whatever is stored for the letter; another part of speech only
            // fills a gap. The order of a letter's noun and other entries in the file therefore
            // does not matter.
            if (entry.partOfSpeech == "n" || lexicon.caseSensitive.count(capital) == 0)
                lexicon.caseSensitive[capital] = entry.phonemes;
        }
        bool hasCapital = false;
        for (char c : entry.word) hasCapital = hasCapital || (c >= 'A' && c <= 'Z');
        auto& map = hasCapital ? lexicon.caseSensitive : lexicon.lower;
        // emplace leaves an existing key alone, which is what makes the first entry of a word win.
        // A single letter also lands here under its lower-case form.
        map.emplace(entry.word, entry.phonemes);
    }
    if (lexicon.lower.empty()) throw std::runtime_error("no entries in the CMU dictionary at " + path.string());
    return lexicon;
}

}  // namespace coravox::cmutest
