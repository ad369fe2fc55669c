#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include "app/settings/controller_pane_model.h"
#include "app/insights/leaderboard_rules.h"

namespace velmar {
class AccountController;
}

namespace velmar::insights {

// The leaderboard tab's view of the account controller, made in QML from the AppController:
// which content shows and the texts and rows it shows, taken afresh whenever the controller
// publishes a change of the board, its load, its error or the totals. Keeps nothing of its own.
// Main thread.
class LeaderboardModel : public ControllerPaneModel {
    Q_OBJECT
    // "loading", "error", "ranked" or "empty".
    Q_PROPERTY(QString content READ content NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(bool hasRank READ hasRank NOTIFY changed)
    Q_PROPERTY(int rank READ rank NOTIFY changed)
    Q_PROPERTY(QString rankText READ rankText NOTIFY changed)
    // The rank's medal colour, or null.
    Q_PROPERTY(QVariant rankMedal READ rankMedal NOTIFY changed)
    Q_PROPERTY(bool hasSuccessfulWords READ hasSuccessfulWords NOTIFY changed)
    Q_PROPERTY(QString successfulWordsText READ successfulWordsText NOTIFY changed)
    // The noun under it, in the form its count takes ("vaše slovo", "vaše slova", "vašich slov").
    Q_PROPERTY(QString successfulWordsUnit READ successfulWordsUnit NOTIFY changed)
    // In the service's order: {rank, rankText, medal (colour or null), isMe, label, initial,
    // relativePercent, hasWords, wordsText, wordsUnit, avatar (an https address, empty when none)}.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool hasGlobalStats READ hasGlobalStats NOTIFY changed)
    Q_PROPERTY(QString totalWordsText READ totalWordsText NOTIFY changed)
    Q_PROPERTY(QString totalWordsUnit READ totalWordsUnit NOTIFY changed)
    Q_PROPERTY(QString accountsText READ accountsText NOTIFY changed)
    Q_PROPERTY(QString savedTimeText READ savedTimeText NOTIFY changed)

public:
    explicit LeaderboardModel(QObject* parent = nullptr);

    LeaderboardContent contentKind() const;
    QString content() const { return contentName(contentKind()); }
    QString errorMessage() const;
    bool hasRank() const;
    int rank() const;
    QString rankText() const;
    QVariant rankMedal() const;
    bool hasSuccessfulWords() const;
    QString successfulWordsText() const;
    QString successfulWordsUnit() const;
    QVariantList rows() const;
    bool hasGlobalStats() const;
    QString totalWordsText() const;
    QString totalWordsUnit() const;
    QString accountsText() const;
    QString savedTimeText() const;

    // Asks the account for the board, then for the totals; both return at once.
    Q_INVOKABLE void load();

signals:
    void changed();

protected:
    void attach() override;

private:
    // The real account controller; none over a stand-in that holds no board.
    AccountController* account() const;
    const std::optional<LeaderboardResult>* result() const;
};

}  // namespace velmar::insights
