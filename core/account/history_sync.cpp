/*
 * Moves dictation history between records in memory and rows of the account service. A push turns
 * records into one upsert. A pull keeps its place in a HistoryDownload: the request is built from
 * its cursor, and take() checks the order of the rows, moves the cursor to the last one and ends
 * the download at a page that is not full. The cursor holds the time stamp as the service wrote
 * it, because historyTimestamp would cut it to milliseconds and the next page could then start at
 * the wrong row.
 */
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
// The limits count graphemes, not bytes, so a cut never falls inside an accented letter or an
// emoji.
constexpr std::size_t kTextLimit = 20000;
constexpr std::size_t kApplicationNameLimit = 120;
constexpr std::size_t kMethodLimit = 40;
// Sent in place of the text of a deleted record, so the dictated words do not travel with the
// deletion.
constexpr const char* kDeletedText = "\u00B7";
constexpr const char* kNotPagedText = "Historii ze serveru účtu se nepodařilo načíst.";
// Has to name the columns that HistoryRecord::decode requires: without "word_count", for example,
// decoding would throw at the first row.
constexpr const char* kHistoryColumns =
    "id,text,application_name,outcome,method,word_count,device_id,created_at,updated_at,deleted_at";
// Ties broken by "id", so that a page can end inside a batch the service stamped at once and the
// next one start right after its last row; rows never stamped come first.
constexpr const char* kHistoryOrder = "updated_at.asc.nullsfirst,id.asc";

std::string lowerCased(std::string text) {
    // The parameter is an unsigned char because tolower is undefined for negative values, which a
    // plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// An absent value becomes an explicit null, so the rows of one push keep the same keys and the
// upsert clears a value stored earlier.
nlohmann::json optionalText(const std::optional<std::string>& text, std::size_t limit) {
    return text ? nlohmann::json(platform::text::prefixGraphemes(*text, limit)) : nlohmann::json(nullptr);
}

platform::Uuid uuidValue(const nlohmann::json& row, std::string_view key) {
    const std::string text = platform::requiredValue<std::string>(row, key);
    const std::optional<platform::Uuid> id = platform::Uuid::fromString(text);
    // Text that is not a UUID is reported with the JSON library's own type error, so it reaches
    // the caller in the same way as a value of the wrong type.
    if (!id) {
        throw nlohmann::json::type_error::create(302, std::string(key) + " is not a UUID: " + text, &row);
    }
    return *id;
}

std::optional<HistoryRecord::Date> optionalDate(const nlohmann::json& row, std::string_view key,
                                                const HistoryRecord::DateReader& readDate) {
    const auto found = row.find(key);
    // Missing and null both mean no date; anything else goes to the reader, and what the reader
    // throws passes through.
    if (found == row.end() || found->is_null()) {
        return std::nullopt;
    }
    return readDate(*found);
}

nlohmann::json rowsOf(const std::string& data) {
    nlohmann::json rows = platform::parseBoundedJson(data);
    // A null has size zero, so without this check it would pass for an empty page and end a
    // download as if it were complete.
    if (!rows.is_array()) {
        throw nlohmann::json::type_error::create(302, std::string("history rows must be an array, but is ") +
                                                          rows.type_name(), &rows);
    }
    return rows;
}

// A value in a filter of a logic tree, quoted: the time stamps hold "." and ":", which the
// service reads as separators otherwise.
std::string quotedOperand(const std::string& text) {
    // For example, a"b becomes "a\"b", with the outer quotes included.
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') quoted.push_back('\\');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

// Whether `key` comes after `cursor` in the order of the download: unstamped rows first, then by
// change time, ties by id (the service's uuid order is that of the lower-case text).
bool comesAfter(const HistoryPullCursor& key, const HistoryPullCursor& cursor,
                const HistoryRecord::DateReader& readDate) {
    // Strictly greater, so a row equal to the cursor does not count as coming after it and a
    // repeated row is noticed.
    const auto idAfter = [&] { return lowerCased(key.id) > lowerCased(cursor.id); };
    // The cursor is still among the unstamped rows: a stamped row always follows it, another
    // unstamped one only by its id.
    if (!cursor.updatedAt) return key.updatedAt.has_value() || idAfter();
    // Once the cursor has a stamp, the unstamped rows are over, and one that turns up now is out
    // of order.
    if (!key.updatedAt) return false;
    // The stamps are compared as dates because one moment can be written in several ways, such as
    // with the fraction .5 or .50.
    const auto at = readDate(*key.updatedAt);
    const auto last = readDate(*cursor.updatedAt);
    if (at != last) return at > last;
    return idAfter();
}

}  // namespace

// Maps anything but the two known words to "error". The comparison is exact, so "Success" with a
// capital letter also becomes "error".
std::string HistoryRecord::serverOutcome(std::string_view outcome) {
    if (outcome == "success" || outcome == "cancelled") {
        return std::string(outcome);
    }
    return "error";
}

// No method stays none; a longer one is cut to the same limit that the push applies.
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
    // The date goes through readDate and not requiredValue, so its absence is checked separately.
    // A null passes this test and is left to the reader.
    if (!row.contains("created_at")) {
        platform::json_detail::throwMissing("created_at");
    }
    record.createdAt = readDate(row.at("created_at"));
    record.updatedAt = optionalDate(row, "updated_at", readDate);
    record.deletedAt = optionalDate(row, "deleted_at", readDate);
    return record;
}

// Leaves absent fields out, while the rows of a push write them as null. The keys are those that
// decode reads, so a reader that matches `writeDate` gets the record back.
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
    // Rounding down keeps the fraction between 0 and 999 before 1970 too: 300 ms before the epoch
    // gives -300 ms less -1000 ms, which is 700. Truncation towards zero would leave -300 and
    // spoil the three digits.
    const auto fraction = (milliseconds - floor<seconds>(milliseconds)).count();
    std::string text = platform::iso8601String(date);  // "…:SSZ", the fraction dropped
    char digits[8];
    std::snprintf(digits, sizeof digits, ".%03d", static_cast<int>(fraction));
    // The digits go in front of the closing "Z": with 250 ms, "…:05Z" becomes "…:05.250Z".
    text.insert(text.size() - 1, digits);
    return text;
}

platform::HttpRequest SupabaseAccountClient::historyPushRequest(const AuthSession& session,
                                                                const std::vector<HistoryRecord>& records,
                                                                HistoryDeletes deletes) const {
    // Decided once for the whole batch, so its rows share the same keys. With one deleted record
    // among three, all three rows carry "deleted_at", null in the two live ones.
    const bool withDeletedAt = deletes == HistoryDeletes::clear ||
                               std::any_of(records.begin(), records.end(),
                                           [](const HistoryRecord& record) { return record.deletedAt.has_value(); });
    nlohmann::json rows = nlohmann::json::array();
    for (const HistoryRecord& record : records) {
        // The reference stays valid only until the next row is appended, so "deleted_at" is added
        // within the same pass. The owner comes from the session, since a record does not know its
        // user.
        nlohmann::json& row = rows.emplace_back(nlohmann::json{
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
        });
        // A null here would undo a delete made on another computer since this one last looked.
        if (withDeletedAt) {
            row["deleted_at"] =
                record.deletedAt ? nlohmann::json(historyTimestamp(*record.deletedAt)) : nlohmann::json(nullptr);
        }
    }
    // The conflict on "id" together with merge-duplicates makes this an upsert: pushing a record
    // twice leaves one row with the later values.
    return request("rest/v1/dictation_history", "POST", {{"on_conflict", "id"}}, rows, &session,
                   {{"Prefer", "resolution=merge-duplicates,return=minimal"}});
}

void SupabaseAccountClient::pushHistory(const AuthSession& session, const std::vector<HistoryRecord>& records,
                                        std::stop_token stop, HistoryDeletes deletes) const {
    // Nothing to send means no request at all.
    if (records.empty()) {
        return;
    }
    perform(historyPushRequest(session, records, deletes), kLowestSuccess, kPastSuccess, stop);
}

platform::HttpRequest SupabaseAccountClient::historyDeletionMarkersRequest(const AuthSession& session,
                                                                           const std::vector<platform::Uuid>& ids) const {
    std::string list;
    for (const platform::Uuid& id : ids) {
        // The ids need no quoting, because a UUID holds only hexadecimal digits and hyphens and so
        // cannot contain the comma that separates them.
        if (!list.empty()) list += ',';
        list += lowerCased(id.uuidString());
    }
    // The filter on "deleted_at" limits the reply to deleted rows: an id that is still live, or
    // that the service does not know, is simply absent from it.
    return request("rest/v1/dictation_history", "GET",
                   {{"select", kHistoryColumns}, {"id", "in.(" + list + ")"}, {"deleted_at", "not.is.null"}},
                   std::nullopt, &session, {});
}

std::vector<HistoryRecord> SupabaseAccountClient::historyDeletionMarkers(const AuthSession& session,
                                                                         const std::vector<platform::Uuid>& ids,
                                                                         std::stop_token stop) const {
    // A batch keeps the address well within what servers accept.
    constexpr std::size_t batch = 100;
    std::vector<HistoryRecord> markers;
    // For example, 250 ids take three requests, for 100, 100 and 50 of them, and the min keeps the
    // last range inside the vector. An empty list sends nothing. A batch that fails throws, and
    // the markers found before it are not returned.
    for (std::size_t first = 0; first < ids.size(); first += batch) {
        const std::vector<platform::Uuid> some(ids.begin() + static_cast<std::ptrdiff_t>(first),
                                               ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), first + batch)));
        std::vector<HistoryRecord> found =
            historyRows(perform(historyDeletionMarkersRequest(session, some), kLowestSuccess, kPastSuccess, stop));
        markers.insert(markers.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    return markers;
}

platform::HttpRequest SupabaseAccountClient::historyPullRequest(
    const AuthSession& session, std::optional<std::chrono::system_clock::time_point> since, int limit,
    const std::optional<HistoryPullCursor>& after) const {
    Query query = {{"select", kHistoryColumns}, {"order", kHistoryOrder}, {"limit", std::to_string(limit)}};
    // The cursor takes precedence over `since`, which therefore matters only until the first row
    // has been taken.
    if (after) {
        // Keyset paging: an offset would shift when a row read before is rewritten meanwhile.
        const std::string id = quotedOperand(after->id);
        if (after->updatedAt) {
            const std::string at = quotedOperand(*after->updatedAt);
            query["or"] = "(updated_at.gt." + at + ",and(updated_at.eq." + at + ",id.gt." + id + "))";
        } else {
            // Equality with a null matches nothing in SQL, so the unstamped case needs its own
            // filter: the stamped rows, which are all still to come, and the unstamped ones with a
            // higher id.
            query["or"] = "(updated_at.not.is.null,id.gt." + id + ")";
        }
    } else if (since) {
        // A date-only mark from before: the rows at it come again rather than go missing, and a
        // millisecond more covers the rounding of the date as the defaults kept it.
        query["updated_at"] = "gte." + historyTimestamp(*since - std::chrono::milliseconds(1));
    }
    return request("rest/v1/dictation_history", "GET", query, std::nullopt, &session, {});
}

nlohmann::json HistoryPullCursor::toJson() const {
    // The stamp is written as null rather than left out, because fromJson refuses a cursor without
    // that key.
    return {{"updatedAt", updatedAt ? nlohmann::json(*updatedAt) : nlohmann::json(nullptr)}, {"id", id}};
}

// Returns none instead of throwing for anything it cannot use. A null stamp is valid and means a
// place among the unstamped rows; a missing one is not.
std::optional<HistoryPullCursor> HistoryPullCursor::fromJson(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto id = value.find("id");
    const auto at = value.find("updatedAt");
    if (id == value.end() || !id->is_string() || !platform::Uuid::fromString(id->get<std::string>())) {
        return std::nullopt;
    }
    if (at == value.end() || !(at->is_null() || at->is_string())) return std::nullopt;
    HistoryPullCursor cursor{std::nullopt, id->get<std::string>()};
    if (at->is_string()) {
        try {
            // Parsed only as a test, with the result dropped: a stamp that cannot be read is
            // refused here rather than throwing later in comesAfter. The cursor keeps the original
            // text.
            SupabaseAccountClient::parseServiceDate(*at);
        } catch (...) {
            return std::nullopt;
        }
        cursor.updatedAt = at->get<std::string>();
    }
    return cursor;
}

std::vector<HistoryRecord> HistoryDownload::take(const nlohmann::json& rows, std::size_t pageSize,
                                                 const HistoryRecord::DateReader& readDate) {
    std::vector<HistoryRecord> records;
    for (const nlohmann::json& row : rows) {
        // Decoding comes first because it proves that "id" is a string holding a UUID, which the
        // next line relies on.
        HistoryRecord record = HistoryRecord::decode(row, readDate);
        HistoryPullCursor key{std::nullopt, row.at("id").get<std::string>()};
        if (const auto stamp = row.find("updated_at"); stamp != row.end() && !stamp->is_null()) {
            key.updatedAt = stamp->get<std::string>();
        }
        // Out of order, or not past the cursor: the service is not paging by the key, and the
        // next page would skip rows or come again and again.
        if (after_ && !comesAfter(key, *after_, readDate)) throw TavrinError::transport(kNotPagedText);
        after_ = std::move(key);
        records.push_back(std::move(record));
    }
    // The page size passed in has to be the limit of the request, or a full page would be taken
    // for the last. When the total is an exact multiple, one more, empty page ends the download:
    // 600 rows at 300 a page take three requests.
    finished_ = rows.size() < pageSize;
    return records;
}

std::vector<HistoryRecord> SupabaseAccountClient::pullHistoryPage(const AuthSession& session,
                                                                  HistoryDownload& download,
                                                                  std::stop_token stop) const {
    // Once the download is finished, a further call returns nothing and sends no request.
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
    // The one download object carries the cursor from page to page. Deleted rows are included,
    // since the request does not filter them out. If a page fails, the exception leaves this
    // method and the pages already read are dropped.
    HistoryDownload download = since ? HistoryDownload(*since) : HistoryDownload();
    while (!download.finished()) {
        std::vector<HistoryRecord> page = pullHistoryPage(session, download, stop);
        records.insert(records.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
    }
    return records;
}

void SupabaseAccountClient::clearHistory(const AuthSession& session, std::stop_token stop) const {
    // The call has no arguments, so the session alone tells the service whose history to clear.
    perform(rpcRequest("clear_my_history", nlohmann::json::object(), session), kLowestSuccess, kPastSuccess, stop);
}

void SupabaseAccountClient::setHistorySync(const AuthSession& session, bool enabled, std::stop_token stop) const {
    // PATCH with a single column leaves the user's other settings as they are, and the filter
    // confines the change to the row of the signed-in user.
    perform(request("rest/v1/user_settings", "PATCH", {{"user_id", "eq." + session.userID}},
                    nlohmann::json{{"history_sync_enabled", enabled}}, &session, {{"Prefer", "return=minimal"}}),
            kLowestSuccess, kPastSuccess, stop);
}

std::vector<HistoryRecord> SupabaseAccountClient::historyRows(const std::string& data) {
    std::vector<HistoryRecord> records;
    // Used for deletion markers, which are requested without an order, so there is no check of the
    // sequence as in take(). One row that cannot be decoded fails the whole reply.
    for (const nlohmann::json& row : rowsOf(data)) {
        records.push_back(HistoryRecord::decode(row, parseServiceDate));
    }
    return records;
}

}  // namespace velmar
