#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/records/local_calendar.h"

namespace velmar {

// What the user dictated on one local day.
struct UsageDay {
    int64_t words = 0;
    double seconds = 0;
    int64_t sessions = 0;  // dictations

    bool operator==(const UsageDay&) const = default;
};

// Usage per local day, keyed "YYYY-MM-DD" in the caller's calendar.
struct UsageSummary {
    using Date = std::chrono::system_clock::time_point;

    struct DayUsage {
        Date date;  // the start of the day
        UsageDay usage;
        bool operator==(const DayUsage&) const = default;
    };

    std::map<std::string, UsageDay> days;

    bool operator==(const UsageSummary&) const = default;

    static std::string key(Date date, const LocalCalendar& calendar);

    // Counts one dictation; ignored unless it has words and a finite, positive duration.
    void add(int64_t words, double seconds, Date date, const LocalCalendar& calendar);
    // Folds in a day the account service reports: each figure becomes the larger of the two,
    // so merging again changes nothing and never lowers a local count. The key is kept as given.
    void merge(const std::string& dayKey, int64_t words, double seconds, int64_t sessions);

    int64_t totalWords() const;
    // The day of `date` and the six before it, oldest first.
    std::vector<DayUsage> week(Date date, const LocalCalendar& calendar) const;
    std::optional<int64_t> wordsPerMinute(Date date, const LocalCalendar& calendar) const;
    // Consecutive days with dictations up to `date`; a today without dictations yet does not
    // break it.
    int64_t streak(Date date, const LocalCalendar& calendar) const;
};

// words ÷ seconds × 60, rounded half away from zero; no value unless seconds > 0.
std::optional<int64_t> wordsPerMinute(int64_t words, double seconds);

// The usage file's form: {"days": {"2025-03-07": {"words": 412, "seconds": 95.5, "sessions": 6}}}.
// Every member is required; decoding throws nlohmann::json exceptions.
void to_json(nlohmann::json& j, const UsageDay& day);
void from_json(const nlohmann::json& j, UsageDay& day);
void to_json(nlohmann::json& j, const UsageSummary& summary);
void from_json(const nlohmann::json& j, UsageSummary& summary);

}  // namespace velmar
