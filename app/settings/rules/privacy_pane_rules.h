#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmar::settings::privacy {

// The intro line under the pane's lock.
std::string_view introText(bool signedIn);

// The local history row: the account's sync failure stands in for its text while signed in.
std::string historySubtitle(bool signedIn, const std::optional<std::string>& syncError);

// The learned-corrections row, from the learned dictionary entries and the personal filler words.
std::string learnedSubtitle(std::int64_t learned, std::size_t fillers);
// "Zapomenout naučené" has something to forget.
bool canForgetLearned(std::int64_t learned, std::size_t fillers);

// The clear-history row: the account's copy goes too only while signed in with the sync on.
std::string_view clearHistorySubtitle(bool signedIn, bool historySync);

// The weekly-summary switch over the account's scope: absent while not loaded yet, loaded
// without a scope when the summary is off.
using OverviewScope = std::optional<std::optional<std::string>>;
struct SummarySwitch {
    bool on = false;
    bool enabled = false;
    bool operator==(const SummarySwitch&) const = default;
};
SummarySwitch summarySwitch(const OverviewScope& scope, bool scopeBusy);
// The group coming on screen asks for the scope only until it is loaded.
bool needsScopeLoad(const OverviewScope& scope);

// What flipping the switch asks of the account, in this order.
enum class SummaryCall { setScopeAll, setScopeNone, deleteAllWeeks };
std::vector<SummaryCall> summaryCalls(bool on);

// The account-deletion confirmation's title.
std::string deleteAccountTitle(const std::optional<std::string>& email);
// The account-deletion row's line: what goes, or, signed out, why there is nothing to delete.
std::string_view deleteAccountSubtitle(bool signedIn);

}  // namespace velmar::settings::privacy
