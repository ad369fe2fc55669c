// The rescorer's text routines checked against the Unicode Character Database's own files:
// character boundaries (grapheme clusters), canonical equivalence and the general categories.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/vocabulary/rescorer/rescorer_text.h"
#include "platform/text/text.h"
#include "tests/support/unicode_data_files.h"

namespace coravox {
namespace rescorer_unicode_test {

using testsupport::splitFields;
using testsupport::unicodeDataLines;
using testsupport::utf8OfHex;

// Byte slices cut only where the break test puts a cluster boundary.
TEST(RescorerUnicodeTest, SlicesFollowTheGraphemeBreakTest) {
    const std::vector<std::string> lines = unicodeDataLines("auxiliary/GraphemeBreakTest.txt");
    ASSERT_FALSE(lines.empty()) << "unicode-data is not installed";
    std::size_t checked = 0;
    std::size_t counted = 0;  // lines whose text lower-casing leaves alone
    for (const std::string& line : lines) {
        const std::string test = line.substr(0, line.find('#'));
        std::istringstream in(test);
        std::string text;
        std::vector<std::pair<std::int64_t, bool>> offsets;  // after each scalar: a boundary?
        std::vector<std::string> clusters(1);
        for (std::string token; in >> token;) {
            if (token == "\u00F7" || token == "\u00D7") {
                if (!text.empty()) offsets.emplace_back(static_cast<std::int64_t>(text.size()), token == "\u00F7");
                if (token == "\u00F7" && !clusters.back().empty()) clusters.emplace_back();
            } else {
                const std::string scalar = utf8OfHex(token);
                text += scalar;
                clusters.back() += scalar;
            }
        }
        if (text.empty()) continue;
        clusters.pop_back();
        const auto size = static_cast<std::int64_t>(text.size());
        for (const auto& [offset, boundary] : offsets) {
            EXPECT_EQ(utf8Slice(text, {0, offset}).has_value(), boundary) << line << " at " << offset;
            EXPECT_EQ(utf8Slice(text, {offset, size}).has_value(), boundary) << line << " at " << offset;
        }
        // One character each: the similarity of a text to its first cluster alone.
        const float similarity = levenshteinSimilarity(clusters.front(), text);
        const float expected = 1.0f - static_cast<float>(clusters.size() - 1) / static_cast<float>(clusters.size());
        if (platform::text::lowercased(text) == text) {
            EXPECT_FLOAT_EQ(similarity, expected) << line;
            ++counted;
        }
        ++checked;
    }
    EXPECT_GT(checked, 500u);
    EXPECT_GT(counted, 400u);
}

// Canonically equivalent texts are the same characters to the similarity.
TEST(RescorerUnicodeTest, CanonicallyEquivalentTextsAreFullySimilar) {
    const std::vector<std::string> lines = unicodeDataLines("NormalizationTest.txt.bz2");
    ASSERT_FALSE(lines.empty()) << "unicode-data is not installed or its NormalizationTest.txt.bz2 does not read";
    std::size_t checked = 0;
    for (const std::string& line : lines) {
        if (line.empty() || line[0] == '#' || line[0] == '@') continue;
        const std::vector<std::string> columns = splitFields(line.substr(0, line.find('#')), ';');
        ASSERT_GE(columns.size(), 5u) << line;
        std::vector<std::string> c;
        for (std::size_t i = 0; i < 5; ++i) c.push_back(utf8OfHex(columns[i]));
        // c1, c2 and c3 are canonically equivalent, and so are c4 and c5.
        EXPECT_EQ(levenshteinSimilarity(c[0], c[2]), 1.0f) << line;
        EXPECT_EQ(levenshteinSimilarity(c[1], c[2]), 1.0f) << line;
        EXPECT_EQ(levenshteinSimilarity(c[3], c[4]), 1.0f) << line;
        ++checked;
    }
    EXPECT_GT(checked, 10000u);
}

// Normalisation keeps exactly the letters, marks and numbers (and ' and -) of the database.
TEST(RescorerUnicodeTest, NormalisationKeepsTheAlphanumericCategories) {
    const std::vector<std::string> data = unicodeDataLines("UnicodeData.txt");
    ASSERT_FALSE(data.empty()) << "unicode-data is not installed";
    std::size_t kept = 0;
    std::size_t dropped = 0;
    std::size_t mismatches = 0;
    for (const std::string& line : data) {
        const std::vector<std::string> columns = splitFields(line, ';');
        if (columns.size() < 3 || columns[1].find(", Last>") != std::string::npos) continue;
        const char32_t c = static_cast<char32_t>(std::stoul(columns[0], nullptr, 16));
        if ((c >= 0xD800 && c <= 0xDFFF) || c == U'\t' || c == U'\n' || c == U' ') continue;
        const std::string character = platform::text::fromScalars(std::u32string(1, c));
        // Only characters that lower-casing leaves alone, so the category is the character's own.
        if (platform::text::lowercased(character) != character) continue;
        const char major = columns[2].empty() ? '?' : columns[2][0];
        const bool alphanumeric = major == 'L' || major == 'M' || major == 'N' || c == U'\'' || c == U'-';
        const std::string normalized = normalizeForMatching("x" + character + "y");
        const std::string expected = alphanumeric ? "x" + character + "y" : "xy";
        (alphanumeric ? kept : dropped) += 1;
        if (normalized != expected && ++mismatches <= 10) {
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c) << " (" << columns[2] << ")";
        }
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_GT(kept, 20000u);
    EXPECT_GT(dropped, 5000u);
}

}  // namespace rescorer_unicode_test
}  // namespace coravox
