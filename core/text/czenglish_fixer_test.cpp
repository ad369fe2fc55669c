#include "core/text/czenglish_fixer.h"

#include <algorithm>
#include <random>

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

// The fixer as its rules read: every spelling of every entry, in order, over
// the text the earlier ones left.
CzenglishFixer::Result referenceApply(std::string_view input) {
    namespace t = platform::text;
    if (input.empty()) return {};
    int count = 0;
    std::u16string current = platform::toUtf16(input);
    for (const auto& entry : CzenglishFixer::entries()) {
        std::vector<std::string> variants = entry.variants;
        std::stable_sort(variants.begin(), variants.end(),
                         [](const std::string& a, const std::string& b) { return t::graphemeCount(a) > t::graphemeCount(b); });
        const std::u16string english = platform::toUtf16(entry.english);
        for (const auto& variant : variants) {
            const auto matches = wholeWord(variant)->matches(std::u16string_view(current));
            for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
                const platform::Utf16Range range = it->range();
                const std::u16string matched(platform::slice(current, range));
                if (matched == english) continue;
                const std::string first = t::firstGrapheme(platform::toUtf8(matched));
                const std::string replacement =
                    t::isLetter(first) && t::isUppercase(first) ? t::capitalizedFirst(entry.english) : entry.english;
                current.replace(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length),
                                platform::toUtf16(replacement));
                ++count;
            }
        }
    }
    return {platform::toUtf8(current), count};
}

// Spellings, their phrases and Czech words in every letter case, next to each
// other, overlapping (‹ju nou vej›) and beside characters whose case folding
// is not their lower case.
TEST(CzenglishFixer, AgreesWithTheRulesOnRandomTexts) {
    std::mt19937 random(41);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    std::vector<std::string> pieces{"dík", "moc", "je", "to", "kúlový", "vej", "nou", "ju", "okejový", "2", "Straße",
                                    "İstanbul", "ΣΟΦΊΑ", "ſorry", "\u212Aúl", "ǅ", "senk"};
    for (const auto& entry : CzenglishFixer::entries()) {
        pieces.push_back(entry.english);
        pieces.insert(pieces.end(), entry.variants.begin(), entry.variants.end());
    }
    const char* separators[] = {" ", " ", " ", ", ", "  ", "", "-", "\n", ". "};
    for (int round = 0; round < 600; ++round) {
        std::string text;
        for (std::size_t k = 1 + pick(8); k > 0; --k) {
            std::string piece = pieces[pick(pieces.size())];
            switch (pick(4)) {
                case 0: piece = platform::text::uppercased(piece); break;
                case 1: piece = platform::text::capitalizedFirst(piece); break;
                default: break;
            }
            text += (text.empty() ? "" : separators[pick(std::size(separators))]) + piece;
        }
        ASSERT_EQ(CzenglishFixer().apply(text), referenceApply(text)) << text;
    }
}

}  // namespace
}  // namespace velmar
