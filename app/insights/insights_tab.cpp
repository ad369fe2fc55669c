/*
 * Maps each tab to its raw name, its title and its view file, and a raw name back to its tab.
 */
#include "app/insights/insights_tab.h"

namespace velmar::insights {

std::string_view rawValue(InsightsTab tab) {
    switch (tab) {
        case InsightsTab::dictation: return "dictation";
        case InsightsTab::overview: return "overview";
        case InsightsTab::leaderboard: return "leaderboard";
    }
    // Reached only by a value outside the enum, which then passes for the first tab.
    return "dictation";
}

std::optional<InsightsTab> insightsTabFromRaw(std::string_view raw) {
    // Compares with rawValue(), so both directions share one set of names. The match is exact:
    // "overview" is found, "Overview" is not.
    for (const InsightsTab tab : kInsightsTabs)
        if (rawValue(tab) == raw) return tab;
    return std::nullopt;
}

std::string_view segmentTitle(InsightsTab tab) {
    switch (tab) {
        case InsightsTab::dictation: return "Analýza";
        case InsightsTab::overview: return "Produktivita";
        case InsightsTab::leaderboard: return "Leaderboard";
    }
    return "";
}

std::string_view tabViewFile(InsightsTab tab) {
    switch (tab) {
        case InsightsTab::dictation: return "DictationInsights.qml";
        case InsightsTab::overview: return "WeeklyReceiptInsights.qml";
        case InsightsTab::leaderboard: return "LeaderboardInsights.qml";
    }
    return "";
}

}  // namespace velmar::insights
