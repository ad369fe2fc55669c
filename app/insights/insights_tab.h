#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velmar::insights {

// The insights pane's tabs, in the order of its picker's segments.
enum class InsightsTab { dictation, overview, leaderboard };
inline constexpr std::array<InsightsTab, 3> kInsightsTabs{InsightsTab::dictation, InsightsTab::overview,
                                                          InsightsTab::leaderboard};

// The case's name, which also identifies it.
std::string_view rawValue(InsightsTab tab);
// Only the three names name a tab.
std::optional<InsightsTab> insightsTabFromRaw(std::string_view raw);
// The segment's title, shown as it is.
std::string_view segmentTitle(InsightsTab tab);
// The view file of the tab in the insights module.
std::string_view tabViewFile(InsightsTab tab);

}  // namespace velmar::insights
