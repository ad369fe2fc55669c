#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/loopback_account_service.h"

namespace testsupport {

// The usage, leaderboard and notification procedures of a loopback account service, registered
// on it by the constructor. Parameters of the wrong name or type answer 400 ("PGRST202").
//
// - "report_dictation_usage" {p_session_id, p_audio_seconds, p_word_count, p_outcome,
//   p_provider, p_app_version, p_device_id}: a session id reported before is not counted again
//   ("recorded" false); a "success" adds its words and seconds to the user's successful totals.
//   Answers {"recorded", "successfulWords", "successfulSeconds"} with the totals after it.
// - "report_local_usage" {p_audio_seconds, p_word_count, p_app_version, p_device_id}: adds
//   to the successful totals.
// - "backfill_my_usage_from_history" {}: counted per user.
// - "track_event" {p_name, p_props (an object of strings)}: recorded.
// - "leaderboard_neighbors" {}: {"optedIn": false} for a user who has not opted in; otherwise
//   the opted-in users ranked by successful words (ties by who reported first), with the
//   user's "rank", "successfulWords" and the "neighbors" within two places: "rank", "isMe",
//   "label" (the profile's display name, else "Anonym"), "relativePercent" (words against
//   the leader's, rounded down), "words" and, when set, "avatarUrl".
// - "global_stats" {}: the successful totals of every user plus the archived totals, and the
//   number of users that reported plus the archived users.
// - "my_notifications" {}: the caller's rows of "user_notifications" with no "read_at", newest
//   "created_at" first (the stamps compared as text), each as stored.
class LoopbackAccountUsage {
public:
    explicit LoopbackAccountUsage(LoopbackAccountService& service);

    void setOptedIn(const std::string& userID, bool optedIn);
    void setAvatar(const std::string& userID, nlohmann::json avatarUrl);
    // Totals from before the service's own records, added to the global statistics.
    void setArchivedTotals(std::int64_t words, std::int64_t seconds, std::int64_t users);

    // The parameters of every accepted "report_dictation_usage" and "report_local_usage" call.
    std::vector<nlohmann::json> reports(const std::string& userID) const;
    std::int64_t successfulWords(const std::string& userID) const;
    int backfillCount(const std::string& userID) const;
    // {"p_name", "p_props"} of each event in the order received.
    std::vector<nlohmann::json> events(const std::string& userID) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace testsupport
