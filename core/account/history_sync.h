#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// A row's place in a history download, as the service wrote its key: the rows are read in the
// order of (updated_at, id), and the next page starts after the last row read. A row rewritten
// while a download runs gets a later change time and comes again further on; no row is skipped.
struct HistoryPullCursor {
    // None for a row the service never stamped; those come first.
    std::optional<std::string> updatedAt;
    std::string id;

    bool operator==(const HistoryPullCursor&) const = default;

    // Kept in the defaults as {"updatedAt": text or null, "id": text}.
    nlohmann::json toJson() const;
    // None for anything else, a date kept by an older version included.
    static std::optional<HistoryPullCursor> fromJson(const nlohmann::json& value);
};

// A history download read one page at a time (SupabaseAccountClient::pullHistoryPage), so that
// the caller can keep each page, and the cursor after it, before it asks for the next.
class HistoryDownload {
public:
    using Date = HistoryRecord::Date;

    // Every row (after `after` when given).
    explicit HistoryDownload(std::optional<HistoryPullCursor> after = std::nullopt) : after_(std::move(after)) {}
    // Every row changed at `since` or later: the start from a date-only mark.
    explicit HistoryDownload(Date since) : since_(since) {}

    const std::optional<Date>& since() const { return since_; }
    // The last row read, where the next page starts; none before the first row.
    const std::optional<HistoryPullCursor>& after() const { return after_; }
    // The last page has been read.
    bool finished() const { return finished_; }

    // Takes one page of rows (`pageSize` were asked for) and moves past it; returns its records.
    // The rows must come in key order, each after the one before: a page that does not (the
    // service repeating a page instead of paging) throws a transport error, as asking on could
    // skip rows or never end. Rows that do not decode throw as HistoryRecord::decode does.
    std::vector<HistoryRecord> take(const nlohmann::json& rows, std::size_t pageSize,
                                    const HistoryRecord::DateReader& readDate);

private:
    std::optional<Date> since_;
    std::optional<HistoryPullCursor> after_;
    bool finished_ = false;
};

}  // namespace velmar
