#pragma once

#include <filesystem>
#include <string>
#include <vector>

// MeCab dictionaries for tests. Debian's mecab-ipadic-utf8 ships a compiled dictionary whose
// feature fields are ipadic's; the Kokoro layout (field 1 pronunciation, field 2 kana) is made at
// test setup by compiling a small CSV with mecab-dict-index of mecab-utils and ipadic's definition
// files (character categories, unknown-word templates, connection matrix). Nothing is checked in.
namespace coravox::mecabtest {

// The installed compiled ipadic dictionary (UTF-8), the ipadic sources and the compiler.
inline const std::filesystem::path ipadicDictionaryFolder = "/var/lib/mecab/dic/ipadic-utf8";
inline const std::filesystem::path ipadicSourceFolder = "/usr/share/mecab/dic/ipadic";
inline const std::filesystem::path dictIndexTool = "/usr/lib/mecab/mecab-dict-index";
inline const std::filesystem::path mecabTool = "/usr/bin/mecab";

// One CSV row of a Kokoro-layout dictionary. The context ids must lie inside ipadic's matrix
// (0 to 1315); ipadic's ids of the kind of word suit best (e.g. 1285 for a common noun).
struct KokoroEntry {
    std::string surface;
    int leftID = 0;
    int rightID = 0;
    int cost = 0;
    std::string partOfSpeech;   // field 0, not read by the tokenizer
    std::string pronunciation;  // field 1 ("*" for none)
    std::string kana;           // field 2 ("*" for none)
};

// A handful of common words (nouns, particles, a verb) with ipadic's context ids.
const std::vector<KokoroEntry>& sampleKokoroEntries();

// Every word of ipadic's sources in the Kokoro layout: its pronunciation (ipadic's last field)
// as field 1 and its reading as field 2, "*" where ipadic has none. About 390,000 entries;
// compiling them takes a second or two. Throws std::runtime_error when the sources are missing.
std::vector<KokoroEntry> ipadicKokoroEntries();

// Compiles `entries` with ipadic's definition files into "sys.dic", "unk.dic", "char.bin" and
// "matrix.bin" in `folder` (created when missing). Throws std::runtime_error when the tools or
// the ipadic sources are missing or the compiler fails.
void compileKokoroDictionary(const std::vector<KokoroEntry>& entries, const std::filesystem::path& folder);

// The segmentation of `text` by the installed mecab analyser on the ipadic-utf8 dictionary
// (the surfaces of its words, in order). Throws std::runtime_error when mecab fails.
std::vector<std::string> mecabSurfaces(const std::string& text);

}  // namespace coravox::mecabtest
