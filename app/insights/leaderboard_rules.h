#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <QColor>
#include <QString>

#include "core/account/leaderboard.h"

namespace velmar::insights {

// What the leaderboard tab shows.
enum class LeaderboardContent { loading, error, ranked, empty };

// "loading", "error", "ranked", "empty": the names the view switches on.
QString contentName(LeaderboardContent content);

// The first rule that holds: a load with nothing held yet shows the loading card, a failure
// with nothing held the error card, held rows the leaderboard, anything else the empty card.
// A held result thus stays on screen through a reload and after a failed one.
LeaderboardContent leaderboardContent(const std::optional<LeaderboardResult>& result, bool busy,
                                      const std::optional<std::string>& error);

// Gold, silver and bronze for the first three places; none for the others.
std::optional<QColor> medalColor(int rank);

// "#" and the plain digits: "#1204".
QString rankText(int rank);

// The placeholder's letter: the label's first character as it stands (a whole grapheme, not
// turned to upper case); empty for an empty label.
QString avatarInitial(const QString& label);

// Dictation against typing at this many words a minute.
inline constexpr double kTypingWordsPerMinute = 40.0;

// The time tile's value: the minutes typing the words would take beyond the time spent
// dictating them, rounded half away from zero and never negative: "59 min", "47 h", "4 dny",
// "5 dní".
QString savedTimeText(std::int64_t totalWords, std::int64_t totalSeconds);

// The words tile's footer: the Czech count and its form, "1 diktující účet", "3 diktující účty",
// "12 diktujících účtů".
QString dictatingAccountsText(std::int64_t totalUsers);

}  // namespace velmar::insights
