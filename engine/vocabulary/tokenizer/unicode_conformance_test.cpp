// The text operations the tokenizer starts from (lower-casing, NFKC and NFC, grapheme clusters)
// checked against the Unicode Character Database's own conformance files.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "tests/support/unicode_data_files.h"

namespace coravox {
namespace unicodeconformance {
namespace {

using testsupport::splitFields;
using testsupport::unicodeDataLines;
using testsupport::utf8OfHex;

std::string utf8Of(char32_t c) { return platform::text::fromScalars(std::u32string(1, c)); }

// Strips spaces and tabs only. Blank text returns early because substr would throw on a start of
// npos. For " \t0020 " the first kept index is 2 and the last 5, so four characters remain.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

TEST(UnicodeConformance, GraphemeClustersBreakAsTheUnicodeTestSays) {
    const std::vector<std::string> lines = unicodeDataLines("auxiliary/GraphemeBreakTest.txt");
    ASSERT_FALSE(lines.empty()) << "unicode-data is not installed";
    std::size_t checked = 0;
    std::size_t stated = 0;  // the file's own "# Lines: N"
    for (const std::string& line : lines) {
        // The prefix is 8 characters long, and stoul skips the space before the number. The count
        // stands in a comment line, so it must be read before comments are cut off.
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
                // The opening "÷" finds the cluster empty and adds nothing. A "×" is passed over,
                // so the next code point extends the current cluster: the line above yields two
                // clusters, U+0020 U+0308 and U+0020. The last one is stored only because each
                // test line ends with "÷".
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
    // Agreement with the file's own count shows that no test line was skipped or lost. Without
    // that header line, stated stays 0 and this fails.
    EXPECT_EQ(checked, stated);
}

TEST(UnicodeConformance, NormalisationFollowsTheUnicodeTest) {
    const std::vector<std::string> lines = unicodeDataLines("NormalizationTest.txt.bz2");
    ASSERT_FALSE(lines.empty()) << "unicode-data is not installed or its NormalizationTest.txt.bz2 does not read";
    std::set<char32_t> listedInPartOne;
    bool partOne = false;
    std::size_t checked = 0;
    for (const std::string& line : lines) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '@') {
            // Any other section header clears the flag, so only the characters of part one are
            // collected.
            partOne = line.rfind("@Part1", 0) == 0;
            continue;
        }
        const std::vector<std::string> columns = splitFields(line.substr(0, line.find('#')), ';');
        // Stops before the loop below reads five columns from a malformed line.
        ASSERT_GE(columns.size(), 5u) << line;
        std::vector<std::string> c;
        for (std::size_t i = 0; i < 5; ++i) c.push_back(utf8OfHex(columns[i]));
        // In part one the source column is a single character, so the first scalar is all of it.
        if (partOne) listedInPartOne.insert(platform::text::scalars(c[0]).front());
        // NFKC: c4 == toNFKC(c1) == … == toNFKC(c5); NFC: c2 == toNFC(c1..c3), c4 == toNFC(c4, c5).
        for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(platform::text::normalizedNFKC(c[i]), c[3]) << line;
        // The array counts from zero: c[1] is the file's c2 and c[3] its c4.
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(platform::text::normalizedNFC(c[i]), c[1]) << line;
        for (std::size_t i = 3; i < 5; ++i) EXPECT_EQ(platform::text::normalizedNFC(c[i]), c[3]) << line;
        ++checked;
    }
    EXPECT_GT(checked, 10000u);
    // With too few characters collected, the sweep below would report characters that legitimately
    // change.
    ASSERT_GT(listedInPartOne.size(), 1000u);
    // Every other scalar value is its own normal form.
    std::size_t mismatches = 0;
    // Surrogates are left out because they are not scalar values and have no UTF-8 form. Testing
    // NFKC is enough here, as text that NFKC leaves alone is already in NFC too.
    for (char32_t x = 1; x <= 0x10FFFF; ++x) {
        if ((x >= 0xD800 && x <= 0xDFFF) || listedInPartOne.contains(x)) continue;
        const std::string text = utf8Of(x);
        // The && makes the counter grow only on a real mismatch. All of them are counted, but just
        // the first ten are printed, which keeps a broad failure readable.
        if (platform::text::normalizedNFKC(text) != text && ++mismatches <= 10) {
            ADD_FAILURE() << "NFKC changes U+" << std::hex << static_cast<unsigned>(x);
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

// The full lower-case mapping of one character: SpecialCasing's unconditional entry, else
// UnicodeData's simple mapping, else the character itself.
TEST(UnicodeConformance, LowerCasingFollowsTheCharacterDatabase) {
    const std::vector<std::string> data = unicodeDataLines("UnicodeData.txt");
    const std::vector<std::string> special = unicodeDataLines("SpecialCasing.txt");
    ASSERT_FALSE(data.empty()) << "unicode-data is not installed";
    ASSERT_FALSE(special.empty()) << "unicode-data is not installed";
    std::map<char32_t, std::string> lowered;
    for (const std::string& line : data) {
        const std::vector<std::string> columns = splitFields(line, ';');
        // Rows named First and Last mark the ends of a range rather than describe a character by
        // themselves, so they are skipped. The size check protects the read of column 13, the
        // simple lower-case mapping.
        if (columns.size() < 14 || columns[1].find(", First>") != std::string::npos ||
            columns[1].find(", Last>") != std::string::npos) {
            continue;
        }
        const char32_t c = static_cast<char32_t>(std::stoul(columns[0], nullptr, 16));
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        // For U+0041 the column holds 0061, giving "a"; a character with an empty column maps to
        // itself.
        lowered[c] = columns[13].empty() ? utf8Of(c) : utf8OfHex(columns[13]);
    }
    // Must run after the loop above, because its entries replace the simple mappings. U+0130 maps
    // to plain "i" there and to "i" with a combining dot above (0069 0307) here.
    for (const std::string& line : special) {
        const std::string entry = trimmed(line.substr(0, line.find('#')));
        if (entry.empty()) continue;
        const std::vector<std::string> columns = splitFields(entry, ';');
        // A fifth field holds the conditions (final sigma, a language): those need context.
        if (columns.size() > 4 && !trimmed(columns[4]).empty()) continue;
        lowered[static_cast<char32_t>(std::stoul(columns[0], nullptr, 16))] = utf8OfHex(columns[1]);
    }
    // Guards against a short or misread file, with which the comparison below would pass while
    // checking little.
    ASSERT_GT(lowered.size(), 30000u);
    std::size_t mismatches = 0;
    for (const auto& [c, expected] : lowered) {
        // Each character is lowered on its own, so rules that look at neighbouring letters do not
        // come into play.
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
