#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/loopback_account_service.h"

namespace testsupport {

// The weekly-overview procedures and edge function of a loopback account service, registered
// on it by the constructor. The words of a week are what setWeek gave (none: 0 words):
//
// - "my_weekly_word_counts" {p_weeks}: [{week_start, words, entries}] for each key, in order.
// - "weekly-overview" {week_start, force, ids?}: a key that is not "yyyy-MM-dd" answers 400
//   {"error":"invalid_week"}; without the scope "all" in the user's "user_settings" 403
//   {"error":"needs_consent"}. A stored overview is returned unless `force`; a week below
//   8000 words gets {"eligible":false, weekStart, words, needed}; otherwise a new overview
//   (status "ready", generatedAt the service's clock in its time-stamp form) is stored and returned.
// - "update_my_weekly_overview" {p_week_start, p_summary, p_steps}: a non-null summary replaces
//   the stored one and marks it edited, non-null steps replace the next steps; no stored
//   overview: no effect.
// - "delete_my_weekly_overview" {p_week_start?}: removes that week's overview, or all of them.
class LoopbackAccountWeeklyOverview {
public:
    static constexpr std::int64_t wordsNeeded = 8000;

    explicit LoopbackAccountWeeklyOverview(LoopbackAccountService& service);

    void setWeek(const std::string& userID, const std::string& weekStart, std::int64_t words, std::int64_t entries);
    // The stored overview of the week, as the function returns it.
    std::optional<nlohmann::json> storedOverview(const std::string& userID, const std::string& weekStart) const;
    int generationCount(const std::string& userID) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace testsupport
