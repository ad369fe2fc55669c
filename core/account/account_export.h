#pragma once

#include <array>
#include <string_view>

namespace velmar {

// The user's tables that an account export reads, in this order; each is filtered by "user_id".
inline constexpr std::array<std::string_view, 11> accountExportTables = {
    "profiles",       "user_settings",     "devices",          "dictionary_entries",
    "snippets",       "dictation_styles",  "style_rules",      "usage_daily",
    "usage_sessions", "dictation_history", "weekly_overviews",
};

// A 2xx table reply that is not JSON: the export would otherwise hide the lost rows.
inline constexpr const char* accountExportUnreadableReplyText =
    "Server účtu poslal data, která nelze přečíst. Export se nepodařil.";

}  // namespace velmar
