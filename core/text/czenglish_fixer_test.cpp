#include "core/text/czenglish_fixer.h"

#include <gtest/gtest.h>

#include "core/text/regex_cache.h"
#include "core/text/word_borders.h"
#include "platform/regex/regex.h"
#include "platform/text/text.h"

namespace velmar {
namespace {

TEST(CzenglishFixer, Apply) {
    struct Row {
        const char* text;
        const char* fixed;
        int count;
    };
    const Row rows[] = {
        {"Dík, senk jů moc", "Dík, thank you moc", 1},
        {"Senk jů", "Thank you", 1},
        {"SENK JŮ", "Thank you", 1},
        {"sorry", "sorry", 0},
        {"Sorry", "Sorry", 1},
        // The longer variant runs first, so the fixed ‹sorry› is not fixed again.
        {"Sory", "Sorry", 1},
        {"ok", "OK", 1},
        {"Ok", "OK", 1},
        {"OK", "OK", 0},
        {"okej, jdeme", "OK, jdeme", 1},
        {"asap", "ASAP", 1},
        {"imejl", "email", 1},
        {"Imejl", "Email", 1},
        {"Ímejl", "Email", 1},
        {"pošli í mejl", "pošli email", 1},
        {"aj mín to vážně", "I mean to vážně", 1},
        {"nou vej", "no way", 1},
        {"nou problém, let mí nou", "no problem, let me know", 2},
        {"nou", "no", 1},
        {"Jes!", "Yes!", 1},
        {"mítink a dedlajn, pak fídbek", "meeting a deadline, pak feedback", 3},
        {"Dedlajna je zítra", "Deadline je zítra", 1},
        {"lets gou a let's go", "let's go a let's go", 1},
        {"to je kúlový", "to je kúlový", 0},
        {"kúl2", "kúl2", 0},
        {"senk  jů", "senk  jů", 0},
        {"(kúl)", "(cool)", 1},
        {"", "", 0},
    };
    const CzenglishFixer fixer;
    for (const Row& row : rows) {
        EXPECT_EQ(fixer.apply(row.text), (CzenglishFixer::Result{row.fixed, row.count})) << row.text;
    }
}

// Finds a spelling as a whole word in any letter case, as the fixer does (and
// from the same cache, since these expressions are slow to compile).
std::shared_ptr<const platform::Regex> wholeWord(const std::string& word) {
    return RegexCache::shared().regex(
        std::string(WordBorders::before) + platform::text::escapedRegexLiteral(word) + std::string(WordBorders::after),
        platform::RegexOptions::caseInsensitive);
}

TEST(CzenglishFixer, NoEntrySpoilsAnother) {
    const auto& entries = CzenglishFixer::entries();
    ASSERT_EQ(entries.size(), 41u);
    EXPECT_EQ(entries.front().english, "how are you");
    EXPECT_EQ(entries.back().english, "no");
    ASSERT_TRUE(wholeWord("nou")->found(std::string_view("nou vej")));  // the check sees what it must
    for (std::size_t earlier = 0; earlier < entries.size(); ++earlier) {
        for (const auto& spelling : entries[earlier].variants) {
            auto re = wholeWord(spelling);
            ASSERT_TRUE(re) << spelling;
            for (std::size_t later = earlier + 1; later < entries.size(); ++later) {
                // A spelling inside a later entry's phrase would break that phrase first.
                for (const auto& phrase : entries[later].variants) {
                    EXPECT_FALSE(re->found(std::string_view(phrase))) << phrase << " / " << spelling;
                }
            }
        }
        // A written phrase must not be rewritten again by a later entry.
        for (std::size_t later = earlier + 1; later < entries.size(); ++later) {
            for (const auto& spelling : entries[later].variants) {
                EXPECT_FALSE(wholeWord(spelling)->found(std::string_view(entries[earlier].english)))
                    << entries[earlier].english << " / " << spelling;
            }
        }
    }
}

}  // namespace
}  // namespace velmar
