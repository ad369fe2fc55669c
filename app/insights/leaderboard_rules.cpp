/*
 * Holds the rules behind the leaderboard tab: which content shows, the medal colours, and the
 * texts for ranks, counts and saved time. The functions work from their arguments alone and keep
 * no state, so they can be tested without a view or an account.
 */
#include "app/insights/leaderboard_rules.h"

#include <algorithm>
#include <cmath>

#include <QTextBoundaryFinder>

#include "app/workspace/rules/dashboard_stats_rules.h"

namespace velmar::insights {

QString contentName(LeaderboardContent content) {
    switch (content) {
        case LeaderboardContent::loading: return QStringLiteral("loading");
        case LeaderboardContent::error: return QStringLiteral("error");
        case LeaderboardContent::ranked: return QStringLiteral("ranked");
        case LeaderboardContent::empty: return QStringLiteral("empty");
    }
    // Reached only by a value outside the enum; without a default case a compiler can warn about
    // an enumerator that has no name.
    return QStringLiteral("empty");
}

LeaderboardContent leaderboardContent(const std::optional<LeaderboardResult>& result, bool busy,
                                      const std::optional<std::string>& error) {
    if (busy && !result) return LeaderboardContent::loading;
    if (error && !result) return LeaderboardContent::error;
    // A held result skips both rules above whatever busy and error say; with missing or empty
    // neighbors it falls through to the empty content.
    if (result && result->neighbors && !result->neighbors->empty()) return LeaderboardContent::ranked;
    return LeaderboardContent::empty;
}

std::optional<QColor> medalColor(int rank) {
    switch (rank) {
        case 1: return QColor::fromRgbF(0.83f, 0.68f, 0.21f);
        case 2: return QColor::fromRgbF(0.63f, 0.65f, 0.68f);
        case 3: return QColor::fromRgbF(0.72f, 0.45f, 0.20f);
        default: return std::nullopt;
    }
}

QString rankText(int rank) { return QStringLiteral("#") + QString::number(rank); }

QString avatarInitial(const QString& label) {
    if (label.isEmpty()) return {};
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, label);
    // The result is -1 when no boundary is found, and then the whole label is kept.
    const qsizetype end = graphemes.toNextBoundary();
    return label.left(end > 0 ? end : label.size());
}

QString savedTimeText(std::int64_t totalWords, std::int64_t totalSeconds) {
    const double minutes = static_cast<double>(totalWords) / kTypingWordsPerMinute - static_cast<double>(totalSeconds) / 60.0;
    // std::round rounds halves away from zero.
    const auto m = static_cast<std::int64_t>(std::round(std::max(0.0, minutes)));
    // A no-break space keeps the count on the line of its unit.
    const QString space(QChar(0x00A0));
    if (m < 60) return workspace::czechInteger(m) + space + QStringLiteral("min");
    // Hours and days are cut off, not rounded: 2879 minutes give 47 h. Days begin at 2880, two
    // full days, so a form for one day is not needed; 7200 is five days, where the noun changes.
    if (m < 2880) return workspace::czechInteger(m / 60) + space + QStringLiteral("h");
    return workspace::czechInteger(m / 1440) + space + (m < 7200 ? QStringLiteral("dny") : QStringLiteral("dní"));
}

QString dictatingAccountsText(std::int64_t totalUsers) {
    return workspace::czechInteger(totalUsers) + QStringLiteral(" ") +
           workspace::czechForm(totalUsers, "diktující účet", "diktující účty", "diktujících účtů");
}

}  // namespace velmar::insights
