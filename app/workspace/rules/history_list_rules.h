#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <QTimeZone>

#include "app/stores/history_entry.h"
#include "platform/json/uuid.h"

namespace velmar::workspace {

// Whether a dictation matches the search text: an empty search matches everything; otherwise the
// text contains the search ignoring case and diacritics. The search is not trimmed, so a blank
// is a real search.
bool historyTextMatches(std::string_view text, std::string_view search);

// The matching entries in the store's order (newest first).
std::vector<HistoryEntry> filteredHistory(const std::vector<HistoryEntry>& entries, std::string_view search);

// One calendar day of the list: its midnight in `zone`, its shown entries latest first.
struct HistoryDaySection {
    std::chrono::system_clock::time_point day;
    std::vector<HistoryEntry> entries;
};

// The start of the day of `time` in `zone`.
std::chrono::system_clock::time_point startOfDay(std::chrono::system_clock::time_point time, const QTimeZone& zone);

// The first `visibleCount` of the filtered entries, grouped by day, latest day first.
std::vector<HistoryDaySection> daySections(const std::vector<HistoryEntry>& filtered, std::size_t visibleCount,
                                           const QTimeZone& zone);

// "DNES", "VČERA" or the date with its year in Czech, upper-cased ("5. PROSINCE 2026").
std::string dayTitle(std::chrono::system_clock::time_point day, std::chrono::system_clock::time_point now,
                     const QTimeZone& zone);

// Hour and minutes as Czech write them: "9:05", "14:30".
std::string timeOfDayText(std::chrono::system_clock::time_point time, const QTimeZone& zone);

// How many of the filtered entries the list shows; it changes only at the moments named here.
struct HistoryPaging {
    static constexpr std::size_t pageSize = 24;

    // The page comes on screen, or the search text changed.
    static std::size_t reset(std::size_t matching);
    // The number of history entries changed: the opened pages stay, at least one page.
    static std::size_t clamp(std::size_t visible, std::size_t matching);
    static std::size_t loadMore(std::size_t visible, std::size_t matching);
    static bool showsLoadMore(std::size_t visible, std::size_t matching) { return visible < matching; }
    // A row came on screen: only the oldest shown dictation's row loads the next page.
    static bool loadsMoreOnAppear(std::size_t visible, const std::vector<HistoryEntry>& filtered,
                                  const platform::Uuid& appeared);
};

}  // namespace velmar::workspace
