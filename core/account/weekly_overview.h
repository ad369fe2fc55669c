#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace velmar {

struct OverviewFinding {
    std::string label;
    std::string text;
    bool operator==(const OverviewFinding&) const = default;
};

struct OverviewTopic {
    std::string topic;
    std::string detail;
    bool operator==(const OverviewTopic&) const = default;
};

struct OverviewStep {
    std::string id;
    std::string text;
    std::string state;
    bool operator==(const OverviewStep&) const = default;
};

// The AI overview of one week as the "weekly-overview" edge function returns it. Only
// "eligible" is required; every other key may be absent or null (none). The keys are camel
// case as the function writes them.
struct WeeklyOverview {
    using Date = std::chrono::system_clock::time_point;

    bool eligible = false;
    std::optional<std::string> status;
    std::optional<std::string> weekStart;
    std::optional<std::string> title;
    std::optional<std::string> summary;
    std::optional<bool> summaryEdited;
    std::optional<std::vector<OverviewFinding>> findings;
    std::optional<std::vector<OverviewTopic>> workedOn;
    std::optional<std::vector<std::string>> succeeded;
    std::optional<std::vector<std::string>> openItems;
    std::optional<std::vector<OverviewStep>> nextSteps;
    std::optional<std::string> quote;
    std::optional<std::int64_t> wordsUsed;
    std::optional<std::int64_t> entriesUsed;
    std::optional<std::int64_t> entriesTotal;
    std::optional<std::string> keySource;
    std::optional<Date> generatedAt;
    std::optional<bool> stale;
    std::optional<std::int64_t> words;
    // The words a week needs before it gets an overview; callers take 8000 when absent.
    std::optional<std::int64_t> needed;

    bool operator==(const WeeklyOverview&) const = default;

    // Weeks run Monday to Sunday in the given IANA time zone (empty: the device's current one)
    // and are named by their Monday. Each call makes its own calendar.

    // Monday 00:00 of the week that holds `date`.
    static Date monday(Date date, std::string_view timeZone = {});
    // The Monday of `date`'s week and the count − 1 Mondays before it, newest first; at least one.
    static std::vector<Date> mondays(int count, Date date, std::string_view timeZone = {});
    // The week key: the day as "yyyy-MM-dd", always in the digits 0 to 9.
    static std::string dayString(Date date, std::string_view timeZone = {});
    // The Czech label of the week that begins on `monday`: "3.–9. 3.", "30. 6.–6. 7.".
    static std::string rangeLabel(Date monday, std::string_view timeZone = {});
};

// The words dictated in one week; the key "week_start" is snake case, unlike the overview's.
struct WeekWordCount {
    std::string weekStart;
    std::int64_t words = 0;
    std::int64_t entries = 0;
    bool operator==(const WeekWordCount&) const = default;
};

// Decoding throws nlohmann::json's errors for a missing or mistyped key; a date that the
// account service's parser refuses throws its TavrinError.
void from_json(const nlohmann::json& json, OverviewFinding& value);
void to_json(nlohmann::json& json, const OverviewFinding& value);
void from_json(const nlohmann::json& json, OverviewTopic& value);
void to_json(nlohmann::json& json, const OverviewTopic& value);
void from_json(const nlohmann::json& json, OverviewStep& value);
void to_json(nlohmann::json& json, const OverviewStep& value);
void from_json(const nlohmann::json& json, WeeklyOverview& value);
// "eligible" always, every other key only when present; "generatedAt" as an internet
// date-time in UTC with milliseconds, which the decoder reads back.
void to_json(nlohmann::json& json, const WeeklyOverview& value);
void from_json(const nlohmann::json& json, WeekWordCount& value);
void to_json(nlohmann::json& json, const WeekWordCount& value);

}  // namespace velmar
