/*
 * Turns the account controller's leaderboard and totals into the texts, flags and row maps that a
 * QML view binds to. load() starts the two requests and hands back nothing itself; their outcome
 * reaches the view through the controller signals that attach() connects to the single changed
 * signal. The has... getters guard the values beside them, which fall back to zero, an empty text
 * or null when there is no account or no data.
 */
#include "app/insights/leaderboard_model.h"

#include <QUrl>
#include <QVariantMap>

#include "app/account/account_controller.h"
#include "app/controller/app_controller.h"
#include "app/support/qt_text.h"
#include "app/workspace/design/design_qml_objects.h"
#include "app/workspace/rules/dashboard_stats_rules.h"

namespace velmar::insights {

namespace {

// A QVariant made from nullptr reaches QML as null, which a binding can test for; a default
// QVariant would arrive as undefined.
QVariant colorOrNull(const std::optional<QColor>& color) {
    return color ? QVariant::fromValue(*color) : QVariant::fromValue(nullptr);
}

}  // namespace

LeaderboardModel::LeaderboardModel(QObject* parent) : ControllerPaneModel(parent) {}

AccountController* LeaderboardModel::account() const {
    AppController* c = controller();
    // The cast gives null when the app controller's account is another implementation, so callers
    // check the result even when a controller is set.
    return c ? dynamic_cast<AccountController*>(&c->account()) : nullptr;
}

void LeaderboardModel::attach() {
    if (AccountController* a = account()) {
        follow(connect(a, &AccountController::leaderboardChanged, this, &LeaderboardModel::changed));
        follow(connect(a, &AccountController::leaderboardBusyChanged, this, &LeaderboardModel::changed));
        follow(connect(a, &AccountController::leaderboardErrorChanged, this, &LeaderboardModel::changed));
        follow(connect(a, &AccountController::globalStatsChanged, this, &LeaderboardModel::changed));
    }
    // Emitted even without an account, so that bindings read before the controller was attached
    // are evaluated again.
    emit changed();
}

void LeaderboardModel::load() {
    AppController* c = controller();
    if (!c) return;
    c->account().loadLeaderboard();
    c->account().loadGlobalStats();
}

// There are two kinds of absence: a null pointer means no account controller, an empty optional
// means no board is held. The pointer aims at the optional leaderboard() refers to, so use it at
// once and do not keep it across a change.
const std::optional<LeaderboardResult>* LeaderboardModel::result() const {
    const AccountController* a = account();
    return a ? &a->leaderboard() : nullptr;
}

LeaderboardContent LeaderboardModel::contentKind() const {
    const AccountController* a = account();
    // No result, no load and no error: by the rules this is the empty card.
    if (!a) return leaderboardContent(std::nullopt, false, std::nullopt);
    return leaderboardContent(a->leaderboard(), a->leaderboardBusy(), a->leaderboardError());
}

QString LeaderboardModel::errorMessage() const {
    const AccountController* a = account();
    return a && a->leaderboardError() ? toQString(*a->leaderboardError()) : QString();
}

bool LeaderboardModel::hasRank() const {
    const auto* held = result();
    // Tests the pointer, the optional and the rank in this order; rank(), rankText() and
    // rankMedal() dereference on the strength of it.
    return held && *held && (*held)->rank;
}

int LeaderboardModel::rank() const { return hasRank() ? *(*result())->rank : 0; }

QString LeaderboardModel::rankText() const { return hasRank() ? insights::rankText(rank()) : QString(); }

QVariant LeaderboardModel::rankMedal() const {
    return hasRank() ? colorOrNull(medalColor(rank())) : QVariant::fromValue(nullptr);
}

bool LeaderboardModel::hasSuccessfulWords() const {
    const auto* held = result();
    return held && *held && (*held)->successfulWords;
}

QString LeaderboardModel::successfulWordsText() const {
    return hasSuccessfulWords() ? workspace::czechInteger(*(*result())->successfulWords) : QString();
}

QString LeaderboardModel::successfulWordsUnit() const {
    return hasSuccessfulWords()
               ? workspace::czechForm(*(*result())->successfulWords, "vaše slovo", "vaše slova", "vašich slov")
               : QString();
}

QVariantList LeaderboardModel::rows() const {
    QVariantList list;
    const auto* held = result();
    // A held result may come without neighbors; that gives the same empty list as one with no
    // rows.
    if (!held || !*held || !(*held)->neighbors) return list;
    for (const LeaderboardRow& row : *(*held)->neighbors) {
        const QString label = toQString(row.label);
        list.append(QVariantMap{
            {"rank", row.rank},
            {"rankText", insights::rankText(row.rank)},
            {"medal", colorOrNull(medalColor(row.rank))},
            {"isMe", row.isMe},
            {"label", label},
            {"initial", avatarInitial(label)},
            {"relativePercent", row.relativePercent},
            {"hasWords", row.words.has_value()},
            {"wordsText", row.words ? workspace::czechInteger(*row.words) : QString()},
            {"wordsUnit", row.words ? workspace::czechForm(*row.words, "slovo", "slova", "slov") : QString()},
            // Other people's pictures only from https addresses; the photo item caps the size.
            {"avatar", safeAvatarPhoto(row.avatarURL ? std::optional<QString>(toQString(*row.avatarURL)) : std::nullopt)},
        });
    }
    return list;
}

bool LeaderboardModel::hasGlobalStats() const {
    const AccountController* a = account();
    return a && a->globalStats();
}

QString LeaderboardModel::totalWordsText() const {
    // account() is looked up again without a check, because hasGlobalStats() has just found it and
    // its totals.
    return hasGlobalStats() ? workspace::czechInteger(account()->globalStats()->totalWords) : QString();
}

QString LeaderboardModel::totalWordsUnit() const {
    return hasGlobalStats() ? workspace::czechForm(account()->globalStats()->totalWords, "slovo", "slova", "slov")
                            : QString();
}

QString LeaderboardModel::accountsText() const {
    return hasGlobalStats() ? dictatingAccountsText(account()->globalStats()->totalUsers) : QString();
}

QString LeaderboardModel::savedTimeText() const {
    if (!hasGlobalStats()) return {};
    const GlobalStats& stats = *account()->globalStats();
    return insights::savedTimeText(stats.totalWords, stats.totalSeconds);
}

}  // namespace velmar::insights
