// Builds the LuxTTS English lexicon from Debian's CMU dictionary (festlex-cmu, "cmudict-0.4.out":
// one ("word" pos (((ph on es) stress) ...)) entry a line, syllabified, stress 1 or 0) at build
// time: every word becomes "spelling TAB phonemes" in espeak-style IPA, "ˈ" right before the vowel
// of each stressed syllable, and the whole text is written as a raw DEFLATE stream.
//
//   luxtts_lexicon_generator <cmudict-0.4.out> <luxtts_en_us_lexicon.tsv.zz>
//
// Fails (exit status 1, a line on stderr) when the dictionary cannot be read, holds a phone the
// table lacks, or yields no entry, so a build never ships a partial or empty lexicon.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/tts-frontend/cmu_dictionary_line.h"
#include "platform/compression/raw_deflate.h"

namespace {

struct LuxTtsPhone {
    const char* stressed;
    const char* unstressed;
    bool vowel;
};

const std::unordered_map<std::string_view, LuxTtsPhone>& luxTtsPhoneTable() {
    static const std::unordered_map<std::string_view, LuxTtsPhone> table{
        {"aa", {"ɑː", "ɑː", true}}, {"ae", {"æ", "æ", true}},   {"ah", {"ʌ", "ə", true}},  {"ao", {"ɔː", "ɔː", true}},
        {"aw", {"aʊ", "aʊ", true}}, {"ax", {"ə", "ə", true}},   {"ay", {"aɪ", "aɪ", true}}, {"eh", {"ɛ", "ɛ", true}},
        {"er", {"ɜː", "ɚ", true}},  {"ey", {"eɪ", "eɪ", true}}, {"ih", {"ɪ", "ɪ", true}},   {"iy", {"iː", "iː", true}},
        {"ow", {"oʊ", "oʊ", true}}, {"oy", {"ɔɪ", "ɔɪ", true}}, {"uh", {"ʊ", "ʊ", true}},   {"uw", {"uː", "uː", true}},
        {"b", {"b", "b", false}},   {"ch", {"tʃ", "tʃ", false}}, {"d", {"d", "d", false}},   {"dh", {"ð", "ð", false}},
        {"f", {"f", "f", false}},   {"g", {"ɡ", "ɡ", false}},   {"hh", {"h", "h", false}},  {"jh", {"dʒ", "dʒ", false}},
        {"k", {"k", "k", false}},   {"l", {"l", "l", false}},   {"m", {"m", "m", false}},   {"n", {"n", "n", false}},
        {"ng", {"ŋ", "ŋ", false}},  {"p", {"p", "p", false}},   {"r", {"ɹ", "ɹ", false}},   {"s", {"s", "s", false}},
        {"sh", {"ʃ", "ʃ", false}},  {"t", {"t", "t", false}},   {"th", {"θ", "θ", false}},  {"v", {"v", "v", false}},
        {"w", {"w", "w", false}},   {"y", {"j", "j", false}},   {"z", {"z", "z", false}},   {"zh", {"ʒ", "ʒ", false}},
    };
    return table;
}

// Context readings that a syllable dictionary cannot express, as extra lexicon columns
// (mid, final, unstr, vowel): "the" before a vowel is "ðɪ".
const std::unordered_map<std::string_view, std::string_view>& luxTtsVariantColumns() {
    static const std::unordered_map<std::string_view, std::string_view> variants{
        {"the", "\t\t\tðɪ"},
    };
    return variants;
}

enum class LuxTtsLineResult { entry, notEntry, unknownPhone };

LuxTtsLineResult luxTtsParseLine(std::string_view line, std::string& word, std::string& phonemes,
                                 std::string& unknown) {
    const std::optional<coravox::cmu::CmuLine> parsed = coravox::cmu::parseCmuDictionaryLine(line);
    if (!parsed) return LuxTtsLineResult::notEntry;
    word.assign(parsed->word);
    phonemes.clear();
    for (const coravox::cmu::CmuSyllable& syllable : parsed->syllables) {
        for (const std::string_view phone : syllable.phones) {
            const auto found = luxTtsPhoneTable().find(phone);
            if (found == luxTtsPhoneTable().end()) {
                unknown.assign(phone);
                return LuxTtsLineResult::unknownPhone;
            }
            const LuxTtsPhone& ipa = found->second;
            if (ipa.vowel && syllable.stress == '1') phonemes += "ˈ";
            if (ipa.vowel && syllable.stress == '2') phonemes += "ˌ";
            phonemes += syllable.stress == '0' ? ipa.unstressed : ipa.stressed;
        }
    }
    return phonemes.empty() ? LuxTtsLineResult::notEntry : LuxTtsLineResult::entry;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: luxtts_lexicon_generator <cmudict-0.4.out> <output .tsv.zz>\n";
        return 1;
    }
    const std::filesystem::path input = argv[1];
    const std::filesystem::path output = argv[2];
    std::ifstream file(input, std::ios::binary);
    if (!file) {
        std::cerr << "cannot read the CMU dictionary " << input << " (Debian package festlex-cmu)\n";
        return 1;
    }
    const std::string source((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

    std::string tsv;
    tsv.reserve(source.size() / 2);
    std::unordered_set<std::string> seen;
    seen.reserve(140000);
    std::string word;
    std::string phonemes;
    std::string unknown;
    std::size_t lineNumber = 0;
    for (std::size_t begin = 0; begin < source.size();) {
        std::size_t end = source.find('\n', begin);
        if (end == std::string::npos) end = source.size();
        const std::string_view line(source.data() + begin, end - begin);
        begin = end + 1;
        ++lineNumber;
        switch (luxTtsParseLine(line, word, phonemes, unknown)) {
            case LuxTtsLineResult::notEntry:
                continue;
            case LuxTtsLineResult::unknownPhone:
                std::cerr << input.string() << ":" << lineNumber << ": unknown phone \"" << unknown << "\"\n";
                return 1;
            case LuxTtsLineResult::entry:
                break;
        }
        // Several parts of speech may follow one another; the first is the common reading.
        if (!seen.insert(word).second) continue;
        tsv += word;
        tsv += '\t';
        tsv += phonemes;
        const auto variant = luxTtsVariantColumns().find(word);
        if (variant != luxTtsVariantColumns().end()) tsv += variant->second;
        tsv += '\n';
    }
    if (seen.empty()) {
        std::cerr << "no entries in the CMU dictionary " << input << "\n";
        return 1;
    }

    std::string compressed;
    try {
        compressed = platform::deflateRaw(tsv, 9);
    } catch (const std::exception& error) {
        std::cerr << "cannot compress the lexicon: " << error.what() << "\n";
        return 1;
    }
    // Written beside the target and renamed, so an interrupted run leaves no truncated file.
    const std::filesystem::path partial = output.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(compressed.data(), static_cast<std::streamsize>(compressed.size()));
        if (!out) {
            std::cerr << "cannot write " << partial << "\n";
            return 1;
        }
    }
    std::error_code error;
    std::filesystem::rename(partial, output, error);
    if (error) {
        std::cerr << "cannot write " << output << ": " << error.message() << "\n";
        return 1;
    }
    return 0;
}
