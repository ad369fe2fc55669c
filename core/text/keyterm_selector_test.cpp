/*
 * Checks the score part by part against sums worked out by hand, then the selection built on it:
 * order, filtering, byte budget, limit and NaN handling. The entries start from one helper whose
 * defaults score 1030 for a user's entry and 30 for a pack entry, and each test changes only the
 * fields it is about. The expected orders follow from those two figures plus the weights in the
 * header, so a changed weight shows up here.
 */
#include "core/text/keyterm_selector.h"

#include <chrono>
#include <cmath>

#include <gtest/gtest.h>

#include "platform/json/json_date.h"

namespace velmar {
namespace {

using Source = DictionaryEntry::Source;
using namespace std::chrono_literals;

// A fixed moment, so that the recency part comes out the same on every run.
const KeytermSelector::Date kNow = std::chrono::system_clock::time_point(1'700'000'000s);

// The confidence of 1.0 gives 30 and a source other than globalCzech adds 1000. Counters, priority
// and last use add nothing until a test sets them.
DictionaryEntry entry(std::string canonical, Source source = Source::manual, std::string category = "personal") {
    return DictionaryEntry(platform::Uuid::random(), std::move(canonical), {}, std::move(category), source, 0, 0, 1.0,
                           0, std::nullopt, true);
}

TEST(KeytermSelector, ScoreParts) {
    const KeytermSelector selector;
    struct Case {
        const char* name;
        DictionaryEntry entry;
        const char* surrounding;
        const char* application;
        double expected;
    };
    // Takes the entry by value and returns the changed copy, which lets a row adjust fields inside
    // the table's initializer.
    auto with = [](DictionaryEntry e, auto change) {
        change(e);
        return e;
    };
    // Each expected value is the base plus the part under test. "GitHub" found in the text gives
    // 1000 + 30 + 80 = 1110, a matching category on a pack entry gives 30 + 30 = 60, and a
    // priority of 1e6 is cut to 100, giving 1130.
    const Case cases[] = {
        {"own entry", entry("Novák"), "", "general", 1030},
        {"pack entry", entry("Novák", Source::globalCzech), "", "general", 30},
        {"learned counts as own", entry("Novák", Source::learned), "", "general", 1030},
        {"used 3 times a week ago",
         with(entry("Novák"), [](auto& e) { e.frequency = 3, e.lastUsedAt = kNow - 604800s; }), "", "general",
         1030 + 8 * std::log(4.0) + 20 * std::exp(-1.0)},
        {"used just now", with(entry("Novák"), [](auto& e) { e.lastUsedAt = kNow; }), "", "general", 1050},
        {"last use in the future", with(entry("Novák"), [](auto& e) { e.lastUsedAt = kNow + 3600s; }), "", "general",
         1050},
        // Far from now, the clock's own difference would overflow.
        {"last use at the clock's start",
         with(entry("Novák"), [](auto& e) { e.lastUsedAt = KeytermSelector::Date::min(); }), "", "general", 1030},
        {"last use at the clock's end",
         with(entry("Novák"), [](auto& e) { e.lastUsedAt = KeytermSelector::Date::max(); }), "", "general", 1050},
        {"stored last use far in the past",
         with(entry("Novák"), [](auto& e) { e.lastUsedAt = platform::dateFromSecondsSinceReferenceDate(-1e300); }),
         "", "general", 1030},
        {"stored last use far in the future",
         with(entry("Novák"), [](auto& e) { e.lastUsedAt = platform::dateFromSecondsSinceReferenceDate(1e300); }),
         "", "general", 1050},
        {"negative counters count as 0",
         with(entry("Novák"), [](auto& e) { e.frequency = -5, e.correctionCount = -1; }), "", "general", 1030},
        {"corrections", with(entry("Novák"), [](auto& e) { e.correctionCount = 2; }), "", "general",
         1030 + 20 * std::log(3.0)},
        {"confidence", with(entry("Novák"), [](auto& e) { e.confidence = 0.5; }), "", "general", 1015},
        {"category equals application", entry("Xcode", Source::globalCzech, "development"), "", "development", 60},
        {"category differs in case", entry("Xcode", Source::globalCzech, "Development"), "", "development", 30},
        {"in surrounding text", entry("GitHub"), "Otevři github.", "general", 1110},
        {"surrounding text ignores case but not diacritics", entry("Plzeň"), "jedu do plzen", "general", 1030},
        {"part of a word is not in the text", entry("Git"), "GitHub", "general", 1030},
        {"priority", with(entry("Novák", Source::globalCzech), [](auto& e) { e.priority = 55; }), "", "general", 85},
        {"priority above the limit", with(entry("Novák"), [](auto& e) { e.priority = 1e6; }), "", "general", 1130},
        {"priority below the limit", with(entry("Novák"), [](auto& e) { e.priority = -1e6; }), "", "general", 930},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(selector.score(c.entry, c.surrounding, c.application, kNow), c.expected, 1e-9) << c.name;
    }
    // The week-old use adds about 11.09 + 7.36.
    EXPECT_NEAR(8 * std::log(4.0), 11.09, 0.005);
    EXPECT_NEAR(20 * std::exp(-1.0), 7.36, 0.005);
}

TEST(KeytermSelector, RanksByScoreThenCanonicalForm) {
    const KeytermSelector selector;
    std::vector<DictionaryEntry> entries = {
        entry("Beta", Source::globalCzech),
        entry("Alfa", Source::globalCzech),
        entry("Gama"),
        entry("Delta", Source::globalCzech, "email"),
    };
    // Gama scores 1030 and Delta 30 + 30 = 60 through its category. Alfa and Beta tie at 30, so
    // their names decide, against the order in which they were listed.
    EXPECT_EQ(selector.select(entries, "", "email", kNow, 40),
              (std::vector<std::string>{"Gama", "Delta", "Alfa", "Beta"}));
}

TEST(KeytermSelector, SkipsUnusableAndDuplicateTerms) {
    const KeytermSelector selector;
    std::vector<DictionaryEntry> entries = {
        entry("GitHub"),
        entry("github"),          // same term in another case: only the first in rank
        entry("  Slack \n"),      // sent trimmed
        entry(std::string(81, 'x')),
        entry(std::string(80, 'y')),
        entry("a<b"),
        entry("a>b"),
        entry("řádek\r\ndruhý"),  // CR LF is one character, and excluded
        entry("řádek\ndruhý"),    // a lone line feed is not
        entry(""),
        entry("Vypnuto"),
    };
    // Both edits reach entries by position: the disabled one has to stay last in the list and
    // "github" second.
    entries.back().enabled = false;
    entries[1].priority = -1;  // ranks "github" after "GitHub"
    // Ties at 1030 are broken on the canonical form before trimming, so the leading spaces put
    // "Slack" ahead of "GitHub". The term with "ř" comes last because its first UTF-8 byte is
    // above any ASCII letter.
    EXPECT_EQ(selector.select(entries, "", "general", kNow, 40),
              (std::vector<std::string>{"Slack", "GitHub", std::string(80, 'y'), "řádek\ndruhý"}));
}

TEST(KeytermSelector, ByteBudgetSkipsTermsThatDoNotFit) {
    const KeytermSelector selector;
    std::vector<DictionaryEntry> entries;
    for (char c : std::string("abcdef")) entries.push_back(entry(std::string(80, c)));
    entries.push_back(entry(std::string(50, 'g')));
    entries.push_back(entry(std::string(1, 'h')));  // budget already used up
    // Falling priorities from 0 to -7 fix the rank to the order of insertion.
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i].priority = -static_cast<double>(i);
    const auto terms = selector.select(entries, "", "general", kNow, 40);
    // Stops the test here on a wrong size, since the lines below index up to terms[5].
    ASSERT_EQ(terms.size(), 6u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(terms[i], std::string(80, static_cast<char>('a' + i)));
    // Five terms take 400 bytes, "f" would make 480 and is passed over, and "g" fills the budget
    // to exactly 450, which leaves no room for the single byte of "h".
    EXPECT_EQ(terms[5], std::string(50, 'g'));

    // Terms count by their UTF-8 bytes.
    std::vector<DictionaryEntry> wide;
    for (int i = 0; i < 3; ++i) {
        std::string term;
        // With the digit added below, a term has 76 characters, under the limit of 80, so only the
        // byte budget can reject it.
        for (int k = 0; k < 75; ++k) term += "€";  // 3 bytes each
        wide.push_back(entry(term + std::to_string(i)));
    }
    // Each term is 226 bytes: the first fits, the second would make 452.
    EXPECT_EQ(selector.select(wide, "", "general", kNow, 40).size(), 1u);
}

TEST(KeytermSelector, Limit) {
    const KeytermSelector selector;
    std::vector<DictionaryEntry> entries;
    // Starting at 100 keeps all numbers three digits long, so text order equals number order among
    // equal scores. Forty terms of 4 bytes take 160 bytes, so the limit ends the selection and not
    // the budget.
    for (int i = 0; i < 60; ++i) entries.push_back(entry("t" + std::to_string(100 + i)));
    EXPECT_EQ(selector.select(entries, "", "general", kNow, 40).size(), 40u);
    EXPECT_EQ(selector.select(entries, "", "general", kNow, 3),
              (std::vector<std::string>{"t100", "t101", "t102"}));
    EXPECT_EQ(selector.select(entries, "", "general", kNow, 0), (std::vector<std::string>{"t100"}));
    EXPECT_EQ(selector.select(entries, "", "general", kNow, -4), (std::vector<std::string>{"t100"}));
    EXPECT_TRUE(selector.select({}, "", "general", kNow, 40).empty());
}

TEST(KeytermSelector, UserEntriesOutrankThePackAndContextLifts) {
    const KeytermSelector selector;
    std::vector<DictionaryEntry> entries = {
        entry("Kubernetes", Source::globalCzech, "development"),
        entry("Figma", Source::globalCzech, "design"),
        entry("Novák", Source::manual),
    };
    // Kubernetes now has 30 + 90 = 120 against 30 + 80 = 110 for Figma, so the mention in the text
    // is not enough yet.
    entries[0].priority = 90;
    // Figma in the surrounding text (+80) overtakes the higher-priority term.
    EXPECT_EQ(selector.select(entries, "Pošli mi návrh z Figma, prosím.", "general", kNow, 40),
              (std::vector<std::string>{"Novák", "Kubernetes", "Figma"}));
    // At 30 + 10 = 40 Kubernetes falls behind Figma's 110, while Novák stays ahead of both with
    // 1030.
    entries[0].priority = 10;
    EXPECT_EQ(selector.select(entries, "Pošli mi návrh z Figma, prosím.", "general", kNow, 40),
              (std::vector<std::string>{"Novák", "Figma", "Kubernetes"}));
    // Without the text Figma is back at 30, and the category match lifts Kubernetes to 30 + 10 +
    // 30 = 70.
    EXPECT_EQ(selector.select(entries, "", "development", kNow, 40),
              (std::vector<std::string>{"Novák", "Kubernetes", "Figma"}));
}

TEST(KeytermSelector, NanScoresRankLast) {
    const KeytermSelector selector;
    std::vector<DictionaryEntry> entries = {entry("Nan", Source::manual), entry("Pack", Source::globalCzech)};
    // Without the NaN this manual entry would lead with 1030 against 30. The NaN passes through
    // the priority limits into the sum, which moves the entry to the end but does not drop it.
    entries[0].priority = std::nan("");
    EXPECT_EQ(selector.select(entries, "", "general", kNow, 40), (std::vector<std::string>{"Pack", "Nan"}));
}

}  // namespace
}  // namespace velmar
