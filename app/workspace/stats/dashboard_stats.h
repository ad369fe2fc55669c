#pragma once

#include <functional>

#include <QLocale>
#include <QObject>
#include <QString>
#include <QVariantAnimation>
#include <QVariantList>

#include "app/stores/usage_store.h"
#include "app/workspace/rules/dashboard_stats_rules.h"
#include "core/records/local_calendar.h"

namespace velmar::workspace {

// The overview's statistics strip as its views read it: the figures of the seven-day window and
// the all-time total, recomputed from the usage store on every change and on every tick of the
// page's timeline, and the bars' reveal, which lives as long as the page does.
class DashboardStats : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(qlonglong totalWords READ totalWords NOTIFY figuresChanged)
    Q_PROPERTY(QString weekWordsText READ weekWordsText NOTIFY figuresChanged)
    Q_PROPERTY(bool hasSpeed READ hasSpeed NOTIFY figuresChanged)
    Q_PROPERTY(qlonglong wordsPerMinute READ wordsPerMinute NOTIFY figuresChanged)
    Q_PROPERTY(double gaugeProgress READ gaugeProgress NOTIFY figuresChanged)
    Q_PROPERTY(bool hasSaving READ hasSaving NOTIFY figuresChanged)
    Q_PROPERTY(QString savedText READ savedText NOTIFY figuresChanged)
    // One map per day, oldest first: words, height, filled, weekday, label, delay (ms).
    Q_PROPERTY(QVariantList bars READ bars NOTIFY barsChanged)
    Q_PROPERTY(bool barsShown READ barsShown NOTIFY barsChanged)

public:
    using Clock = std::function<UsageSummary::Date()>;

    DashboardStats(const UsageStore& usage, LocalCalendar calendar, Clock now, QLocale userLocale = QLocale(),
                   QObject* parent = nullptr);

    bool isLoading() const { return usage_.isLoading(); }
    qlonglong totalWords() const { return totalWords_; }
    QString weekWordsText() const { return weekWordsText_; }
    bool hasSpeed() const { return wordsPerMinute_.has_value(); }
    qlonglong wordsPerMinute() const { return wordsPerMinute_.value_or(0); }
    double gaugeProgress() const;
    bool hasSaving() const { return minutes_.has_value(); }
    QString savedText() const { return savedText_; }
    QVariantList bars() const;
    bool barsShown() const { return barsShown_; }

    // The row came on screen: the bars grow 150 ms later, once per page.
    Q_INVOKABLE void revealBars();
    // The page's timeline ticked (every 60 s): the window may have moved on to a new day.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE QString czechInteger(qlonglong value) const;
    Q_INVOKABLE QString plainInteger(qlonglong value) const;
    // "slovo", "slova" or "slov", as a count of `value` takes it.
    Q_INVOKABLE QString wordUnit(qlonglong value) const;

signals:
    void loadingChanged();
    void figuresChanged();
    void barsChanged();

private:
    const UsageStore& usage_;
    LocalCalendar calendar_;
    Clock now_;
    QLocale userLocale_;

    UsageWeek week_;
    qlonglong totalWords_ = 0;
    QString weekWordsText_;
    std::optional<int64_t> wordsPerMinute_;
    std::optional<WeeklyMinutes> minutes_;
    QString savedText_;
    bool barsShown_ = false;
    QVariantAnimation revealWait_;
};

}  // namespace velmar::workspace
