#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/records/local_calendar.h"
#include "core/records/usage_summary.h"

// The printed weekly receipt: a period's figures and the Czech work context that asks for a
// summary of the week. Pure functions; no files, no network.
namespace velmar::WeekReceipt {

using Date = std::chrono::system_clock::time_point;

// One dictation of the history.
struct Entry {
    Date date;
    std::optional<std::string> app;
    std::string text;
    bool operator==(const Entry&) const = default;
};

// One line of the top applications.
struct App {
    std::string name;  // trimmed
    int64_t words = 0;
    bool operator==(const App&) const = default;
};

struct Stats {
    // The typing speed the saved time is measured against, in words per minute.
    static constexpr double typingWPM = 40.0;

    int64_t words = 0;
    double seconds = 0;
    std::vector<App> topApps;  // at most three, most words first

    bool operator==(const Stats&) const = default;

    std::optional<int64_t> wordsPerMinute() const;
    // Minutes that typing the words would have taken, less the minutes spent dictating; never
    // negative.
    double savedMinutes() const;
};

// A summary of the week that the caller already has.
struct Summary {
    std::optional<std::string> title;
    std::vector<std::string> topics;
    std::vector<std::string> open;
    bool operator==(const Summary&) const = default;
};

// Figures of [periodStart, periodEnd): words and seconds from the usage days of the local days
// that start in the period, the top three applications from the entries of the period.
Stats stats(const std::map<std::string, UsageDay>& usageDays, const std::vector<Entry>& entries, Date periodStart,
            Date periodEnd, const LocalCalendar& calendar);

// "45 min", "1 h 0 min", "2 h 5 min".
std::string duration(double minutes);

// The work context of the period, at most about `limit` characters: the oldest day blocks are
// dropped to fit, the newest is always kept.
std::string context(const std::string& periodLabel, const Stats& stats, const std::optional<Summary>& summary,
                    const std::vector<Entry>& entries, Date periodStart, Date periodEnd, int64_t limit,
                    const LocalCalendar& calendar);

}  // namespace velmar::WeekReceipt
