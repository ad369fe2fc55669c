#include "core/account/history_sync.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

#include "core/account/supabase_account_client.h"
#include "platform/json/json_date.h"
#include "platform/json/json_decoding.h"
#include "platform/text/text.h"

namespace velmar {
namespace {

constexpr int kLowestSuccess = 200;
constexpr int kPastSuccess = 300;
constexpr std::size_t kTextLimit = 20000;
constexpr std::size_t kApplicationNameLimit = 120;
constexpr std::size_t kMethodLimit = 40;
constexpr const char* kDeletedText = "\u00B7";
constexpr const char* kNotPagedText = "Historii ze serveru účtu se nepodařilo načíst.";
constexpr const char* kHistoryColumns =
    "id,text,application_name,outcome,method,word_count,device_id,created_at,updated_at,deleted_at";
// Ties broken by "id", so a page boundary inside one change time is well defined; rows that
// were never stamped come first, where the cursor can count them.
constexpr const char* kHistoryOrder = "updated_at.asc.nullsfirst,id.asc";

std::string lowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

nlohmann::json optionalText(const std::optional<std::string>& text, std::size_t limit) {
    return text ? nlohmann::json(platform::text::prefixGraphemes(*text, limit)) : nlohmann::json(nullptr);
}

platform::Uuid uuidValue(const nlohmann::json& row, std::string_view key) {
    const std::string text = platform::requiredValue<std::string>(row, key);
    const std::optional<platform::Uuid> id = platform::Uuid::fromString(text);
    if (!id) {
        throw nlohmann::json::type_error::create(302, std::string(key) + " is not a UUID: " + text, &row);
    }
    return *id;
}

std::optional<HistoryRecord::Date> optionalDate(const nlohmann::json& row, std::string_view key,
                                                const HistoryRecord::DateReader& readDate) {
    const auto found = row.find(key);
    if (found == row.end() || found->is_null()) {
        return std::nullopt;
    }
    return readDate(*found);
}

nlohmann::json rowsOf(const std::string& data) {
    nlohmann::json rows = platform::parseBoundedJson(data);
    if (!rows.is_array()) {
        throw nlohmann::json::type_error::create(302, std::string("history rows must be an array, but is ") +
                                                          rows.type_name(), &rows);
    }
    return rows;
}

}  // namespace

std::string HistoryRecord::serverOutcome(std::string_view outcome) {
    if (outcome == "success" || outcome == "cancelled") {
        return std::string(outcome);
    }
    return "error";
}

std::optional<std::string> HistoryRecord::serverMethod(const std::optional<std::string>& method) {
    if (!method) {
        return std::nullopt;
    }
    return platform::text::prefixGraphemes(*method, kMethodLimit);
}

HistoryRecord HistoryRecord::decode(const nlohmann::json& row, const DateReader& readDate) {
    HistoryRecord record;
    record.id = uuidValue(row, "id");
    record.text = platform::requiredValue<std::string>(row, "text");
    record.outcome = platform::requiredValue<std::string>(row, "outcome");
    record.method = platform::strictOptionalValue<std::string>(row, "method");
    record.applicationName = platform::strictOptionalValue<std::string>(row, "application_name");
    record.wordCount = platform::requiredValue<std::int64_t>(row, "word_count");
    record.deviceID = platform::strictOptionalValue<std::string>(row, "device_id");
    if (!row.contains("created_at")) {
        platform::json_detail::throwMissing("created_at");
    }
    record.createdAt = readDate(row.at("created_at"));
    record.updatedAt = optionalDate(row, "updated_at", readDate);
    record.deletedAt = optionalDate(row, "deleted_at", readDate);
    return record;
}

nlohmann::json HistoryRecord::encode(const DateWriter& writeDate) const {
    nlohmann::json row = nlohmann::json::object();
    row["id"] = id.uuidString();
    row["text"] = text;
    row["outcome"] = outcome;
    if (method) row["method"] = *method;
    if (applicationName) row["application_name"] = *applicationName;
    row["word_count"] = wordCount;
    if (deviceID) row["device_id"] = *deviceID;
    row["created_at"] = writeDate(createdAt);
    if (updatedAt) row["updated_at"] = writeDate(*updatedAt);
    if (deletedAt) row["deleted_at"] = writeDate(*deletedAt);
    return row;
}

std::string historyTimestamp(std::chrono::system_clock::time_point date) {
    using namespace std::chrono;
    date = platform::clampedDate(date);
    const auto milliseconds = floor<std::chrono::milliseconds>(date);
    const auto fraction = (milliseconds - floor<seconds>(milliseconds)).count();
    std::string text = platform::iso8601String(date);  // "…:SSZ", the fraction dropped
    char digits[8];
    std::snprintf(digits, sizeof digits, ".%03d", static_cast<int>(fraction));
    text.insert(text.size() - 1, digits);
    return text;
}

platform::HttpRequest SupabaseAccountClient::historyPushRequest(const AuthSession& session,
                                                                const std::vector<HistoryRecord>& records) const {
    nlohmann::json rows = nlohmann::json::array();
    for (const HistoryRecord& record : records) {
        rows.push_back({
            {"id", lowerCased(record.id.uuidString())},
            {"user_id", session.userID},
            {"text", record.deletedAt ? std::string(kDeletedText)
                                      : platform::text::prefixGraphemes(record.text, kTextLimit)},
            {"outcome", record.outcome},
            {"word_count", record.wordCount},
            {"created_at", historyTimestamp(record.createdAt)},
            {"application_name", optionalText(record.applicationName, kApplicationNameLimit)},
            {"method", optionalText(record.method, kMethodLimit)},
            {"device_id", record.deviceID ? nlohmann::json(*record.deviceID) : nlohmann::json(nullptr)},
            {"deleted_at", record.deletedAt ? nlohmann::json(historyTimestamp(*record.deletedAt))
                                            : nlohmann::json(nullptr)},
        });
    }
    return request("rest/v1/dictation_history", "POST", {{"on_conflict", "id"}}, rows, &session,
                   {{"Prefer", "resolution=merge-duplicates,return=minimal"}});
}

void SupabaseAccountClient::pushHistory(const AuthSession& session, const std::vector<HistoryRecord>& records,
                                        std::stop_token stop) const {
    if (records.empty()) {
        return;
    }
    perform(historyPushRequest(session, records), kLowestSuccess, kPastSuccess, stop);
}

platform::HttpRequest SupabaseAccountClient::historyPullRequest(
    const AuthSession& session, std::optional<std::chrono::system_clock::time_point> since, int limit,
    const std::optional<HistoryPullCursor>& after) const {
    Query query = {{"select", kHistoryColumns}, {"order", kHistoryOrder}, {"limit", std::to_string(limit)}};
    if (after) {
        // The rows already read at the cursor's change time are skipped by count: a change time
        // alone cannot split a page inside a batch the service stamped at once.
        if (after->updatedAt) {
            query["updated_at"] = "gte." + *after->updatedAt;
        }
        if (after->seen > 0) {
            query["offset"] = std::to_string(after->seen);
        }
    } else if (since) {
        query["updated_at"] = "gt." + historyTimestamp(*since);
    }
    return request("rest/v1/dictation_history", "GET", query, std::nullopt, &session, {});
}

std::vector<HistoryRecord> HistoryDownload::take(const nlohmann::json& rows, std::size_t pageSize,
                                                 const HistoryRecord::DateReader& readDate) {
    std::vector<HistoryRecord> records;
    for (const nlohmann::json& row : rows) {
        HistoryRecord record = HistoryRecord::decode(row, readDate);
        // A row changed while paging comes again with a later time; the same change twice
        // means the service does not page.
        if (!read_.emplace(record.id, record.updatedAt).second) {
            throw TavrinError::transport(kNotPagedText);
        }
        ++readAt_[record.updatedAt];
        if (const auto& changed = record.updatedAt) {
            if (!newest_ || *changed > *newest_) {
                beforeNewest_ = newest_;
                newest_ = changed;
            } else if (*changed < *newest_ && (!beforeNewest_ || *changed > *beforeNewest_)) {
                beforeNewest_ = changed;
            }
        }
        records.push_back(std::move(record));
    }
    // Rows come oldest change first: what lies before the newest time read is read whole; rows
    // at that time may go on on the next page.
    const std::optional<Date> through = rows.size() < pageSize ? newest_ : beforeNewest_;
    if (through && (!readThrough_ || *through > *readThrough_)) readThrough_ = through;
    if (rows.size() < pageSize) {
        finished_ = true;
        return records;
    }
    // The next page starts at the last row's change time, past the rows read at that time.
    const nlohmann::json& last = rows.back();
    HistoryPullCursor next;
    if (const auto stamp = last.find("updated_at"); stamp != last.end() && !stamp->is_null()) {
        next.updatedAt = stamp->get<std::string>();
    }
    next.seen = readAt_[records.back().updatedAt];
    after_ = std::move(next);
    return records;
}

std::vector<HistoryRecord> SupabaseAccountClient::pullHistoryPage(const AuthSession& session,
                                                                  HistoryDownload& download,
                                                                  std::stop_token stop) const {
    if (download.finished()) return {};
    const nlohmann::json rows = rowsOf(perform(
        historyPullRequest(session, download.since(), historyPageSize, download.after()), kLowestSuccess,
        kPastSuccess, stop));
    return download.take(rows, historyPageSize, parseServiceDate);
}

std::vector<HistoryRecord> SupabaseAccountClient::pullHistory(
    const AuthSession& session, std::optional<std::chrono::system_clock::time_point> since,
    std::stop_token stop) const {
    std::vector<HistoryRecord> records;
    HistoryDownload download(since);
    while (!download.finished()) {
        std::vector<HistoryRecord> page = pullHistoryPage(session, download, stop);
        records.insert(records.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
    }
    return records;
}

void SupabaseAccountClient::clearHistory(const AuthSession& session, std::stop_token stop) const {
    perform(rpcRequest("clear_my_history", nlohmann::json::object(), session), kLowestSuccess, kPastSuccess, stop);
}

void SupabaseAccountClient::setHistorySync(const AuthSession& session, bool enabled, std::stop_token stop) const {
    perform(request("rest/v1/user_settings", "PATCH", {{"user_id", "eq." + session.userID}},
                    nlohmann::json{{"history_sync_enabled", enabled}}, &session, {{"Prefer", "return=minimal"}}),
            kLowestSuccess, kPastSuccess, stop);
}

std::vector<HistoryRecord> SupabaseAccountClient::historyRows(const std::string& data) {
    std::vector<HistoryRecord> records;
    for (const nlohmann::json& row : rowsOf(data)) {
        records.push_back(HistoryRecord::decode(row, parseServiceDate));
    }
    return records;
}

}  // namespace velmar
