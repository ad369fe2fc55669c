/*
 * Cleans nicknames and turns two remote procedures, the leaderboard around a user and the global
 * totals, into typed values. A call builds a request with an empty JSON object, hands it to
 * perform with the accepted status bounds, and passes the reply text to a static decoder. The
 * decoder parses it and lets nlohmann pick the matching from_json, which throws on a missing
 * required key. The to_json functions write the same keys, so a value survives a round trip.
 */
#include "core/account/leaderboard.h"

#include <unicode/uchar.h>

#include "core/account/supabase_account_client.h"
#include "platform/json/json_decoding.h"
#include "platform/net/parsed_url.h"
#include "platform/text/text.h"

namespace velmar {
namespace {

constexpr int kLowestSuccess = 200;
constexpr int kPastSuccess = 300;

// Reduces the general category to a bit mask, so one test covers every letter and mark category.
// Digits, emoji, tabs and U+00A0 fall outside it; only the plain space passes as a separator.
bool keptInNickname(char32_t c) {
    if (c == U' ' || c == U'-' || c == U'\'') return true;
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

// Only a parsable address whose scheme is literally "https" (not "HTTPS") is shown.
std::optional<std::string> secureAddress(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const auto url = platform::ParsedURL::parse(*text);
    if (!url || url->scheme != "https") return std::nullopt;
    return text;
}

}  // namespace

std::string LeaderboardPolicy::sanitizedNickname(std::string_view nickname) {
    std::u32string kept;
    for (const char32_t c : platform::text::scalars(nickname)) {
        // Tested before adding, and only kept characters count: in "2024Jan" the digits use up
        // none of the limit.
        if (kept.size() == static_cast<std::size_t>(nicknameMaxLength)) break;
        if (keptInNickname(c)) kept.push_back(c);
    }
    std::u32string joined;
    std::size_t start = 0;
    while (start < kept.size()) {
        std::size_t end = kept.find(U' ', start);
        if (end == std::u32string::npos) end = kept.size();
        // Two adjacent spaces, or one at the start, give an empty stretch with end == start.
        // Skipping it collapses runs and trims the edges, since a space is written only between
        // two words.
        if (end > start) {
            if (!joined.empty()) joined.push_back(U' ');
            joined.append(kept, start, end - start);
        }
        // After the last word end is kept.size(), so start passes it and the loop stops.
        start = end + 1;
    }
    return platform::text::fromScalars(joined);
}

void to_json(nlohmann::json& json, const LeaderboardRow& row) {
    json = nlohmann::json::object();
    json["rank"] = row.rank;
    json["isMe"] = row.isMe;
    json["label"] = row.label;
    json["relativePercent"] = row.relativePercent;
    if (row.words) json["words"] = *row.words;
    if (row.avatarURL) json["avatarUrl"] = *row.avatarURL;
}

void from_json(const nlohmann::json& json, LeaderboardRow& row) {
    // The values are positional and must follow the member order of LeaderboardRow. The temporary
    // is complete before the assignment, so a throw leaves row unchanged.
    row = LeaderboardRow{platform::requiredValue<int>(json, "rank"),
                         platform::requiredValue<bool>(json, "isMe"),
                         platform::requiredValue<std::string>(json, "label"),
                         platform::requiredValue<int>(json, "relativePercent"),
                         platform::strictOptionalValue<int>(json, "words"),
                         secureAddress(platform::strictOptionalValue<std::string>(json, "avatarUrl"))};
}

void to_json(nlohmann::json& json, const LeaderboardResult& result) {
    json = nlohmann::json::object();
    json["optedIn"] = result.optedIn;
    if (result.rank) json["rank"] = *result.rank;
    if (result.successfulWords) json["successfulWords"] = *result.successfulWords;
    // An empty list is still written, as []; only an absent one drops the key.
    if (result.neighbors) json["neighbors"] = *result.neighbors;
}

void from_json(const nlohmann::json& json, LeaderboardResult& result) {
    // The rows decode through their own from_json, so one bad row fails the whole reply.
    result = LeaderboardResult{platform::requiredValue<bool>(json, "optedIn"),
                               platform::strictOptionalValue<int>(json, "rank"),
                               platform::strictOptionalValue<int>(json, "successfulWords"),
                               platform::strictOptionalValue<std::vector<LeaderboardRow>>(json, "neighbors")};
}

void to_json(nlohmann::json& json, const GlobalStats& stats) {
    json = nlohmann::json{
        {"totalWords", stats.totalWords}, {"totalSeconds", stats.totalSeconds}, {"totalUsers", stats.totalUsers}};
}

void from_json(const nlohmann::json& json, GlobalStats& stats) {
    // Read as 64-bit because totals such as 5,000,000,000 do not fit an int.
    stats = GlobalStats{platform::requiredValue<std::int64_t>(json, "totalWords"),
                        platform::requiredValue<std::int64_t>(json, "totalSeconds"),
                        platform::requiredValue<std::int64_t>(json, "totalUsers")};
}

LeaderboardResult SupabaseAccountClient::decodeLeaderboard(const std::string& data) {
    return platform::parseBoundedJson(data).get<LeaderboardResult>();
}

GlobalStats SupabaseAccountClient::decodeGlobalStats(const std::string& data) {
    return platform::parseBoundedJson(data).get<GlobalStats>();
}

LeaderboardResult SupabaseAccountClient::leaderboardNeighbors(const AuthSession& session, std::stop_token stop) const {
    // The procedure takes no arguments; the session is what ties the request to a user.
    return decodeLeaderboard(perform(rpcRequest("leaderboard_neighbors", nlohmann::json::object(), session),
                                     kLowestSuccess, kPastSuccess, stop));
}

GlobalStats SupabaseAccountClient::globalStats(const AuthSession& session, std::stop_token stop) const {
    return decodeGlobalStats(
        perform(rpcRequest("global_stats", nlohmann::json::object(), session), kLowestSuccess, kPastSuccess, stop));
}

}  // namespace velmar
