/*
 * Translates usage records to and from the account service's JSON and carries out the client's
 * usage calls. Each call builds a request, hands it to perform with the range of statuses that
 * count as success, and then either decodes the reply or drops it. Decoding is strict: a required
 * key that is absent or of the wrong type throws a JSON exception, which passes to the caller as
 * it is and not as a TavrinError.
 */
#include "core/account/usage_reports.h"

#include <cmath>
#include <cstdint>

#include "core/account/supabase_account_client.h"
#include "platform/json/json_decoding.h"
#include "platform/text/text.h"

namespace velmar {
namespace {

// The two bounds form a half-open range: 299 is still a success, 300 is already a failure.
constexpr int kLowestSuccess = 200;
constexpr int kPastSuccess = 300;

}  // namespace

void to_json(nlohmann::json& json, const UsageReportResult& result) {
    json = nlohmann::json{{"recorded", result.recorded},
                          {"successfulWords", result.successfulWords},
                          {"successfulSeconds", result.successfulSeconds}};
}

void from_json(const nlohmann::json& json, UsageReportResult& result) {
    // The new value is complete before it is assigned, so when a key fails the old contents of
    // result stay untouched.
    result = UsageReportResult{platform::requiredValue<bool>(json, "recorded"),
                               platform::requiredValue<int>(json, "successfulWords"),
                               platform::requiredValue<int>(json, "successfulSeconds")};
}

void to_json(nlohmann::json& json, const UsageDailyRow& row) {
    json = nlohmann::json{{"usage_date", row.dayKey},
                          {"word_count", row.words},
                          {"audio_milliseconds", static_cast<std::int64_t>(std::llround(row.seconds * 1000.0))},
                          {"dictation_count", row.sessions}};
}

void from_json(const nlohmann::json& json, UsageDailyRow& row) {
    // The milliseconds are read as an integer and only then divided, so 1500 becomes 1.5 s, while
    // a fractional 1.5 in the reply is refused.
    row = UsageDailyRow{platform::requiredValue<std::string>(json, "usage_date"),
                        platform::requiredValue<int>(json, "word_count"),
                        static_cast<double>(platform::requiredValue<std::int64_t>(json, "audio_milliseconds")) / 1000.0,
                        platform::requiredValue<int>(json, "dictation_count")};
}

platform::HttpRequest SupabaseAccountClient::usageRequest(const AuthSession& session, const UsageReport& report) const {
    // The service keys sessions by the lower-case form; the platform prints upper case.
    const nlohmann::json params = {
        {"p_session_id", platform::text::lowercased(report.sessionID.uuidString())},
        {"p_audio_seconds", report.audioSeconds},
        {"p_word_count", report.wordCount},
        {"p_outcome", report.outcome},
        {"p_provider", report.provider},
        {"p_app_version", report.appVersion},
        {"p_device_id", report.deviceID},
    };
    return rpcRequest("report_dictation_usage", params, session);
}

// Newest first and the limit belong together: when there are more rows than the limit, the oldest
// days are the ones left out.
platform::HttpRequest SupabaseAccountClient::usageDailyRequest(const AuthSession& session, int limit) const {
    // No user filter: the service decides which rows this session sees.
    return request("rest/v1/usage_daily", "GET",
                   {{"select", "usage_date,dictation_count,word_count,audio_milliseconds"},
                    {"order", "usage_date.desc"},
                    {"limit", std::to_string(limit)}},
                   std::nullopt, &session, {});
}

// Fails in two ways, both as JSON exceptions: text that does not parse, and a parsed value without
// the three required keys.
UsageReportResult SupabaseAccountClient::decodeUsageResult(const std::string& data) {
    return platform::parseBoundedJson(data).get<UsageReportResult>();
}

std::vector<UsageDailyRow> SupabaseAccountClient::usageDailyRows(const std::string& data) {
    const nlohmann::json rows = platform::parseBoundedJson(data);
    // A single object in place of the list is refused with the same family of exception as a bad
    // row, so callers have one kind of decoding failure to handle.
    if (!rows.is_array()) {
        throw nlohmann::json::type_error::create(302, std::string("usage rows must be an array, but are ") +
                                                          rows.type_name(), &rows);
    }
    // One bad row throws for the whole list; no partial result is returned.
    return rows.get<std::vector<UsageDailyRow>>();
}

UsageReportResult SupabaseAccountClient::reportUsage(const AuthSession& session, const UsageReport& report,
                                                     std::stop_token stop) const {
    // A status outside the range fails in perform, before any decoding. A result with recorded
    // false is an ordinary return value.
    return decodeUsageResult(perform(usageRequest(session, report), kLowestSuccess, kPastSuccess, stop));
}

void SupabaseAccountClient::reportLocalUsage(const AuthSession& session, int audioSeconds, int words,
                                             const std::string& appVersion, const std::string& deviceID,
                                             std::stop_token stop) const {
    const nlohmann::json params = {
        {"p_audio_seconds", audioSeconds},
        {"p_word_count", words},
        {"p_app_version", appVersion},
        {"p_device_id", deviceID},
    };
    // The reply is dropped unread, so an empty or non-JSON body with a 2xx status is still a
    // success.
    perform(rpcRequest("report_local_usage", params, session), kLowestSuccess, kPastSuccess, stop);
}

std::vector<UsageDailyRow> SupabaseAccountClient::pullUsageDaily(const AuthSession& session,
                                                                 std::stop_token stop) const {
    // A fixed 400 rows, one for each day with usage: an account with 500 such days gets its newest
    // 400.
    return usageDailyRows(perform(usageDailyRequest(session, 400), kLowestSuccess, kPastSuccess, stop));
}

void SupabaseAccountClient::backfillUsageFromHistory(const AuthSession& session, std::stop_token stop) const {
    // The call takes no parameters but still sends an empty object, so the body is "{}" and not
    // absent.
    perform(rpcRequest("backfill_my_usage_from_history", nlohmann::json::object(), session), kLowestSuccess,
            kPastSuccess, stop);
}

void SupabaseAccountClient::trackEvent(const AuthSession& session, const std::string& name,
                                       const std::map<std::string, std::string>& props, std::stop_token stop) const {
    // An empty map is still sent, as an empty object.
    nlohmann::json properties = nlohmann::json::object();
    // Values go out as JSON strings, so a number or flag has to be put into text by the caller.
    for (const auto& [key, value] : props) {
        properties[key] = value;
    }
    perform(rpcRequest("track_event", {{"p_name", name}, {"p_props", properties}}, session), kLowestSuccess,
            kPastSuccess, stop);
}

}  // namespace velmar
