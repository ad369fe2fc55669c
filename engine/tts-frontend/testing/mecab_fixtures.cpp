/*
 * Builds small or full MeCab dictionaries for tests and runs the installed analyser for
 * comparison. Entries come from a fixed sample or from ipadic's word lists, and go as a CSV,
 * beside converted definition files, to the external dictionary compiler. Text from ipadic's
 * source folder passes through the EUC-JP converter before use. The external tools run through the
 * shell, so paths are quoted and exit statuses become exceptions.
 */
#include "engine/tts-frontend/testing/mecab_fixtures.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include <iconv.h>
#include <unistd.h>

namespace coravox::mecabtest {

namespace {

// ipadic's sources are EUC-JP; the project CSV is UTF-8, and the compiler reads every input in one
// charset, so the definition files are converted before compiling.
std::string eucJpToUtf8(const std::string& input, const std::filesystem::path& source) {
    iconv_t converter = ::iconv_open("UTF-8", "EUC-JP");
    if (converter == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no EUC-JP converter");
    // A two-byte EUC-JP character usually takes three bytes in UTF-8, so twice the input leaves
    // room to spare, and the extra 16 keep the buffer non-empty for empty input.
    std::string output(input.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char* out = output.data();
    std::size_t outLeft = output.size();
    // iconv moves both pointers and lowers both counts as it goes. The converter is closed before
    // the result is checked, so it is released on failure too.
    const std::size_t done = ::iconv(converter, &in, &inLeft, &out, &outLeft);
    ::iconv_close(converter);
    if (done == static_cast<std::size_t>(-1)) throw std::runtime_error("cannot convert " + source.string());
    // outLeft is the unused tail: 10 input bytes give a buffer of 36, and if 21 remain, 15 were
    // written.
    output.resize(output.size() - outLeft);
    return output;
}

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void spill(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string shellQuoted(const std::filesystem::path& path) {
    std::string quoted = "'";
    for (char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

const std::vector<KokoroEntry>& sampleKokoroEntries() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<KokoroEntry> entries{
        {"猫", 1285, 1285, 5682, "名詞", "ネコ", "ネコ"},
        {"私", 1306, 1306, 3480, "名詞", "ワタシ", "ワタシ"},
        {"東京", 1293, 1293, 3003, "名詞", "トーキョー", "トウキョウ"},
        {"日本", 1294, 1294, 3490, "名詞", "ニッポン", "ニッポン"},
        {"は", 261, 261, 3865, "助詞", "ワ", "ハ"},
        {"を", 156, 156, 4183, "助詞", "ヲ", "ヲ"},
        {"が", 148, 148, 3866, "助詞", "ガ", "ガ"},
        {"です", 460, 460, 4063, "助動詞", "デス", "デス"},
        {"食べる", 619, 619, 7169, "動詞", "タベル", "タベル"},
    };
    return entries;
}

std::vector<KokoroEntry> ipadicKokoroEntries() {
    std::vector<std::filesystem::path> sources;
    for (const auto& file : std::filesystem::directory_iterator(ipadicSourceFolder)) {
        if (file.path().extension() == ".csv") sources.push_back(file.path());
    }
    if (sources.empty()) throw std::runtime_error("no word lists in " + ipadicSourceFolder.string());
    // Directory iteration has no specified order; sorting makes the order of the entries
    // repeatable.
    std::sort(sources.begin(), sources.end());
    std::vector<KokoroEntry> entries;
    // Slightly above the expected number of words, to avoid repeated regrowth of a large vector.
    entries.reserve(400000);
    for (const auto& source : sources) {
        const std::string text = eucJpToUtf8(slurp(source), source);
        // The line and field views point into text, which lives for one source file only, so what
        // is kept is copied into strings below.
        const std::string_view all(text);
        for (std::size_t at = 0; at < all.size();) {
            std::size_t end = all.find('\n', at);
            if (end == std::string_view::npos) end = all.size();
            const std::string_view line = all.substr(at, end - at);
            // After a last line without a newline this passes the end of the text, which ends the
            // loop.
            at = end + 1;
            // surface, left id, right id, cost, four part-of-speech fields, conjugation type and
            // form, base form, reading, pronunciation; ipadic quotes no field.
            std::array<std::string_view, 13> fields{};
            std::size_t count = 0;
            for (std::size_t from = 0; count < fields.size(); ++count) {
                const std::size_t comma = line.find(',', from);
                fields[count] = line.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
                if (comma == std::string_view::npos) {
                    // The break skips the loop's own increment, so the last field is counted here:
                    // "a,b,c" leaves count at 3.
                    ++count;
                    break;
                }
                from = comma + 1;
            }
            // Fields 0 to 4 are read without a fallback below, so shorter lines are skipped, blank
            // ones included, which count as a single empty field.
            if (count < 5) continue;
            const auto field = [&](std::size_t i) {
                return std::string(i < count && !fields[i].empty() ? fields[i] : std::string_view("*"));
            };
            const auto number = [&](std::size_t i) { return std::stoi(std::string(fields[i])); };
            // The order swaps ipadic's last two fields: pronunciation (12) comes before reading
            // (11), as in トーキョー before トウキョウ for 東京.
            entries.push_back({std::string(fields[0]), number(1), number(2), number(3), std::string(fields[4]),
                               field(12), field(11)});
        }
    }
    return entries;
}

void compileKokoroDictionary(const std::vector<KokoroEntry>& entries, const std::filesystem::path& folder) {
    if (!std::filesystem::exists(dictIndexTool)) throw std::runtime_error("missing " + dictIndexTool.string());
    std::filesystem::create_directories(folder);
    const std::filesystem::path sources = folder / "source";
    // Clears what an earlier failed run may have left, so that old files do not reach the
    // compiler.
    std::filesystem::remove_all(sources);
    std::filesystem::create_directories(sources);
    for (const char* name : {"char.def", "unk.def", "matrix.def", "left-id.def", "right-id.def", "pos-id.def",
                             "rewrite.def", "feature.def", "dicrc"}) {
        const std::filesystem::path from = ipadicSourceFolder / name;
        spill(sources / name, eucJpToUtf8(slurp(from), from));
    }
    std::string csv;
    for (const KokoroEntry& entry : entries) {
        // Fields are joined without quoting, so none may contain a comma. The first sample row
        // becomes 猫,1285,1285,5682,名詞,ネコ,ネコ; what follows the cost forms feature fields 0, 1 and
        // 2.
        csv += entry.surface + "," + std::to_string(entry.leftID) + "," + std::to_string(entry.rightID) + "," +
               std::to_string(entry.cost) + "," + entry.partOfSpeech + "," + entry.pronunciation + "," + entry.kana +
               "\n";
    }
    spill(sources / "words.csv", csv);
    // Kept outside the source folder; on failure its text becomes part of the exception message.
    const std::filesystem::path log = folder / "mecab-dict-index.log";
    const std::string command = shellQuoted(dictIndexTool) + " -d " + shellQuoted(sources) + " -o " +
                                shellQuoted(folder) + " -f UTF-8 -t UTF-8 >" + shellQuoted(log) + " 2>&1";
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("mecab-dict-index failed: " + slurp(log));
    }
    // Reached only on success, so a failed compilation leaves its sources and log behind to look
    // at.
    std::filesystem::remove_all(sources);
    std::filesystem::remove(log);
}

std::vector<std::string> mecabSurfaces(const std::string& text) {
    if (!std::filesystem::exists(mecabTool)) throw std::runtime_error("missing " + mecabTool.string());
    // mkstemp replaces the six X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char inputName[] = "/tmp/mecab-input-XXXXXX";
    const int fd = ::mkstemp(inputName);
    if (fd < 0) throw std::runtime_error("cannot make a temporary file");
    ::close(fd);
    const std::filesystem::path input = inputName;
    // The file already exists under its unique name; it is reopened by path here, and the added
    // newline ends the last line of input.
    spill(input, text + "\n");
    const std::string command =
        shellQuoted(mecabTool) + " -d " + shellQuoted(ipadicDictionaryFolder) + " " + shellQuoted(input);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        std::filesystem::remove(input);
        throw std::runtime_error("cannot run mecab");
    }
    std::string output;
    char buffer[4096];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
    // pclose waits for mecab to exit, so it comes after the output has been read to its end and
    // before the input file is removed.
    const int status = ::pclose(pipe);
    std::filesystem::remove(input);
    if (status != 0) throw std::runtime_error("mecab failed");
    std::vector<std::string> surfaces;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line == "EOS") continue;
        // A word is printed as its surface, a tab and its features, so the part before the tab is
        // the surface. A word spelled "EOS" in the text still counts, since its line carries more
        // than those letters.
        const auto tab = line.find('\t');
        if (tab != std::string::npos) surfaces.push_back(line.substr(0, tab));
    }
    return surfaces;
}

}  // namespace coravox::mecabtest
