/*
 * Turns the usage summary into figures, texts and bar data ready for the dashboard. refresh()
 * recomputes everything once at construction and again whenever the store reports a new summary,
 * and keeps the results in members that bars() and the gauge read. The growth of the bars is
 * separate: revealBars() starts a short wait, after which the bars are reported again with their
 * real heights.
 */
#include "app/workspace/stats/dashboard_stats.h"

#include <QVariantMap>

namespace velmar::workspace {

// The store is a QObject and cannot be copied, so it is held by reference and must outlive this
// object.
DashboardStats::DashboardStats(const UsageStore& usage, LocalCalendar calendar, Clock now, QLocale userLocale,
                               QObject* parent)
    : QObject(parent), usage_(usage), calendar_(std::move(calendar)), now_(std::move(now)),
      userLocale_(std::move(userLocale)) {
    // Timed by the animation clock, like the bars' growth that follows it.
    revealWait_.setDuration(150);
    revealWait_.setStartValue(0.0);
    revealWait_.setEndValue(1.0);
    connect(&revealWait_, &QAbstractAnimation::finished, this, [this] {
        // The flag survives a refresh, so new figures do not replay the growth.
        if (barsShown_) return;
        barsShown_ = true;
        emit barsChanged();
    });
    connect(&usage_, &UsageStore::summaryChanged, this, &DashboardStats::refresh);
    connect(&usage_, &UsageStore::isLoadingChanged, this, &DashboardStats::loadingChanged);
    refresh();
}

// The qualified name is needed: inside the class the member hides the free function, and an
// unqualified call would not reach it.
double DashboardStats::gaugeProgress() const { return workspace::gaugeProgress(wordsPerMinute_); }

QVariantList DashboardStats::bars() const {
    QVariantList list;
    // One peak scales all the bars, so their heights compare within the week.
    const int64_t peak = peakWords(week_);
    int index = 0;
    for (const auto& day : week_) {
        list.append(QVariantMap{
            {"words", static_cast<qlonglong>(day.usage.words)},
            {"height", barHeight(day.usage.words, peak, barsShown_)},
            {"filled", day.usage.words > 0},
            {"weekday", narrowCzechWeekday(day.date, calendar_)},
            {"label", barAccessibleLabel(day.date, day.usage.words, calendar_, userLocale_)},
            {"delay", barDelayMs(index++)},
        });
    }
    return list;
}

void DashboardStats::revealBars() {
    // Repeated calls are harmless, during the wait as well as after the reveal.
    if (barsShown_ || revealWait_.state() == QAbstractAnimation::Running) return;
    revealWait_.start();
}

void DashboardStats::refresh() {
    // The time is read once, so the week and the speed refer to the same moment even around
    // midnight.
    const auto now = now_();
    const auto& summary = usage_.summary();
    week_ = summary.week(now, calendar_);
    totalWords_ = summary.totalWords();
    // Czech uses these three forms after one, after two to four, and after five or more.
    weekWordsText_ = workspace::czechInteger(weekWords(week_)) + QStringLiteral(" ") +
                     workspace::czechForm(weekWords(week_), "slovo", "slova", "slov");
    wordsPerMinute_ = summary.wordsPerMinute(now, calendar_);
    minutes_ = weeklyMinutes(week_);
    savedText_ = minutes_ ? savedLine(*minutes_) : QString();
    // Told only after every member is updated, so a listener does not read a mix of old and new
    // figures.
    emit figuresChanged();
    emit barsChanged();
}

QString DashboardStats::czechInteger(qlonglong value) const { return workspace::czechInteger(value); }

QString DashboardStats::plainInteger(qlonglong value) const { return workspace::plainInteger(value); }

QString DashboardStats::wordUnit(qlonglong value) const { return workspace::czechForm(value, "slovo", "slova", "slov"); }

}  // namespace velmar::workspace
