#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "platform/json/uuid.h"

namespace velmar {

// One dictation as reported to the account. `provider` is the raw identifier of the cloud
// provider that served it; `appVersion` and `deviceID` are this Mac's registration's.
struct UsageReport {
    platform::Uuid sessionID;  // the session id of the speech token the dictation used
    int audioSeconds = 0;      // whole seconds, rounded half away from zero by the caller
    int wordCount = 0;         // 0 for every dictation that did not succeed
    std::string outcome;       // "success", "cancelled" or "error"
    std::string provider;
    std::string appVersion;
    std::string deviceID;

    bool operator==(const UsageReport&) const = default;
};

// The service's answer to a usage report, under its own camel-case keys.
struct UsageReportResult {
    bool recorded = false;
    int successfulWords = 0;
    int successfulSeconds = 0;

    bool operator==(const UsageReportResult&) const = default;
};

// {"recorded", "successfulWords", "successfulSeconds"}, all required; other keys are ignored.
void to_json(nlohmann::json& json, const UsageReportResult& result);
void from_json(const nlohmann::json& json, UsageReportResult& result);

// One day of the account's usage: a row of "usage_daily".
struct UsageDailyRow {
    std::string dayKey;  // "usage_date", passed through: the statistics' "YYYY-MM-DD" day key
    int words = 0;       // "word_count"
    double seconds = 0;  // "audio_milliseconds" / 1000
    int sessions = 0;    // "dictation_count"

    bool operator==(const UsageDailyRow&) const = default;
};

// All four keys required. Writing rounds the milliseconds half away from zero.
void to_json(nlohmann::json& json, const UsageDailyRow& row);
void from_json(const nlohmann::json& json, UsageDailyRow& row);

}  // namespace velmar
