// The text operations the tokenizer starts from (lower-casing, NFKC and NFC, grapheme clusters)
// checked against the Unicode Character Database's own conformance files.
#include <gtest/gtest.h>

#include <bzlib.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text/text.h"

namespace coravox {
namespace unicodeconformance {
namespace {

const std::string kUnicodeData = "/usr/share/unicode";

std::string utf8Of(char32_t c) { return platform::text::fromScalars(std::u32string(1, c)); }

// "0044 0307" as UTF-8.
std::string utf8OfHex(const std::string& field) {
    std::istringstream in(field);
    std::u32string scalars;
    std::string hex;
    while (in >> hex) scalars.push_back(static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
    return platform::text::fromScalars(scalars);
}

std::vector<std::string> fields(const std::string& line, char separator) {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, separator)) out.push_back(field);
    return out;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string> plainLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> bzip2Lines(const std::string& path) {
    std::vector<std::string> lines;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return lines;
    int status = BZ_OK;
    BZFILE* bz = BZ2_bzReadOpen(&status, file, 0, 0, nullptr, 0);
    std::string text;
    char buffer[65536];
    while (status == BZ_OK) {
        const int n = BZ2_bzRead(&status, bz, buffer, sizeof buffer);
        if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
    }
    const bool complete = status == BZ_STREAM_END;
    BZ2_bzReadClose(&status, bz);
    std::fclose(file);
    if (!complete) return {};
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(UnicodeConformance, GraphemeClustersBreakAsTheUnicodeTestSays) {
    const std::vector<std::string> lines = plainLines(kUnicodeData + "/auxiliary/GraphemeBreakTest.txt");
    ASSERT_FALSE(lines.empty()) << "unicode-data is not installed";
    std::size_t checked = 0;
    std::size_t stated = 0;  // the file's own "# Lines: N"
    for (const std::string& line : lines) {
        if (line.rfind("# Lines:", 0) == 0) stated = std::stoul(line.substr(8));
        const std::string test = trimmed(line.substr(0, line.find('#')));
        if (test.empty()) continue;
        // "÷ 0020 × 0308 ÷ 0020 ÷": a cluster ends at every "÷" after the first.
        std::vector<std::string> expected;
        std::string cluster;
        std::string text;
        std::istringstream in(test);
        for (std::string token; in >> token;) {
            if (token == "\u00F7") {
                if (!cluster.empty()) expected.push_back(cluster);
                cluster.clear();
            } else if (token != "\u00D7") {
                const std::string character = utf8OfHex(token);
                cluster += character;
                text += character;
            }
        }
        EXPECT_EQ(platform::text::graphemes(text), expected) << line;
        ++checked;
    }
    EXPECT_GT(checked, 500u);
    EXPECT_EQ(checked, stated);
}

TEST(UnicodeConformance, NormalisationFollowsTheUnicodeTest) {
    const std::vector<std::string> lines = bzip2Lines(kUnicodeData + "/NormalizationTest.txt.bz2");
    ASSERT_FALSE(lines.empty()) << "unicode-data is not installed or its NormalizationTest.txt.bz2 does not read";
    std::set<char32_t> listedInPartOne;
    bool partOne = false;
    std::size_t checked = 0;
    for (const std::string& line : lines) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '@') {
            partOne = line.rfind("@Part1", 0) == 0;
            continue;
        }
        const std::vector<std::string> columns = fields(line.substr(0, line.find('#')), ';');
        ASSERT_GE(columns.size(), 5u) << line;
        std::vector<std::string> c;
        for (std::size_t i = 0; i < 5; ++i) c.push_back(utf8OfHex(columns[i]));
        if (partOne) listedInPartOne.insert(platform::text::scalars(c[0]).front());
        // NFKC: c4 == toNFKC(c1) == … == toNFKC(c5); NFC: c2 == toNFC(c1..c3), c4 == toNFC(c4, c5).
        for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(platform::text::normalizedNFKC(c[i]), c[3]) << line;
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(platform::text::normalizedNFC(c[i]), c[1]) << line;
        for (std::size_t i = 3; i < 5; ++i) EXPECT_EQ(platform::text::normalizedNFC(c[i]), c[3]) << line;
        ++checked;
    }
    EXPECT_GT(checked, 10000u);
    ASSERT_GT(listedInPartOne.size(), 1000u);
    // Every other scalar value is its own normal form.
    std::size_t mismatches = 0;
    for (char32_t x = 1; x <= 0x10FFFF; ++x) {
        if ((x >= 0xD800 && x <= 0xDFFF) || listedInPartOne.contains(x)) continue;
        const std::string text = utf8Of(x);
        if (platform::text::normalizedNFKC(text) != text && ++mismatches <= 10) {
            ADD_FAILURE() << "NFKC changes U+" << std::hex << static_cast<unsigned>(x);
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

// The full lower-case mapping of one character: SpecialCasing's unconditional entry, else
// UnicodeData's simple mapping, else the character itself.
TEST(UnicodeConformance, LowerCasingFollowsTheCharacterDatabase) {
    const std::vector<std::string> data = plainLines(kUnicodeData + "/UnicodeData.txt");
    const std::vector<std::string> special = plainLines(kUnicodeData + "/SpecialCasing.txt");
    ASSERT_FALSE(data.empty()) << "unicode-data is not installed";
    ASSERT_FALSE(special.empty()) << "unicode-data is not installed";
    std::map<char32_t, std::string> lowered;
    for (const std::string& line : data) {
        const std::vector<std::string> columns = fields(line, ';');
        if (columns.size() < 14 || columns[1].find(", First>") != std::string::npos ||
            columns[1].find(", Last>") != std::string::npos) {
            continue;
        }
        const char32_t c = static_cast<char32_t>(std::stoul(columns[0], nullptr, 16));
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        lowered[c] = columns[13].empty() ? utf8Of(c) : utf8OfHex(columns[13]);
    }
    for (const std::string& line : special) {
        const std::string entry = trimmed(line.substr(0, line.find('#')));
        if (entry.empty()) continue;
        const std::vector<std::string> columns = fields(entry, ';');
        // A fifth field holds the conditions (final sigma, a language): those need context.
        if (columns.size() > 4 && !trimmed(columns[4]).empty()) continue;
        lowered[static_cast<char32_t>(std::stoul(columns[0], nullptr, 16))] = utf8OfHex(columns[1]);
    }
    ASSERT_GT(lowered.size(), 30000u);
    std::size_t mismatches = 0;
    for (const auto& [c, expected] : lowered) {
        if (platform::text::lowercased(utf8Of(c)) != expected && ++mismatches <= 10) {
            ADD_FAILURE() << "lower case of U+" << std::hex << static_cast<unsigned>(c);
        }
    }
    EXPECT_EQ(mismatches, 0u);
    // Context the single characters cannot show: a final sigma, and no Turkish dotless i.
    EXPECT_EQ(platform::text::lowercased("\u039F\u0394\u039F\u03A3"), "\u03BF\u03B4\u03BF\u03C2");
    EXPECT_EQ(platform::text::lowercased("I"), "i");
}

}  // namespace
}  // namespace unicodeconformance
}  // namespace coravox
