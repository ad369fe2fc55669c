#include <algorithm>
#include <cmath>

#include "core/account/supabase_account_client.h"
#include "platform/json/json_date.h"
#include "platform/json/json_decoding.h"
#include "platform/text/text.h"

namespace velmar {
namespace {

constexpr int kLowestSuccess = 200;
constexpr int kPastSuccess = 300;

constexpr const char* kDictionaryColumns = "canonical,aliases,source,confidence,correction_count,enabled,updated_at,deleted_at";
constexpr const char* kSnippetColumns = "spoken_trigger,expansion,mode,is_enabled,updated_at,deleted_at";
const SupabaseAccountClient::Headers kUpsert = {{"Prefer", "resolution=merge-duplicates,return=minimal"}};
const SupabaseAccountClient::Headers kMinimal = {{"Prefer", "return=minimal"}};
// The snippet and preferences uploads read back the service's stamps of what they wrote.
const SupabaseAccountClient::Headers kUpsertReturning = {{"Prefer", "resolution=merge-duplicates,return=representation"}};
const SupabaseAccountClient::Headers kReturning = {{"Prefer", "return=representation"}};

std::string ownRows(const AuthSession& session) { return "eq." + session.userID; }

double clampedConfidence(double confidence) {
    if (std::isnan(confidence) || confidence < 0) {
        return 0;
    }
    return confidence > 1 ? 1 : confidence;
}

template <class Row>
std::vector<Row> rowsOf(const std::string& data) {
    const nlohmann::json reply = platform::parseBoundedJson(data);
    if (!reply.is_array()) {
        throw nlohmann::json::type_error::create(302, std::string("rows must be an array, but are ") + reply.type_name(),
                                                 &reply);
    }
    std::vector<Row> rows;
    rows.reserve(reply.size());
    for (const nlohmann::json& row : reply) {
        rows.push_back(row.get<Row>());
    }
    return rows;
}

// The change time of the preferences, when it is a readable date; never an error.
std::optional<std::chrono::system_clock::time_point> changeTime(const nlohmann::json& row) {
    const auto value = row.find("preferences_updated_at");
    if (value == row.end() || !value->is_string()) {
        return std::nullopt;
    }
    try {
        return SupabaseAccountClient::parseServiceDate(*value);
    } catch (const TavrinError&) {
        return std::nullopt;
    }
}

}  // namespace

nlohmann::json SupabaseAccountClient::dictionaryRow(const SyncedDictionaryEntry& entry, const AuthSession& session) {
    nlohmann::json aliases = nlohmann::json::array();
    for (const std::string& alias : entry.aliases) {
        aliases.push_back(platform::text::prefixGraphemes(alias, 120));
    }
    const bool knownSource = entry.source == "manual" || entry.source == "learned" || entry.source == "imported";
    return {
        {"user_id", session.userID},
        {"canonical", platform::text::prefixGraphemes(entry.canonical, 160)},
        {"aliases", std::move(aliases)},
        {"source", knownSource ? entry.source : "manual"},
        {"confidence", clampedConfidence(entry.confidence)},
        {"correction_count", entry.correctionCount < 0 ? 0 : entry.correctionCount},
        {"enabled", entry.enabled},
        {"deleted_at", nullptr},
    };
}

nlohmann::json SupabaseAccountClient::snippetRow(const SyncedSnippet& snippet, const AuthSession& session) {
    return {
        {"user_id", session.userID},
        {"spoken_trigger", platform::text::prefixGraphemes(snippet.trigger, 120)},
        {"expansion", platform::text::prefixGraphemes(snippet.expansion, 8000)},
        {"mode", snippet.mode == "anywhere" ? "anywhere" : "standalone"},
        {"is_enabled", snippet.enabled},
        {"deleted_at", nullptr},
    };
}

std::string SupabaseAccountClient::inFilterList(const std::vector<std::string>& values) {
    std::string list;
    for (const std::string& value : values) {
        if (!list.empty()) {
            list += ',';
        }
        list += '"';
        for (const char c : value) {
            if (c == '"' || c == '\\') {
                list += '\\';
            }
            list += c;
        }
        list += '"';
    }
    return list;
}

platform::HttpRequest SupabaseAccountClient::dictionaryPullRequest(const AuthSession& session) const {
    return request("rest/v1/dictionary_entries", "GET",
                   {{"select", kDictionaryColumns}, {"user_id", ownRows(session)}, {"limit", "2000"}}, std::nullopt,
                   &session, {});
}

platform::HttpRequest SupabaseAccountClient::snippetsPullRequest(const AuthSession& session) const {
    return request("rest/v1/snippets", "GET",
                   {{"select", kSnippetColumns}, {"user_id", ownRows(session)}, {"limit", "1000"}}, std::nullopt,
                   &session, {});
}

platform::HttpRequest SupabaseAccountClient::preferencesPullRequest(const AuthSession& session) const {
    return request("rest/v1/user_settings", "GET",
                   {{"select", "preferences,preferences_updated_at"}, {"user_id", ownRows(session)}}, std::nullopt,
                   &session, {});
}

platform::HttpRequest SupabaseAccountClient::dictionaryPushRequest(
    const AuthSession& session, const std::vector<SyncedDictionaryEntry>& entries) const {
    nlohmann::json rows = nlohmann::json::array();
    for (const SyncedDictionaryEntry& entry : entries) {
        rows.push_back(dictionaryRow(entry, session));
    }
    return request("rest/v1/dictionary_entries", "POST", {{"on_conflict", "user_id,canonical"}}, rows, &session,
                   kUpsert);
}

platform::HttpRequest SupabaseAccountClient::snippetsPushRequest(const AuthSession& session,
                                                                 const std::vector<SyncedSnippet>& snippets) const {
    nlohmann::json rows = nlohmann::json::array();
    for (const SyncedSnippet& snippet : snippets) {
        rows.push_back(snippetRow(snippet, session));
    }
    return request("rest/v1/snippets", "POST", {{"on_conflict", "user_id,spoken_trigger"}, {"select", kSnippetColumns}},
                   rows, &session, kUpsertReturning);
}

platform::HttpRequest SupabaseAccountClient::dictionaryTombstoneRequest(
    const AuthSession& session, const std::vector<std::string>& canonicals) const {
    const nlohmann::json body = {{"deleted_at", platform::iso8601String(now())}, {"aliases", nlohmann::json::array()}};
    return request("rest/v1/dictionary_entries", "PATCH",
                   {{"user_id", ownRows(session)}, {"canonical", "in.(" + inFilterList(canonicals) + ")"}}, body,
                   &session, kMinimal);
}

platform::HttpRequest SupabaseAccountClient::snippetsTombstoneRequest(const AuthSession& session,
                                                                      const std::vector<std::string>& triggers) const {
    // The middle dot keeps the column non-empty while dropping the text.
    const nlohmann::json body = {{"deleted_at", platform::iso8601String(now())}, {"expansion", "\u00B7"}};
    return request("rest/v1/snippets", "PATCH",
                   {{"user_id", ownRows(session)}, {"spoken_trigger", "in.(" + inFilterList(triggers) + ")"}}, body,
                   &session, kMinimal);
}

platform::HttpRequest SupabaseAccountClient::preferencesPushRequest(const AuthSession& session,
                                                                    const SyncedPreferences& preferences) const {
    return request("rest/v1/user_settings", "PATCH",
                   {{"user_id", ownRows(session)}, {"select", "preferences_updated_at"}},
                   nlohmann::json{{"preferences", preferences}}, &session, kReturning);
}

std::vector<SyncedDictionaryEntry> SupabaseAccountClient::pullDictionary(const AuthSession& session,
                                                                         std::stop_token stop) const {
    return rowsOf<SyncedDictionaryEntry>(perform(dictionaryPullRequest(session), kLowestSuccess, kPastSuccess, stop));
}

std::vector<SyncedSnippet> SupabaseAccountClient::pullSnippets(const AuthSession& session,
                                                               std::stop_token stop) const {
    return rowsOf<SyncedSnippet>(perform(snippetsPullRequest(session), kLowestSuccess, kPastSuccess, stop));
}

RemotePreferences SupabaseAccountClient::pullPreferences(const AuthSession& session, std::stop_token stop) const {
    return decodePreferences(perform(preferencesPullRequest(session), kLowestSuccess, kPastSuccess, stop));
}

void SupabaseAccountClient::pushDictionary(const AuthSession& session,
                                           const std::vector<SyncedDictionaryEntry>& entries,
                                           std::stop_token stop) const {
    if (entries.empty()) {
        return;
    }
    perform(dictionaryPushRequest(session, entries), kLowestSuccess, kPastSuccess, stop);
}

std::vector<SyncedSnippet> SupabaseAccountClient::pushSnippets(const AuthSession& session,
                                                               const std::vector<SyncedSnippet>& snippets,
                                                               std::stop_token stop) const {
    if (snippets.empty()) {
        return {};
    }
    return rowsOf<SyncedSnippet>(perform(snippetsPushRequest(session, snippets), kLowestSuccess, kPastSuccess, stop));
}

void SupabaseAccountClient::tombstoneDictionary(const AuthSession& session,
                                                const std::vector<std::string>& canonicals,
                                                std::stop_token stop) const {
    if (canonicals.empty()) {
        return;
    }
    perform(dictionaryTombstoneRequest(session, canonicals), kLowestSuccess, kPastSuccess, stop);
}

void SupabaseAccountClient::tombstoneSnippets(const AuthSession& session, const std::vector<std::string>& triggers,
                                              std::stop_token stop) const {
    if (triggers.empty()) {
        return;
    }
    perform(snippetsTombstoneRequest(session, triggers), kLowestSuccess, kPastSuccess, stop);
}

std::optional<std::chrono::system_clock::time_point> SupabaseAccountClient::pushPreferences(
    const AuthSession& session, const SyncedPreferences& preferences, std::stop_token stop) const {
    const std::string data = perform(preferencesPushRequest(session, preferences), kLowestSuccess, kPastSuccess, stop);
    // The stamp only sharpens the next sync's decision: a reply without one is no failure.
    try {
        const nlohmann::json reply = platform::parseBoundedJson(data);
        if (reply.is_array() && !reply.empty() && reply.front().is_object()) {
            return changeTime(reply.front());
        }
    } catch (const nlohmann::json::exception&) {
    }
    return std::nullopt;
}

RemotePreferences SupabaseAccountClient::decodePreferences(const std::string& data) {
    const nlohmann::json reply = platform::parseBoundedJson(data);
    const bool rowsOfObjects = reply.is_array() && std::all_of(reply.begin(), reply.end(), [](const nlohmann::json& row) {
        return row.is_object();
    });
    if (!rowsOfObjects || reply.empty()) {
        return {};
    }
    const nlohmann::json& row = reply.front();
    RemotePreferences remote;
    remote.updatedAt = changeTime(row);
    if (const auto preferences = row.find("preferences");
        preferences != row.end() && preferences->is_object() && !preferences->empty()) {
        remote.preferences = preferences->get<SyncedPreferences>();
    }
    return remote;
}

}  // namespace velmar
