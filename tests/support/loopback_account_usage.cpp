/*
 * Keeps usage totals, leaderboard membership, events and backfill counts per user in one
 * mutex-guarded state, which the procedure handlers and the test's accessors share. The two report
 * procedures feed the totals; the leaderboard and the global statistics are computed from them on
 * request. Notifications and display names are instead read from the service's own rows, so two
 * handlers also hold a reference to the service. Each handler checks its parameters before it
 * touches the state, so a rejected call changes nothing.
 */
#include "tests/support/loopback_account_usage.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace testsupport {

struct LoopbackAccountUsage::State {
    struct Totals {
        std::int64_t words = 0;
        std::int64_t seconds = 0;
        std::size_t order = 0;  // when the user first reported
    };

    mutable std::mutex mutex;
    std::map<std::string, Totals> totals;  // user → successful totals
    // One set for all users: a session id reported by one user counts as a repeat when another
    // user sends it.
    std::set<std::string> reportedSessions;
    // A user gets an entry with the first accepted report, so the size of this map is the number
    // of reporting users in the global statistics.
    std::map<std::string, std::vector<nlohmann::json>> reports;
    std::map<std::string, int> backfills;
    std::map<std::string, std::vector<nlohmann::json>> events;
    std::set<std::string> optedIn;
    std::map<std::string, nlohmann::json> avatars;
    std::int64_t archivedWords = 0;
    std::int64_t archivedSeconds = 0;
    std::int64_t archivedUsers = 0;

    // Finds the user's totals or creates them at zero; the caller must hold the mutex. The order
    // is the map's size before the insertion, so users get 0, 1, 2 and so on, without repeats
    // because entries are not erased. The first call for a user fixes it, whether that comes from
    // a report or from opting in. The returned reference stays valid when other users are added,
    // as std::map does not move its elements.
    Totals& totalsOf(const std::string& userID) {
        auto found = totals.find(userID);
        if (found == totals.end()) found = totals.emplace(userID, Totals{0, 0, totals.size()}).first;
        return found->second;
    }
};

namespace {

using Json = nlohmann::json;

// Whether `params` holds exactly these keys, each of the JSON type its kind says.
bool hasParams(const Json& params, const std::map<std::string, Json::value_t>& expected) {
    // Equal sizes plus every expected key found means there is no extra key, so the loop need not
    // look for unknown ones. An empty expectation accepts just an empty object.
    if (!params.is_object() || params.size() != expected.size()) return false;
    for (const auto& [key, type] : expected) {
        const auto value = params.find(key);
        if (value == params.end()) return false;
        const bool integer = value->is_number_integer();
        // Parsed non-negative integers have the type number_unsigned, so a plain type comparison
        // with number_integer would reject 5. The integer kind therefore accepts both signed and
        // unsigned values, but not 5.0.
        if (type == Json::value_t::number_integer ? !integer : value->type() != type) return false;
    }
    return true;
}

constexpr Json::value_t integer = Json::value_t::number_integer;
constexpr Json::value_t text = Json::value_t::string;

AccountServiceReply badParams(const std::string& procedure) {
    return AccountServiceReply::failure(400, "PGRST202", procedure + ": bad parameters");
}

// Takes the first profile row alone; a missing row, a missing or non-text name and an empty name
// all end in the fallback.
std::string labelOf(const LoopbackAccountService& service, const std::string& userID) {
    const auto profiles = service.rows("profiles", userID);
    if (!profiles.empty()) {
        const auto name = profiles.front().find("display_name");
        if (name != profiles.front().end() && name->is_string() && !name->get<std::string>().empty()) {
            return name->get<std::string>();
        }
    }
    return "Anonym";
}

}  // namespace

LoopbackAccountUsage::LoopbackAccountUsage(LoopbackAccountService& service) : state_(std::make_shared<State>()) {
    service.onProcedure("report_dictation_usage", [state = state_](const AccountServiceCall& call) {
        if (!hasParams(call.params, {{"p_session_id", text}, {"p_audio_seconds", integer}, {"p_word_count", integer},
                                     {"p_outcome", text}, {"p_provider", text}, {"p_app_version", text},
                                     {"p_device_id", text}})) {
            return badParams("report_dictation_usage");
        }
        std::lock_guard lock(state->mutex);
        // Fetched before the duplicate check because the reply carries the totals even when
        // nothing is added.
        State::Totals& totals = state->totalsOf(call.userID);
        // insert() tells in one step whether the id is new and remembers it. The outcome does not
        // matter here: an id first sent with a failed outcome is used up, and a later "success"
        // with it adds nothing. For example, 10 words sent twice under one id answer true with 10,
        // then false with 10.
        const bool recorded = state->reportedSessions.insert(call.params.at("p_session_id").get<std::string>()).second;
        if (recorded) {
            state->reports[call.userID].push_back(call.params);
            if (call.params.at("p_outcome") == "success") {
                totals.words += call.params.at("p_word_count").get<std::int64_t>();
                totals.seconds += call.params.at("p_audio_seconds").get<std::int64_t>();
            }
        }
        return AccountServiceReply::ok(
            {{"recorded", recorded}, {"successfulWords", totals.words}, {"successfulSeconds", totals.seconds}});
    });
    service.onProcedure("report_local_usage", [state = state_](const AccountServiceCall& call) {
        if (!hasParams(call.params, {{"p_audio_seconds", integer}, {"p_word_count", integer},
                                     {"p_app_version", text}, {"p_device_id", text}})) {
            return badParams("report_local_usage");
        }
        std::lock_guard lock(state->mutex);
        State::Totals& totals = state->totalsOf(call.userID);
        // There is no session id to compare, so the same call sent twice is stored and counted
        // twice.
        state->reports[call.userID].push_back(call.params);
        totals.words += call.params.at("p_word_count").get<std::int64_t>();
        totals.seconds += call.params.at("p_audio_seconds").get<std::int64_t>();
        return AccountServiceReply{204, nullptr, std::string()};
    });
    service.onProcedure("backfill_my_usage_from_history", [state = state_](const AccountServiceCall& call) {
        if (!hasParams(call.params, {})) return badParams("backfill_my_usage_from_history");
        std::lock_guard lock(state->mutex);
        ++state->backfills[call.userID];
        return AccountServiceReply{204, nullptr, std::string()};
    });
    service.onProcedure("track_event", [state = state_](const AccountServiceCall& call) {
        if (!hasParams(call.params, {{"p_name", text}, {"p_props", Json::value_t::object}})) {
            return badParams("track_event");
        }
        // Iterating a JSON object yields its values. All of them are checked before the event is
        // stored, so one non-text value rejects the whole event.
        for (const Json& value : call.params.at("p_props")) {
            if (!value.is_string()) return badParams("track_event");
        }
        std::lock_guard lock(state->mutex);
        state->events[call.userID].push_back(call.params);
        return AccountServiceReply::ok(nullptr);
    });
    service.onProcedure("leaderboard_neighbors", [&service, state = state_](const AccountServiceCall& call) {
        if (!hasParams(call.params, {})) return badParams("leaderboard_neighbors");
        std::vector<std::pair<std::string, State::Totals>> board;
        std::map<std::string, Json> avatars;
        {
            std::lock_guard lock(state->mutex);
            // Leaving here for a user who has not opted in guarantees that the board holds the
            // caller. The later search therefore finds an entry, and front() has an element to
            // return.
            if (state->optedIn.count(call.userID) == 0) return AccountServiceReply::ok({{"optedIn", false}});
            for (const std::string& user : state->optedIn) board.emplace_back(user, state->totalsOf(user));
            avatars = state->avatars;
        }
        // More words come first, and equal words fall back to the lower order. As no two users
        // share an order, the ranking is the same on each call although std::sort is not stable.
        std::sort(board.begin(), board.end(), [](const auto& a, const auto& b) {
            return a.second.words != b.second.words ? a.second.words > b.second.words : a.second.order < b.second.order;
        });
        const auto me = std::find_if(board.begin(), board.end(), [&](const auto& e) { return e.first == call.userID; });
        const std::ptrdiff_t myIndex = me - board.begin();
        const std::int64_t leader = board.front().second.words;
        Json neighbors = Json::array();
        // Covers up to two places on either side of the caller, cut off at the ends of the board.
        // With five users, index 0 gives ranks 1 to 3 and index 4 gives ranks 3 to 5. The signed
        // type matters: 0 - 2 must be negative for the clamp to work.
        for (std::ptrdiff_t i = std::max<std::ptrdiff_t>(0, myIndex - 2);
             i < std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(board.size()), myIndex + 3); ++i) {
            const auto& [user, totals] = board[static_cast<std::size_t>(i)];
            // The percentage multiplies before the integer division, so 200 words against a
            // leader's 300 give 66 instead of 0. A leader with no words gives 0, which avoids
            // dividing by zero.
            Json row = {{"rank", i + 1},
                        {"isMe", user == call.userID},
                        {"label", labelOf(service, user)},
                        {"relativePercent", leader == 0 ? 0 : totals.words * 100 / leader},
                        {"words", totals.words}};
            // The key is left out for a user without a set avatar; an avatar set to JSON null is
            // sent as null.
            if (const auto avatar = avatars.find(user); avatar != avatars.end()) row["avatarUrl"] = avatar->second;
            neighbors.push_back(std::move(row));
        }
        return AccountServiceReply::ok({{"optedIn", true},
                                        {"rank", myIndex + 1},
                                        {"successfulWords", me->second.words},
                                        {"neighbors", std::move(neighbors)}});
    });
    service.onProcedure("global_stats", [state = state_](const AccountServiceCall& call) {
        if (!hasParams(call.params, {})) return badParams("global_stats");
        std::lock_guard lock(state->mutex);
        std::int64_t words = state->archivedWords;
        std::int64_t seconds = state->archivedSeconds;
        // Counts every user with totals, opted in or not. The user count below comes from the
        // reports instead, so someone who merely opted in is not included: 10 archived users and 2
        // reporting ones give 12.
        for (const auto& [user, totals] : state->totals) {
            words += totals.words;
            seconds += totals.seconds;
        }
        return AccountServiceReply::ok(
            {{"totalWords", words},
             {"totalSeconds", seconds},
             {"totalUsers", state->archivedUsers + static_cast<std::int64_t>(state->reports.size())}});
    });
    service.onProcedure("my_notifications", [&service](const AccountServiceCall& call) {
        if (!hasParams(call.params, {})) return badParams("my_notifications");
        std::vector<Json> unread;
        // Works on a copy of each row, because the user id is removed from it before sending.
        for (Json row : service.rows("user_notifications", call.userID)) {
            // A missing "read_at" and a null one both mean unread.
            if (row.contains("read_at") && !row.at("read_at").is_null()) continue;
            row.erase("user_id");
            unread.push_back(std::move(row));
        }
        // Rows with equal stamps keep the order in which the service returned them, and rows
        // without a stamp compare as empty text and go last. Comparing as text matches time order
        // as long as the stamps share one fixed-width format.
        std::stable_sort(unread.begin(), unread.end(), [](const Json& a, const Json& b) {
            return a.value("created_at", "") > b.value("created_at", "");
        });
        return AccountServiceReply::ok(Json(unread));
    });
}

void LoopbackAccountUsage::setOptedIn(const std::string& userID, bool optedIn) {
    std::lock_guard lock(state_->mutex);
    if (optedIn) {
        state_->optedIn.insert(userID);
        // Creates the zero totals now, which gives a user without reports a place in the tie
        // order. Opting out leaves the totals alone, so a user who returns has the same words and
        // order as before.
        state_->totalsOf(userID);
    } else {
        state_->optedIn.erase(userID);
    }
}

void LoopbackAccountUsage::setAvatar(const std::string& userID, nlohmann::json avatarUrl) {
    std::lock_guard lock(state_->mutex);
    state_->avatars[userID] = std::move(avatarUrl);
}

// Replaces the earlier archived values; it does not add to them.
void LoopbackAccountUsage::setArchivedTotals(std::int64_t words, std::int64_t seconds, std::int64_t users) {
    std::lock_guard lock(state_->mutex);
    state_->archivedWords = words;
    state_->archivedSeconds = seconds;
    state_->archivedUsers = users;
}

std::vector<nlohmann::json> LoopbackAccountUsage::reports(const std::string& userID) const {
    std::lock_guard lock(state_->mutex);
    // Uses find() because indexing would insert an empty entry for an unknown user, and that would
    // raise the number of users in "global_stats".
    const auto found = state_->reports.find(userID);
    return found == state_->reports.end() ? std::vector<nlohmann::json>{} : found->second;
}

// An unknown user has 0 words, the same answer as a user whose reports all failed.
std::int64_t LoopbackAccountUsage::successfulWords(const std::string& userID) const {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->totals.find(userID);
    return found == state_->totals.end() ? 0 : found->second.words;
}

int LoopbackAccountUsage::backfillCount(const std::string& userID) const {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->backfills.find(userID);
    return found == state_->backfills.end() ? 0 : found->second;
}

std::vector<nlohmann::json> LoopbackAccountUsage::events(const std::string& userID) const {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->events.find(userID);
    return found == state_->events.end() ? std::vector<nlohmann::json>{} : found->second;
}

}  // namespace testsupport
