#pragma once

#include <string_view>

#include <cstdint>
#include <optional>
#include <vector>

#include <QLocale>
#include <QPointF>
#include <QRectF>
#include <QString>

#include "core/records/local_calendar.h"
#include "core/records/usage_summary.h"

namespace velmar::workspace {

using UsageWeek = std::vector<UsageSummary::DayUsage>;

// What the window's words would take to type at 40 words a minute, and what was actually spoken.
struct WeeklyMinutes {
    double typing = 0;
    double dictation = 0;
    bool operator==(const WeeklyMinutes&) const = default;
};

// None unless the window has both words and recorded seconds.
std::optional<WeeklyMinutes> weeklyMinutes(const UsageWeek& week);
// typing − dictation, never below 0: dictating slower than typing saves nothing.
double savedMinutes(const WeeklyMinutes& minutes);
// "45 min", or "2 h 15 min" from a whole hour on ("1 h 0 min" keeps its zero).
QString formatMinutes(double minutes);
// "≈ " + the saving + " ušetřeno týdně".
QString savedLine(const WeeklyMinutes& minutes);

// 180 words a minute fills the gauge; no speed leaves it empty.
double gaugeProgress(std::optional<int64_t> wordsPerMinute);

int64_t weekWords(const UsageWeek& week);
// The busiest day's words, at least 1 so the bars can divide by it.
int64_t peakWords(const UsageWeek& week);
// The busiest day is 66 high, any day with words at least 8; before the reveal and without
// words 4.
double barHeight(int64_t words, int64_t peak, bool barsShown);
// Each bar starts 70 ms after its left neighbour.
int barDelayMs(int index);

// The integer format of "cs_CZ": thousands grouped with that locale's separator.
QString czechInteger(int64_t value);
// The noun's form for `count` ("položka", "položky", "položek"), as czechPlural picks it.
QString czechForm(int64_t count, std::string_view one, std::string_view few, std::string_view many);
// Plain digits, no grouping (speeds, accessibility counts).
QString plainInteger(int64_t value);
// The one-letter weekday of `date`'s local day in "cs_CZ".
QString narrowCzechWeekday(UsageSummary::Date date, const LocalCalendar& calendar);
// "<abbreviated date in `userLocale`>: <words> slov".
QString barAccessibleLabel(UsageSummary::Date date, int64_t words, const LocalCalendar& calendar,
                           const QLocale& userLocale);

// The gauge's arcs: an open arc around `centre` from `startDegrees` to `endDegrees` in the
// direction of growing angles (y down, so it runs from the left end over the top).
struct GaugeArc {
    QPointF centre;
    double radius = 0;
    double startDegrees = 180;
    double endDegrees = 180;
};
GaugeArc gaugeArc(const QRectF& rect, double progress);
// What the value arc draws: the shown progress when a reveal has set one, clamped to 0…1.
double gaugeValueProgress(std::optional<double> shown, double progress);

// Where a count-up's first roll starts: 0 with `fromZero`; otherwise a sixth below from 240 on,
// 40 below under it, never under 0.
int64_t countUpStart(int64_t value, bool fromZero);
// The integer a count-up shows: `value` until a run sets `shown`, then `shown` truncated.
int64_t countUpShown(std::optional<double> shown, int64_t value);

}  // namespace velmar::workspace
