/*
 * Checks the stored fold table against one computed afresh from the full folding, then pins a few
 * folds by hand. The second test matters because the first would still pass if the folding and the
 * stored data changed together.
 */
#include "core/text/correction_keys.h"

#include <gtest/gtest.h>

namespace velmar::correction_detail {
namespace {

// The stored table stands in for the full folding at start-up, so it must
// say exactly what the folding says, scalar by scalar.
TEST(FoldTable, StoredTableEqualsTheFullFolding) {
    const FoldTable& stored = FoldTable::shared();
    const FoldTable computed = FoldTable::computed();
    for (char32_t c = 0; c < FoldTable::kLatinEnd; ++c) {
        ASSERT_EQ(stored[c], computed[c]) << std::hex << uint32_t{c};
        ASSERT_EQ(stored.separatesWords(c), computed.separatesWords(c)) << std::hex << uint32_t{c};
    }
    // The scalars between the two ranges are skipped, since separatesWords has no cell for them.
    for (char32_t c = FoldTable::kPunctuationStart; c < FoldTable::kPunctuationEnd; ++c) {
        ASSERT_EQ(stored[c], computed[c]) << std::hex << uint32_t{c};
        ASSERT_EQ(stored.separatesWords(c), computed.separatesWords(c)) << std::hex << uint32_t{c};
    }
    EXPECT_TRUE(stored == computed);
}

TEST(FoldTable, FoldsCzechLettersToTheirSmallBaseLetters) {
    const FoldTable& table = FoldTable::shared();
    struct Case {
        char32_t scalar;
        char32_t folded;
    };
    const Case cases[] = {{U'Á', U'a'}, {U'č', U'c'}, {U'Ď', U'd'}, {U'ě', U'e'}, {U'Ň', U'n'}, {U'ř', U'r'},
                          {U'Š', U's'}, {U'ť', U't'}, {U'Ů', U'u'}, {U'ý', U'y'}, {U'Ž', U'z'}, {U'G', U'g'},
                          {U'7', U'7'}, {U',', U','}, {U' ', kDropped}, {U'-', kDropped}, {U'\u2011', kDropped}};
    // EXPECT rather than ASSERT, so one run reports every wrong fold.
    for (const Case& c : cases) EXPECT_EQ(table[c.scalar], c.folded) << std::hex << uint32_t{c.scalar};
    EXPECT_FALSE(table.separatesWords(U'ř'));
    EXPECT_TRUE(table.separatesWords(U' '));
    // Only the fold is asked for here: separatesWords would index cell 0x182 of an array of 0x50.
    EXPECT_EQ(table[0x2192], kNoShortcut);  // beyond the table
}

}  // namespace
}  // namespace velmar::correction_detail
