/*
 * Makes the account client's calls for weekly overviews and for two columns of the user's
 * settings. Requests take one of three forms: an edge function, a database procedure, or the
 * settings table. The last two go through perform with shared success bounds, and their replies,
 * where needed, are decoded afterwards. Generating an overview calls its edge function directly
 * through the transport, because its failures are turned into user messages from both the status
 * and the body. The builder for edge-function requests also serves the speech-token call.
 */
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/account/supabase_account_client.h"
#include "platform/json/json_decoding.h"

namespace velmar {
namespace {

using Json = nlohmann::json;

// This pair is handed to perform by each call here that uses it. The generation of an overview
// accepts 200 alone.
constexpr int kLowestSuccess = 200;
constexpr int kPastSuccess = 300;

const std::string kSettingsTable = "rest/v1/user_settings";

// A string member; absent when missing or of another type.
std::optional<std::string> stringMember(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// The first settings row's value of `column`; every row must decode.
template <class T>
std::optional<T> firstSettingsValue(const std::string& data, const char* column) {
    // Anything but an array throws nlohmann::json's type error.
    const auto rows = platform::parseBoundedJson(data).get<std::vector<Json>>();
    std::optional<T> first;
    // Rows after the first are decoded only as a check and then dropped, so a value of the wrong
    // type in the second row still fails the call. An empty array leaves the result absent.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::optional<T> value = platform::strictOptionalValue<T>(rows[i], column);
        if (i == 0) first = std::move(value);
    }
    return first;
}

}  // namespace

platform::HttpRequest SupabaseAccountClient::functionRequest(const std::string& name, const Json& body,
                                                             const AuthSession& session) const {
    platform::HttpRequest built;
    built.method = "POST";
    built.url = serviceURL("functions/v1/" + name);
    // A default that callers replace on the returned request: the speech token uses 10 seconds and
    // the weekly overview 180.
    built.timeout = std::chrono::seconds(15);
    built.headers = platform::HttpHeaders{
        {"Authorization", "Bearer " + session.accessToken},
        {"apikey", config().publishableKey},
        {"Content-Type", "application/json"},
    };
    built.body = jsonBody(body);
    return built;
}

std::vector<SupabaseAccountClient::WeekWordCount> SupabaseAccountClient::weeklyWordCounts(
    const AuthSession& session, const std::vector<std::string>& weeks, std::stop_token stop) const {
    const std::string data = perform(rpcRequest("my_weekly_word_counts", {{"p_weeks", weeks}}, session),
                                     kLowestSuccess, kPastSuccess, std::move(stop));
    return platform::parseBoundedJson(data).get<std::vector<WeekWordCount>>();
}

SupabaseAccountClient::WeeklyOverview SupabaseAccountClient::weeklyOverview(
    const AuthSession& session, const std::string& weekStart, bool force,
    const std::optional<std::vector<std::string>>& ids, std::stop_token stop) const {
    Json body = {{"week_start", weekStart}, {"force", force}};
    // Without a list the key is left out altogether. An empty list is still sent, as [], so the
    // server can tell the two apart.
    if (ids) body["ids"] = *ids;
    platform::HttpRequest built = functionRequest("weekly-overview", body, session);
    // Generation runs while the request waits: the transport's long session.
    built.timeout = std::chrono::seconds(180);
    // Sent without perform so that a refusal arrives here with its status and body, both of which
    // overviewError needs.
    const auto [data, status] = transport().send(built, std::move(stop));
    if (status != 200) throw overviewError(status, data);
    return platform::parseBoundedJson(data).get<WeeklyOverview>();
}

void SupabaseAccountClient::updateWeeklyOverview(const AuthSession& session, const std::string& weekStart,
                                                 const std::optional<std::string>& summary,
                                                 const std::optional<std::vector<OverviewStep>>& steps,
                                                 std::stop_token stop) const {
    // The three parameters are always present. An absent summary or list of steps goes as null,
    // while an empty list of steps goes as [].
    const Json params = {
        {"p_week_start", weekStart},
        {"p_summary", summary ? Json(*summary) : Json(nullptr)},
        {"p_steps", steps ? Json(*steps) : Json(nullptr)},
    };
    perform(rpcRequest("update_my_weekly_overview", params, session), kLowestSuccess, kPastSuccess, std::move(stop));
}

void SupabaseAccountClient::deleteWeeklyOverview(const AuthSession& session,
                                                 const std::optional<std::string>& weekStart,
                                                 std::stop_token stop) const {
    // Without a week the parameter is omitted rather than sent as null. Json::object() makes the
    // body {}, where a default Json would be null.
    const Json params = weekStart ? Json{{"p_week_start", *weekStart}} : Json::object();
    perform(rpcRequest("delete_my_weekly_overview", params, session), kLowestSuccess, kPastSuccess, std::move(stop));
}

std::optional<std::string> SupabaseAccountClient::overviewScope(const AuthSession& session,
                                                               std::stop_token stop) const {
    // The filter uses PostgREST's form, so user "u1" is sent as user_id with the value "eq.u1".
    // The select keeps the reply to the one column read below.
    const std::string data = perform(request(kSettingsTable, "GET",
                                             {{"select", "overview_scope"}, {"user_id", "eq." + session.userID}},
                                             std::nullopt, &session, {}),
                                     kLowestSuccess, kPastSuccess, std::move(stop));
    return firstSettingsValue<std::string>(data, "overview_scope");
}

void SupabaseAccountClient::setOverviewScope(const AuthSession& session, const std::optional<std::string>& scope,
                                             std::stop_token stop) const {
    // An absent scope is written as null, which clears the stored value; leaving the key out would
    // keep the old one.
    const Json body = {{"overview_scope", scope ? Json(*scope) : Json(nullptr)}};
    // The user_id filter limits the PATCH to the user's own row. "return=minimal" asks the server
    // not to send the changed row back, as nothing here reads it.
    perform(request(kSettingsTable, "PATCH", {{"user_id", "eq." + session.userID}}, body, &session,
                    {{"Prefer", "return=minimal"}}),
            kLowestSuccess, kPastSuccess, std::move(stop));
}

std::optional<bool> SupabaseAccountClient::emailLifecycle(const AuthSession& session, std::stop_token stop) const {
    const std::string data = perform(request(kSettingsTable, "GET",
                                             {{"select", "email_lifecycle"}, {"user_id", "eq." + session.userID}},
                                             std::nullopt, &session, {}),
                                     kLowestSuccess, kPastSuccess, std::move(stop));
    // Absent is not the same as false: with no settings row the result is empty, and the caller
    // decides what that means.
    return firstSettingsValue<bool>(data, "email_lifecycle");
}

void SupabaseAccountClient::setEmailLifecycle(const AuthSession& session, bool enabled, std::stop_token stop) const {
    perform(request(kSettingsTable, "PATCH", {{"user_id", "eq." + session.userID}}, Json{{"email_lifecycle", enabled}},
                    &session, {{"Prefer", "return=minimal"}}),
            kLowestSuccess, kPastSuccess, std::move(stop));
}

// Chooses the user's message for a reply other than 200. It returns the error and leaves the throw
// to the caller. A specific message needs a known status and, for 502, 403 and 500, also the
// matching code; other pairs fall through to the last return.
TavrinError SupabaseAccountClient::overviewError(int status, const std::string& data) {
    // Stays an empty object when the body is unreadable or not an object, so the lookups below
    // simply find nothing.
    Json reply = Json::object();
    try {
        Json parsed = platform::parseBoundedJson(data);
        if (parsed.is_object()) reply = std::move(parsed);
    } catch (const Json::exception&) {
        // Unreadable: no code, so the general failure below.
    }
    // The first string member wins, in the order error, code, message. For example
    // {"error":7,"code":"x"} gives "x", because 7 is not a string. An empty "error" string still
    // wins, since only absence moves on to the next.
    const std::string code =
        stringMember(reply, "error").value_or(stringMember(reply, "code").value_or(stringMember(reply, "message").value_or("")));
    if (status == 400) {
        return TavrinError::message("Týden se nepodařilo načíst. Zkuste to prosím znovu.");
    }
    if (status == 502 && code == "overview_generation_failed") {
        const std::string upstream = stringMember(reply, "upstream").value_or("");
        if (upstream == "429") {
            return TavrinError::message("AI má teď napilno (překročen limit). Zkuste to znovu za chvíli.");
        }
        // An upstream status that is missing or "unknown" would tell the user nothing, so it is
        // left out of the text; "500" would appear as "(chyba 500)".
        if (upstream.empty() || upstream == "unknown") {
            return TavrinError::message("Souhrn se teď nepodařilo vygenerovat. Zkuste to znovu za chvíli.");
        }
        return TavrinError::message("Souhrn se teď nepodařilo vygenerovat (chyba " + upstream +
                                    "). Zkuste to znovu za chvíli.");
    }
    if (status == 403 && code == "needs_consent") {
        return TavrinError::message("Nejdřív vyberte, které diktáty smí souhrn použít.");
    }
    if (status == 500 && code == "overview_crashed") {
        const std::string detail = stringMember(reply, "detail").value_or("");
        if (!detail.empty()) {
            return TavrinError::message("Souhrn spadl na serveru (" + detail + "). Zkuste to znovu za chvíli.");
        }
        return TavrinError::message("Souhrn spadl na serveru. Zkuste to znovu za chvíli.");
    }
    if (status == 401) {
        return TavrinError::message("Přihlášení vypršelo. Přihlaste se znovu.");
    }
    if (status == 503) {
        return TavrinError::message("Týdenní souhrny ještě nejsou dostupné. Zkuste to prosím později.");
    }
    // Names the code if there is one and the status otherwise: a 502 with code "x" shows "(x)",
    // and one with an unreadable body shows "(HTTP 502)".
    return TavrinError::transport("Týdenní souhrn se teď nepodařilo načíst (" +
                                  (code.empty() ? "HTTP " + std::to_string(status) : code) + ").");
}

}  // namespace velmar
