#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json/uuid.h"

namespace velmar {

// One row of the account's "dictation_history", keyed by the dictation's identifier. A row
// carrying `deletedAt` is a deletion marker.
struct HistoryRecord {
    using Date = std::chrono::system_clock::time_point;

    platform::Uuid id;
    std::string text;  // "·" on a deleted row
    std::optional<std::string> applicationName;
    std::string outcome;  // "success", "cancelled" or "error"
    std::optional<std::string> method;
    std::int64_t wordCount = 0;
    std::optional<std::string> deviceID;
    Date createdAt;
    std::optional<Date> updatedAt{};  // stamped by the service, never sent
    std::optional<Date> deletedAt{};

    bool operator==(const HistoryRecord&) const = default;

    // A local outcome in the service's terms: anything but "success" and "cancelled" is "error".
    static std::string serverOutcome(std::string_view outcome);
    // The insertion method cut to its first 40 characters.
    static std::optional<std::string> serverMethod(const std::optional<std::string>& method);

    using DateReader = std::function<Date(const nlohmann::json&)>;
    using DateWriter = std::function<nlohmann::json(Date)>;
    // Reads a row under its column names. "id", "text", "outcome", "word_count" and
    // "created_at" are required; the others may be missing or null. Throws
    // nlohmann::json::exception for a missing or mistyped value, and whatever `readDate` throws.
    static HistoryRecord decode(const nlohmann::json& row, const DateReader& readDate);
    // The same keys, absent optionals left out (never null); the upload does not use this.
    nlohmann::json encode(const DateWriter& writeDate) const;
};

// The time stamps the history rows carry: UTC with milliseconds, "2025-03-01T08:15:30.250Z".
std::string historyTimestamp(std::chrono::system_clock::time_point date);

// Where the next page of a history download starts: after `seen` rows changed at `updatedAt`
// (as the service wrote it; none for rows without a change time, which come first).
struct HistoryPullCursor {
    std::optional<std::string> updatedAt;
    std::size_t seen = 0;

    bool operator==(const HistoryPullCursor&) const = default;
};

}  // namespace velmar
