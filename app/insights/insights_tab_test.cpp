/*
 * Checks the insights tabs' order, raw names, titles and QML files against a table written out by
 * hand, and that reading a raw name back is exact.
 */
#include "app/insights/insights_tab.h"

#include <gtest/gtest.h>

namespace velmar::insights {
namespace {

TEST(InsightsTabTest, EachTabInThePickersOrderWithItsNameTitleAndView) {
    struct Case {
        InsightsTab tab;
        const char* raw;
        const char* title;
        const char* file;
    };
    const Case cases[] = {
        {InsightsTab::dictation, "dictation", "Analýza", "DictationInsights.qml"},
        {InsightsTab::overview, "overview", "Produktivita", "WeeklyReceiptInsights.qml"},
        {InsightsTab::leaderboard, "leaderboard", "Leaderboard", "LeaderboardInsights.qml"},
    };
    // The sizes must match before the loop, which reads cases by the index of kInsightsTabs; a tab
    // without a row here stops the test.
    ASSERT_EQ(kInsightsTabs.size(), std::size(cases));
    for (std::size_t i = 0; i < kInsightsTabs.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(kInsightsTabs[i], c.tab);
        EXPECT_EQ(rawValue(c.tab), c.raw);
        EXPECT_EQ(segmentTitle(c.tab), c.title);
        EXPECT_EQ(tabViewFile(c.tab), c.file);
        EXPECT_EQ(insightsTabFromRaw(c.raw), c.tab);
    }
}

TEST(InsightsTabTest, OnlyTheExactNamesNameATab) {
    // Case, a trailing space and the displayed title all count as different names.
    for (const char* raw : {"", "Dictation", "analýza", "Analýza", "overview ", "receipt", "leaderBoard"})
        EXPECT_EQ(insightsTabFromRaw(raw), std::nullopt) << raw;
}

}  // namespace
}  // namespace velmar::insights
