/*
 * Checks the leaderboard rules through tables of inputs and expected values, without a view or an
 * account. The saved-time table has cases on both sides of the steps from minutes to hours, from
 * hours to days and from four days to five. Texts are compared character by character, so a plain
 * space where the rules put a no-break space fails.
 */
#include "app/insights/leaderboard_rules.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmar::insights {
namespace {

using Content = LeaderboardContent;

// Only the rows vary from test to test; the other fields are fixed because leaderboardContent()
// reads nothing but neighbors.
LeaderboardResult withRows(std::optional<std::vector<LeaderboardRow>> rows) {
    return LeaderboardResult{true, 3, 120, std::move(rows)};
}

TEST(LeaderboardRulesTest, TheFirstRuleThatHoldsChoosesTheContent) {
    const LeaderboardRow row{1, true, "Jana", 100, 120, std::nullopt};
    const std::optional<LeaderboardResult> none;
    const std::optional<LeaderboardResult> ranked = withRows(std::vector<LeaderboardRow>{row});
    const std::optional<LeaderboardResult> noRows = withRows(std::vector<LeaderboardRow>{});
    const std::optional<LeaderboardResult> noNeighbors = withRows(std::nullopt);
    const std::optional<std::string> failed = "Síť je nedostupná.";
    struct Case {
        const char* what;
        // Bound to the optionals above, which must therefore be declared before the table and
        // outlive it.
        const std::optional<LeaderboardResult>& result;
        bool busy;
        std::optional<std::string> error;
        Content expected;
    };
    // The combinations pin the order of the rules: busy with an error and no result gives loading,
    // not error, and held rows win over both flags. The result with an empty list still carries a
    // rank, so a rank alone does not make the content ranked.
    const Case cases[] = {
        {"nothing yet", none, false, std::nullopt, Content::empty},
        {"the first load", none, true, std::nullopt, Content::loading},
        {"a reload after a failure shows the loading card again", none, true, failed, Content::loading},
        {"a failure with nothing held", none, false, failed, Content::error},
        {"rows", ranked, false, std::nullopt, Content::ranked},
        {"rows held through a reload", ranked, true, std::nullopt, Content::ranked},
        {"rows held after a failed reload", ranked, false, failed, Content::ranked},
        {"rows held while a reload after a failure runs", ranked, true, failed, Content::ranked},
        {"a rank with an empty list", noRows, false, std::nullopt, Content::empty},
        {"an empty list while reloading", noRows, true, std::nullopt, Content::empty},
        {"an empty list after a failed reload", noRows, false, failed, Content::empty},
        {"a result without neighbours", noNeighbors, false, std::nullopt, Content::empty},
    };
    for (const Case& c : cases) EXPECT_EQ(leaderboardContent(c.result, c.busy, c.error), c.expected) << c.what;

    EXPECT_EQ(contentName(Content::loading), "loading");
    EXPECT_EQ(contentName(Content::error), "error");
    EXPECT_EQ(contentName(Content::ranked), "ranked");
    EXPECT_EQ(contentName(Content::empty), "empty");
}

TEST(LeaderboardRulesTest, TheFirstThreePlacesHaveMedalColours) {
    EXPECT_EQ(medalColor(1), QColor::fromRgbF(0.83f, 0.68f, 0.21f));
    EXPECT_EQ(medalColor(2), QColor::fromRgbF(0.63f, 0.65f, 0.68f));
    EXPECT_EQ(medalColor(3), QColor::fromRgbF(0.72f, 0.45f, 0.20f));
    // 0 and 4 are the nearest values around the medal places, so neither the model's 0 for no rank
    // nor a fourth place may get a colour.
    for (const int rank : {0, 4, 5, 1204, -1}) EXPECT_EQ(medalColor(rank), std::nullopt) << rank;
}

// Ranks must not go through the Czech number format used for the word counts, which would put a
// no-break space into 1204.
TEST(LeaderboardRulesTest, ARankIsAHashAndUngroupedDigits) {
    EXPECT_EQ(rankText(1), "#1");
    EXPECT_EQ(rankText(4), "#4");
    EXPECT_EQ(rankText(1204), "#1204");
    EXPECT_EQ(rankText(1234567), "#1234567");
}

TEST(LeaderboardRulesTest, TheInitialIsTheLabelsFirstCharacterAsItStands) {
    struct Case {
        QString label;
        QString initial;
    };
    // A character outside the basic plane takes two UTF-16 units and the flag four, so taking the
    // first QChar would cut them apart. The byte strings are split before "arka" and "bc" because
    // a hex escape swallows all hex digits that follow it, and a and b are such digits.
    const Case cases[] = {
        {"Petr", "P"},
        {"jana", "j"},  // not turned to upper case
        {"J", "J"},
        {"", ""},
        {QString::fromUtf8("Šárka"), QString::fromUtf8("Š")},
        // A letter with a combining mark is one character.
        {QString::fromUtf8("S\xCC\x8C" "arka"), QString::fromUtf8("S\xCC\x8C")},
        // A character outside the basic plane, and a flag of two of them.
        {QString::fromUtf8("\xF0\x9D\x90\x80" "bc"), QString::fromUtf8("\xF0\x9D\x90\x80")},
        {QString::fromUtf8("\xF0\x9F\x87\xA8\xF0\x9F\x87\xBF" "Tým"), QString::fromUtf8("\xF0\x9F\x87\xA8\xF0\x9F\x87\xBF")},
        {" mezera", " "},
        {"<b>x</b>", "<"},
    };
    for (const Case& c : cases) EXPECT_EQ(avatarInitial(c.label), c.initial) << c.label.toStdString();
}

TEST(LeaderboardRulesTest, SavedTimeIsTypingAtFortyWordsAMinuteLessTheDictatingTime) {
    // The largest int64 word count checks the far end of the range: divided by 40 words a minute
    // and 1440 minutes a day it leaves about 1.6e14 days. The minutes before that, about 2.3e17,
    // still fit when the double is cast back to int64.
    struct Case {
        std::int64_t words;
        std::int64_t seconds;
        const char* text;
    };
    // 40 words a minute: m minutes are 40·m words.
    const Case cases[] = {
        {0, 0, "0 min"},
        {400, 600, "0 min"},       // dictating took as long as typing would
        {400, 6'000, "0 min"},     // longer: never negative
        {1'200, 0, "30 min"},      // exactly 30
        {1'220, 0, "31 min"},      // 30.5 rounds up
        {1'180, 0, "30 min"},      // 29.5 rounds away from zero too
        {1'219, 0, "30 min"},      // 30.475
        {59 * 40, 0, "59 min"},
        {60 * 40, 0, "1 h"},
        {119 * 40, 0, "1 h"},
        {120 * 40, 0, "2 h"},
        {2'879 * 40, 0, "47 h"},
        {2'880 * 40, 0, "2 dny"},
        {7'199 * 40, 0, "4 dny"},
        {7'200 * 40, 0, "5 dní"},
        {14'400 * 40, 0, "10 dní"},
        // The dictating time comes off: 70 minutes of typing less 11 minutes of dictating.
        {70 * 40, 11 * 60, "59 min"},
        {70 * 40, 10 * 60, "1 h"},
        // 59.5 minutes left round to 60.
        {70 * 40, 630, "1 h"},
        {std::numeric_limits<std::int64_t>::max(), 0, "160 127 986 750 950 dní"},
        {214'334LL * 1440 * 40, 0, "214 334 dní"},
    };
    // The count is grouped by thousands and bound to its unit by no-break spaces.
    for (const Case& c : cases)
        EXPECT_EQ(savedTimeText(c.words, c.seconds), QString::fromUtf8(c.text).replace(u' ', QChar(0x00A0)))
            << c.words << " words, " << c.seconds << " s";
}

TEST(LeaderboardRulesTest, DictatingAccountsTakeTheCzechFormOfTheirCount) {
    // 22 takes the form of five and more, not that of 2, because the form follows the whole count
    // and not its last digit; 0 takes that form too.
    const std::pair<std::int64_t, const char*> cases[] = {
        {1, "1 diktující účet"},     {0, "0 diktujících účtů"},  {2, "2 diktující účty"},
        {4, "4 diktující účty"},     {5, "5 diktujících účtů"},  {12, "12 diktujících účtů"},
        {22, "22 diktujících účtů"},
    };
    for (const auto& [count, text] : cases)
        EXPECT_EQ(dictatingAccountsText(count), QString::fromUtf8(text)) << count;
    // Grouped by the Czech format with a no-break space.
    EXPECT_EQ(dictatingAccountsText(1234).toUtf8(), QByteArray("1\xC2\xA0" "234 diktujících účtů"));
}

}  // namespace
}  // namespace velmar::insights
