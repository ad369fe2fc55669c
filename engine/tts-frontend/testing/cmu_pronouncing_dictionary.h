#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The CMU pronouncing dictionary as Debian's festlex-cmu ships it ("cmudict-0.4.out": one
// ("word" pos (((ph on es) stress) ...)) entry a line, syllabified, stress 1 or 0), turned into
// the English lexicon maps the Kokoro front end reads: one list element per IPA symbol, "ˈ" as its
// own element just before the vowel of a stressed syllable, diphthongs and affricates as the
// voice's single symbols (A I O W Y, ʧ ʤ). Words of the dictionary written with capitals go to
// the case-sensitive map, and each letter's name goes there under its capital ("A", "B", ...).
namespace coravox::cmutest {

struct CmuLexicon {
    std::unordered_map<std::string, std::vector<std::string>> lower;
    std::unordered_map<std::string, std::vector<std::string>> caseSensitive;
};

inline const std::filesystem::path cmuDictionaryPath = "/usr/share/festival/dicts/cmu/cmudict-0.4.out";

// The IPA symbols of one ARPAbet phone (lower-case, as festival writes them) in a syllable of
// the given stress; empty for an unknown phone.
std::string arpabetToIpa(std::string_view phone, bool stressed);

// The pronunciation of one dictionary line's syllable list; empty when the line is not an entry.
struct CmuEntry {
    std::string word;
    std::string partOfSpeech;
    std::vector<std::string> phonemes;
};
bool parseCmuLine(std::string_view line, CmuEntry& entry);

// Reads the whole file; the first entry of a word wins, except that a letter's name is taken from
// its noun entry. Throws std::runtime_error when the file cannot be read or holds no entry.
CmuLexicon loadCmuLexicon(const std::filesystem::path& path = cmuDictionaryPath);

}  // namespace coravox::cmutest
