#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmar {

// The rule for the nickname the leaderboard shows, stored as the profile's display name.
struct LeaderboardPolicy {
    LeaderboardPolicy() = delete;

    // Counted in Unicode scalars.
    static constexpr int nicknameMaxLength = 15;

    // Keeps letters, combining marks, U+0020, "-" and "'"; then the first nicknameMaxLength
    // scalars; then collapses runs of spaces and trims them. Spaces removed by the last step
    // still count towards the limit. May be empty; never fails.
    static std::string sanitizedNickname(std::string_view nickname);
};

// One entry of the leaderboard, identified by its rank.
struct LeaderboardRow {
    int rank = 0;
    bool isMe = false;
    std::string label;
    int relativePercent = 0;
    std::optional<int> words;
    std::optional<std::string> avatarURL;  // only an address whose scheme is exactly "https"

    int id() const { return rank; }
    bool operator==(const LeaderboardRow&) const = default;
};

// The stretch of the leaderboard around the signed-in user.
struct LeaderboardResult {
    bool optedIn = false;
    std::optional<int> rank;
    std::optional<int> successfulWords;
    std::optional<std::vector<LeaderboardRow>> neighbors;  // in the order of the reply

    bool operator==(const LeaderboardResult&) const = default;
};

// The totals over all users of the service.
struct GlobalStats {
    std::int64_t totalWords = 0;
    std::int64_t totalSeconds = 0;
    std::int64_t totalUsers = 0;

    bool operator==(const GlobalStats&) const = default;
};

// Under the procedures' camel-case keys ("avatarUrl" for the avatar); optionals written only
// when present. A missing avatar, or one that is not a secure address, reads as none.
void to_json(nlohmann::json& json, const LeaderboardRow& row);
void from_json(const nlohmann::json& json, LeaderboardRow& row);
void to_json(nlohmann::json& json, const LeaderboardResult& result);
void from_json(const nlohmann::json& json, LeaderboardResult& result);
void to_json(nlohmann::json& json, const GlobalStats& stats);
void from_json(const nlohmann::json& json, GlobalStats& stats);

}  // namespace velmar
