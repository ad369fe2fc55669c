/*
 * Builds a small pronunciation lexicon and its auxiliary JSON in memory, writes both to a folder,
 * the lexicon as raw deflate and the JSON as plain text, and loads a LuxTtsG2p from them. Tests
 * can take the built-in texts, or pass their own to LuxTtsLoadedG2p, which goes through the same
 * compress, write and load steps. The words in the two texts overlap on purpose of lookup: phrase
 * words and homographs also have lexicon rows.
 */
#include "engine/tts-luxtts/testing/luxtts_g2p_fixture.h"

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/compression/raw_deflate.h"
#include "platform/files/file_access.h"

namespace coravox::luxttstest {

namespace {

// Columns: spelling, mid, final, unstr, vowel, pause, start, rvar; trailing empty ones left out.
const std::initializer_list<std::initializer_list<std::string_view>> kLuxTtsFixtureRows = {
    {"a", "ɐ", "ˈeɪ", "ɐ", "ɐ"},
    {"an", "ɐn", "ˈæn"},
    {"the", "ðə", "ðˈiː", "ðə", "ði"},
    {"and", "ænd", "ˈænd", "ənd", "", "ˈænd"},
    {"of", "ʌv", "ˈʌv", "əv"},
    {"to", "tə", "tˈuː", "tə", "tʊ"},
    {"for", "fɔːɹ", "fˈɔːɹ", "fɚ", "", "", "", "fɚ"},
    {"is", "ɪz", "ˈɪz"},
    {"it", "ɪt", "ˈɪt"},
    {"it's", "ɪts", "ˈɪts"},
    {"don't", "dˈoʊnt"},
    {"I", "ˈaɪ"},
    {"you", "juː", "jˈuː"},
    {"we", "wiː", "wˈiː"},
    {"he", "hiː", "hˈiː"},
    {"she", "ʃiː", "ʃˈiː"},
    {"this", "ðɪs", "ðˈɪs"},
    {"that", "ðæt", "ðˈæt", "ðət"},
    {"have", "hæv", "hˈæv", "həv"},
    {"not", "nˈɑːt"},
    {"will", "wɪl", "wˈɪl", "wəl"},
    {"can", "kæn", "kˈæn", "kən"},
    {"there", "ðɛɹ", "ðˈɛɹ", "ðɚ", "", "", "ðˈɛɹ", "ðɚ"},
    {"well", "wˈɛl", "", "", "", "wˈɛl", "wɛl"},
    {"cat", "kˈæt"},
    {"dog", "dˈɑːɡ"},
    {"read", "ɹˈiːd"},
    {"Read", "ɹˈɛd"},
    {"reader", "ɹˈiːdɚ"},
    {"record", "ɹˈɛkɚd"},
    {"live", "lˈɪv"},
    {"use", "jˈuːz"},
    {"example", "ɛɡzˈæmpəl"},
    {"com", "kˈɑːm"},
    {"hello", "həlˈoʊ"},
    {"Donald", "dˈɑːnəld"},
    {"phone", "fˈoʊn"},
    {"known", "nˈoʊn"},
    {"fact", "fˈækt"},
    {"new", "nˈuː"},
    {"york", "jˈɔːɹk"},
    {"good", "ɡˈʊd"},
    {"morning", "mˈɔːɹnɪŋ"},
    {"course", "kˈɔːɹs"},
    {"as", "æz", "ˈæz", "əz"},
    {"nato", "nˈeɪtoʊ"},
    {"time", "tˈaɪm"},
    {"rain", "ɹˈeɪn"},
};

// Filling an explicit array keeps a list of one word, such as "nato", an array, where brace
// initialisation of a single value could be taken as the bare string.
nlohmann::json luxTtsFixtureStrings(std::initializer_list<const char*> words) {
    nlohmann::json list = nlohmann::json::array();
    for (const char* word : words) list.push_back(word);
    return list;
}

}  // namespace

// Rows are joined as they stand, without padding to eight columns, so a row may have as few as two
// fields. Empty fields inside a row still get their tab, which keeps later ones in their column:
// "well" has four tabs between its mid and pause forms.
std::string luxTtsFixtureLexiconText() {
    std::string text;
    for (const auto& row : kLuxTtsFixtureRows) {
        // Reset for each row, since the text itself is empty only before the first one.
        bool first = true;
        for (const std::string_view field : row) {
            if (!first) text += '\t';
            text += field;
            first = false;
        }
        text += '\n';
    }
    return text;
}

// Homographs repeat words of the lexicon with one form per part of speech. The plain row agrees
// with one of them: "read", "live" and "use" have the verb form there, "record" the noun form.
std::string luxTtsFixtureAuxJson() {
    nlohmann::json letters = nlohmann::json::object();
    const char* const names[26] = {"eɪ", "biː", "siː", "diː", "iː", "ɛf",     "dʒiː", "eɪtʃ", "aɪ",
                                   "dʒeɪ", "keɪ", "ɛl", "ɛm", "ɛn", "oʊ",     "piː",  "kjuː", "ɑːɹ",
                                   "ɛs", "tiː",  "juː", "viː", "dʌbəljuː", "ɛks", "waɪ", "ziː"};
    // The names must stay in alphabetical order, because the index alone ties them to a letter: 0
    // gives "a" and 25 gives "z".
    for (int i = 0; i < 26; ++i) letters[std::string(1, static_cast<char>('a' + i))] = names[i];

    // The JSON library turns a braced list into an object only if each element is a pair starting
    // with a string. One entry that breaks this shape would make its whole level an array. The
    // flag sets may also name words without a lexicon row, such as "because" or "scuba".
    nlohmann::json aux = {
        {"phrases",
         {{"new york", {{"mid", "nˌuː jˈɔːɹk"}, {"final", "nˌuː jˈɔːɹk"}, {"startcap", "nˈuː jˈɔːɹk"}}},
          {"of course", {{"mid", "əv kˈɔːɹs"}, {"vowel", "əv kˈɔːɹs"}, 
                         {"flags", luxTtsFixtureStrings({"$atend"})}}},
          {"as well as", {{"mid", "æz wˈɛl æz"}, {"r", "æz wˈɛl əz"}}}}},
        {"homographs",
         {{"read", {{"verb", "ɹˈiːd"}, {"past", "ɹˈɛd"}, {"noun", "ɹˈiːd"}}},
          {"record", {{"verb", "ɹᵻkˈɔːɹd"}, {"noun", "ɹˈɛkɚd"}}},
          {"live", {{"verb", "lˈɪv"}, {"noun", "lˈaɪv"}}},
          {"use", {{"verb", "jˈuːz"}, {"noun", "jˈuːs"}}}}},
        {"flag_sets",
         {{"verbf", luxTtsFixtureStrings({"will", "can", "to", "i", "you", "we"})},
          {"verbsf", luxTtsFixtureStrings({"he", "she", "it"})},
          {"nounf", luxTtsFixtureStrings({"the", "a", "an", "this", "that"})},
          {"pastf", luxTtsFixtureStrings({"have", "has", "had"})},
          {"verbextend", luxTtsFixtureStrings({"not", "also"})},
          {"pause", luxTtsFixtureStrings({"and", "but"})},
          {"brk", luxTtsFixtureStrings({"because", "so"})},
          {"allcaps", luxTtsFixtureStrings({"nato"})},
          {"abbrev", luxTtsFixtureStrings({"scuba"})}}},
        {"letters", letters},
    };
    // By default dump leaves non-ASCII characters as UTF-8, so the phonemes appear in the file as
    // written here, indented by two spaces.
    return aux.dump(2);
}

LuxTtsG2pFixtureFiles writeLuxTtsG2pFixture(const std::filesystem::path& folder) {
    // An existing folder is no error, so the fixture can be written to the same place again.
    std::filesystem::create_directories(folder);
    // The file names come from the constants of LuxTtsG2p, so they follow any change to its
    // resource names.
    LuxTtsG2pFixtureFiles files{
        folder / (std::string(LuxTtsG2p::lexiconResourceName) + "." + std::string(LuxTtsG2p::lexiconResourceExtension)),
        folder / (std::string(LuxTtsG2p::auxResourceName) + "." + std::string(LuxTtsG2p::auxResourceExtension)),
    };
    // Only the lexicon is compressed, as raw deflate, which has no zlib or gzip header.
    platform::writeFileAtomically(files.lexicon, platform::deflateRaw(luxTtsFixtureLexiconText()));
    platform::writeFileAtomically(files.aux, luxTtsFixtureAuxJson());
    return files;
}

LuxTtsG2p loadLuxTtsG2pFixture(const std::filesystem::path& folder) {
    const auto files = writeLuxTtsG2pFixture(folder);
    return LuxTtsG2p(files.lexicon, files.aux);
}

namespace {

// Takes the lexicon as readable text and compresses it here, so a test can pass any content,
// malformed rows included. The paths go straight to the constructor, so these names need not
// follow the resource constants.
LuxTtsG2p luxTtsLoadFromTexts(const std::filesystem::path& folder, std::string_view lexiconText,
                              std::string_view auxJson) {
    const auto lexicon = folder / "lexicon.tsv.zz";
    const auto aux = folder / "aux.json";
    testsupport::writeFile(lexicon, platform::deflateRaw(lexiconText));
    testsupport::writeFile(aux, auxJson);
    return LuxTtsG2p(lexicon, aux);
}

}  // namespace

// The files must be written before g2p_ can be built, and that needs the path of folder_. Members
// are initialised in the order of their declaration, not of this list, so folder_ has to be
// declared before g2p_.
LuxTtsLoadedG2p::LuxTtsLoadedG2p(std::string_view lexiconText, std::string_view auxJson)
    : g2p_(luxTtsLoadFromTexts(folder_.path(), lexiconText, auxJson)) {}

// Depends on the same member order, but loads the built-in fixture under the resource file names.
LuxTtsLoadedG2p::LuxTtsLoadedG2p() : g2p_(loadLuxTtsG2pFixture(folder_.path())) {}

}  // namespace coravox::luxttstest
