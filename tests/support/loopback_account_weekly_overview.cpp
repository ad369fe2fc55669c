/*
 * Serves canned weekly overviews built from word counts that the test sets per user and week.
 * Generating one needs a valid week, consent and enough words; the result is stored, and later
 * requests, edits and deletions work on that stored copy. Counts and overviews are separate maps
 * under one mutex, so changing a count leaves an existing overview as it was until it is generated
 * again by force.
 */
#include "tests/support/loopback_account_weekly_overview.h"

#include <cctype>
#include <map>
#include <mutex>
#include <utility>

namespace testsupport {

struct LoopbackAccountWeeklyOverview::State {
    struct Count {
        std::int64_t words = 0;
        std::int64_t entries = 0;
    };
    mutable std::mutex mutex;
    std::map<std::pair<std::string, std::string>, Count> counts;             // (user, week)
    std::map<std::pair<std::string, std::string>, nlohmann::json> overviews;  // (user, week)
    std::map<std::string, int> generations;

    // Returns zeros for an unknown week without adding an entry; the caller must hold the mutex.
    Count count(const std::string& user, const std::string& week) const {
        const auto found = counts.find({user, week});
        return found == counts.end() ? Count{} : found->second;
    }
};

namespace {

using Json = nlohmann::json;

// Checks the shape alone, ten characters such as "2024-01-08": a month of 99 passes, and the
// weekday is not looked at. The length test has to come first, as it makes the fixed positions
// valid to read.
bool isWeekKey(const Json& value) {
    if (!value.is_string()) return false;
    const std::string text = value.get<std::string>();
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The cast is needed because std::isdigit is undefined for negative char values, which
        // bytes of non-ASCII text can have.
        if (i != 4 && i != 7 && !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

// One settings row with the scope "all" is enough; no rows, or a scope of another type, means no
// consent.
bool consented(const LoopbackAccountService& service, const std::string& userID) {
    for (const Json& row : service.rows("user_settings", userID)) {
        const auto scope = row.find("overview_scope");
        if (scope != row.end() && scope->is_string() && scope->get<std::string>() == "all") return true;
    }
    return false;
}

AccountServiceReply badParameters(const char* name) {
    return AccountServiceReply::failure(400, "PGRST202", std::string(name) + ": bad parameters");
}

}  // namespace

LoopbackAccountWeeklyOverview::LoopbackAccountWeeklyOverview(LoopbackAccountService& service)
    : state_(std::make_shared<State>()) {
    service.onProcedure("my_weekly_word_counts", [state = state_](const AccountServiceCall& call) {
        const Json& p = call.params;
        if (!p.is_object() || !p.contains("p_weeks") || !p.at("p_weeks").is_array()) {
            return badParameters("my_weekly_word_counts");
        }
        Json out = Json::array();
        std::lock_guard lock(state->mutex);
        // Answers one row per requested week in the order asked, repeats included, with zeros for
        // a week that was not set. A non-text entry discards the rows built so far and fails the
        // whole call.
        for (const Json& week : p.at("p_weeks")) {
            if (!week.is_string()) return badParameters("my_weekly_word_counts");
            const auto count = state->count(call.userID, week.get<std::string>());
            out.push_back({{"week_start", week}, {"words", count.words}, {"entries", count.entries}});
        }
        return AccountServiceReply::ok(std::move(out));
    });

    service.onFunction("weekly-overview", [&service, state = state_](const AccountServiceCall& call) {
        const Json& p = call.params;
        if (!p.is_object() || !p.contains("week_start") || !isWeekKey(p.at("week_start")) || !p.contains("force") ||
            !p.at("force").is_boolean()) {
            return AccountServiceReply{400, {{"error", "invalid_week"}}, std::nullopt};
        }
        // Comes before the lookup, so without consent even an overview that is already stored is
        // refused. This check and the clock are read before the lock, so the mutex is not held
        // during calls into the service.
        if (!consented(service, call.userID)) return AccountServiceReply{403, {{"error", "needs_consent"}}, std::nullopt};
        const std::string week = p.at("week_start");
        const std::pair<std::string, std::string> key{call.userID, week};
        const std::string generatedAt = serviceTimestamp(service.now());
        std::lock_guard lock(state->mutex);
        // Without force the stored overview is returned as it is, with any edits and with the
        // counts from when it was made. With force the code goes on and, given enough words,
        // replaces it and drops the edits.
        if (const auto stored = state->overviews.find(key); stored != state->overviews.end() && !p.at("force").get<bool>()) {
            return AccountServiceReply::ok(stored->second);
        }
        const auto count = state->count(call.userID, week);
        // Exactly wordsNeeded words are enough. Below that nothing is generated or counted, and a
        // forced request leaves an older stored overview in place.
        if (count.words < wordsNeeded) {
            return AccountServiceReply::ok(
                {{"eligible", false}, {"weekStart", week}, {"words", count.words}, {"needed", wordsNeeded}});
        }
        // Counts per user across all weeks, so generating one week and then another gives
        // generations 1 and 2. It must be raised before the overview is built, which includes the
        // new number.
        ++state->generations[call.userID];
        Json overview = {
            {"eligible", true},
            {"status", "ready"},
            {"weekStart", week},
            {"title", "Týden od " + week},
            {"summary", "Diktovalo se " + std::to_string(count.words) + " slov."},
            {"summaryEdited", false},
            {"findings", Json::array({{{"label", "Rytmus"}, {"text", "Nejvíc v úterý."}}})},
            {"workedOn", Json::array({{{"topic", "Velmar"}, {"detail", "Souhrny týdne."}}})},
            {"succeeded", Json::array({"Vydání 1.4"})},
            {"openItems", Json::array()},
            {"nextSteps", Json::array({{{"id", "s1"}, {"text", "Dopsat testy"}, {"state", "open"}}})},
            {"quote", nullptr},
            {"wordsUsed", count.words},
            {"entriesUsed", count.entries},
            {"entriesTotal", count.entries},
            {"keySource", "service"},
            {"generatedAt", generatedAt},
            {"stale", false},
            {"words", count.words},
            {"needed", wordsNeeded},
            {"generation", state->generations[call.userID]},
        };
        // Stores a copy first, because the next line moves the overview into the reply.
        state->overviews[key] = overview;
        return AccountServiceReply::ok(std::move(overview));
    });

    service.onProcedure("update_my_weekly_overview", [state = state_](const AccountServiceCall& call) {
        const Json& p = call.params;
        // Both the summary and the steps must be present, but either may be null, which leaves
        // that part unchanged.
        if (!p.is_object() || !p.contains("p_week_start") || !p.at("p_week_start").is_string() ||
            !p.contains("p_summary") || !p.contains("p_steps")) {
            return badParameters("update_my_weekly_overview");
        }
        std::lock_guard lock(state->mutex);
        const auto stored = state->overviews.find({call.userID, p.at("p_week_start").get<std::string>()});
        // Without a stored overview nothing is created, and the call still answers success.
        if (stored != state->overviews.end()) {
            if (!p.at("p_summary").is_null()) {
                stored->second["summary"] = p.at("p_summary");
                stored->second["summaryEdited"] = true;
            }
            // Replaces the whole list of steps; "summaryEdited" follows the summary alone.
            if (!p.at("p_steps").is_null()) stored->second["nextSteps"] = p.at("p_steps");
        }
        return AccountServiceReply::ok(nullptr);
    });

    service.onProcedure("delete_my_weekly_overview", [state = state_](const AccountServiceCall& call) {
        const Json& p = call.params;
        if (!p.is_object()) return badParameters("delete_my_weekly_overview");
        std::lock_guard lock(state->mutex);
        // Leaving the key out deletes all of the caller's overviews, while a null value is not
        // text and is rejected. The counts and the generation number stay, so after two
        // generations and a deletion the next overview is number 3.
        if (const auto week = p.find("p_week_start"); week != p.end()) {
            if (!week->is_string()) return badParameters("delete_my_weekly_overview");
            state->overviews.erase({call.userID, week->get<std::string>()});
        } else {
            std::erase_if(state->overviews, [&](const auto& entry) { return entry.first.first == call.userID; });
        }
        return AccountServiceReply::ok(nullptr);
    });
}

// Overwrites the week's counts instead of adding to them.
void LoopbackAccountWeeklyOverview::setWeek(const std::string& userID, const std::string& weekStart,
                                            std::int64_t words, std::int64_t entries) {
    std::lock_guard lock(state_->mutex);
    state_->counts[{userID, weekStart}] = {words, entries};
}

// Hands out a copy, or nothing if the week was not generated or has been deleted.
std::optional<nlohmann::json> LoopbackAccountWeeklyOverview::storedOverview(const std::string& userID,
                                                                           const std::string& weekStart) const {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->overviews.find({userID, weekStart});
    if (found == state_->overviews.end()) return std::nullopt;
    return found->second;
}

// Tells a fresh generation from a stored answer: requests served from the stored overview do not
// raise it.
int LoopbackAccountWeeklyOverview::generationCount(const std::string& userID) const {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->generations.find(userID);
    return found == state_->generations.end() ? 0 : found->second;
}

}  // namespace testsupport
