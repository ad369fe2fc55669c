#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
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

// A history download read one page at a time (SupabaseAccountClient::pullHistoryPage), so that
// the caller can keep each page before it asks for the next, and a download cut short can go on
// later after `readThrough` without missing a change.
class HistoryDownload {
public:
    using Date = HistoryRecord::Date;

    // Every row changed after `since` (every row when none).
    explicit HistoryDownload(std::optional<Date> since = std::nullopt) : since_(since) {}

    const std::optional<Date>& since() const { return since_; }
    // Where the next page starts; none for the first one.
    const std::optional<HistoryPullCursor>& after() const { return after_; }
    // The last page has been read.
    bool finished() const { return finished_; }
    // The latest change time up to which every row has been read: a page can end inside a batch
    // the service stamped at once, so the last page's newest time counts only once the download
    // is finished. None until such a time is known.
    const std::optional<Date>& readThrough() const { return readThrough_; }

    // Takes one page of rows, oldest change first (`pageSize` were asked for), and moves past it;
    // returns its records. A page that repeats a change already read throws a transport error:
    // the service is not paging, and asking on would never end. Rows that do not decode throw
    // as HistoryRecord::decode does.
    std::vector<HistoryRecord> take(const nlohmann::json& rows, std::size_t pageSize,
                                    const HistoryRecord::DateReader& readDate);

private:
    std::optional<Date> since_;
    std::optional<HistoryPullCursor> after_;
    bool finished_ = false;
    std::optional<Date> readThrough_;
    // The newest change time read, and the newest one before it.
    std::optional<Date> newest_;
    std::optional<Date> beforeNewest_;
    std::set<std::pair<platform::Uuid, std::optional<Date>>> read_;
    // Rows read per change time (none: never stamped), for the offset of the next page.
    std::map<std::optional<Date>, std::size_t> readAt_;
};

}  // namespace velmar
