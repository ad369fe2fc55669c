/*
 * Turns daily usage into the numbers and texts of the statistics: time saved, speed gauge, day
 * bars and count-up. The saving runs from weeklyMinutes through savedMinutes and formatMinutes to
 * savedLine; the bars take their scale from peakWords. The functions keep no state between calls.
 */
#include "app/workspace/rules/dashboard_stats_rules.h"

#include <algorithm>
#include <cmath>

#include <QDate>

#include "app/support/qt_text.h"
#include "core/text/czech_plural.h"

namespace velmar::workspace {

std::optional<WeeklyMinutes> weeklyMinutes(const UsageWeek& week) {
    int64_t words = 0;
    double seconds = 0;
    for (const auto& day : week) {
        words += day.usage.words;
        seconds += day.usage.seconds;
    }
    // Written as !(seconds > 0) so that NaN is rejected too, which seconds <= 0 would let through.
    if (words <= 0 || !(seconds > 0)) return std::nullopt;
    // 400 words in 300 seconds give 10 minutes of typing against 5 of dictation.
    return WeeklyMinutes{static_cast<double>(words) / 40.0, seconds / 60.0};
}

double savedMinutes(const WeeklyMinutes& minutes) { return std::max(minutes.typing - minutes.dictation, 0.0); }

QString formatMinutes(double minutes) {
    // std::round rounds halves away from zero.
    const double rounded = std::isfinite(minutes) ? std::round(minutes) : 0;
    // NaN and infinity have become 0 by now, because converting them to an integer is undefined;
    // negative minutes end as 0 as well.
    const int64_t m = rounded > 0 ? static_cast<int64_t>(rounded) : 0;
    // Rounding comes before the split into hours, so 59.5 prints as "1 h 0 min" and not as "60
    // min".
    if (m < 60) return QString::number(m) + QStringLiteral(" min");
    return QString::number(m / 60) + QStringLiteral(" h ") + QString::number(m % 60) + QStringLiteral(" min");
}

QString savedLine(const WeeklyMinutes& minutes) {
    return QStringLiteral("≈ ") + formatMinutes(savedMinutes(minutes)) + QStringLiteral(" ušetřeno týdně");
}

double gaugeProgress(std::optional<int64_t> wordsPerMinute) {
    if (!wordsPerMinute) return 0;
    // Only the top is capped here; values below 0 are left to the clamps in gaugeArc and
    // gaugeValueProgress.
    return std::min(static_cast<double>(*wordsPerMinute) / 180.0, 1.0);
}

int64_t weekWords(const UsageWeek& week) {
    int64_t sum = 0;
    for (const auto& day : week) sum += day.usage.words;
    return sum;
}

int64_t peakWords(const UsageWeek& week) {
    int64_t peak = 0;
    for (const auto& day : week) peak = std::max(peak, day.usage.words);
    return peak == 0 ? 1 : peak;
}

double barHeight(int64_t words, int64_t peak, bool barsShown) {
    if (words <= 0 || !barsShown) return 4;
    // With a peak of 1000, 500 words give 33, while 1 word gives 0.066 and is raised to 8. Nothing
    // caps the height when words exceed the peak, so pass the peak of the same week.
    return std::max(static_cast<double>(words) * 66.0 / static_cast<double>(std::max<int64_t>(peak, 1)), 8.0);
}

int barDelayMs(int index) { return index * 70; }

namespace {
QLocale czech() { return QLocale(QLocale::Czech, QLocale::CzechRepublic); }

QDate localDate(UsageSummary::Date date, const LocalCalendar& calendar) {
    const auto day = calendar.dayOf(date);
    return QDate(day.year, day.month, day.day);
}
}  // namespace

QString czechInteger(int64_t value) { return czech().toString(static_cast<qlonglong>(value)); }

QString czechForm(int64_t count, std::string_view one, std::string_view few, std::string_view many) {
    return toQString(czechPlural(count, one, few, many));
}

QString plainInteger(int64_t value) { return QString::number(static_cast<qlonglong>(value)); }

QString narrowCzechWeekday(UsageSummary::Date date, const LocalCalendar& calendar) {
    // QDate numbers weekdays from Monday = 1 to Sunday = 7, just as QLocale::dayName expects.
    return czech().dayName(localDate(date, calendar).dayOfWeek(), QLocale::NarrowFormat);
}

QString barAccessibleLabel(UsageSummary::Date date, int64_t words, const LocalCalendar& calendar,
                           const QLocale& userLocale) {
    return userLocale.toString(localDate(date, calendar), QLocale::ShortFormat) + QStringLiteral(": ") +
           plainInteger(words) + QStringLiteral(" ") + czechForm(words, "slovo", "slova", "slov");
}

GaugeArc gaugeArc(const QRectF& rect, double progress) {
    GaugeArc arc;
    // The margin is 8 on each side, above the arc and below its centre: 250 × 112 gives min(117,
    // 96) = 96.
    arc.radius = std::max(std::min(rect.width() / 2 - 8, rect.height() - 16), 1.0);
    arc.centre = QPointF(rect.center().x(), rect.bottom() - 8);
    arc.startDegrees = 180;
    // Progress 0.25 ends at 225 degrees; a negative one stays at 180, an empty arc.
    arc.endDegrees = progress < 1 ? 180 + 180 * std::max(progress, 0.0) : 360;
    return arc;
}

double gaugeValueProgress(std::optional<double> shown, double progress) {
    return std::max(0.0, std::min(shown.value_or(progress), 1.0));
}

int64_t countUpStart(int64_t value, bool fromZero) {
    if (fromZero) return 0;
    // At 240 a sixth is exactly 40, so both rules meet without a jump: 239 starts at 199, 240 at
    // 200.
    const int64_t step = value >= 240 ? value / 6 : 40;
    return std::max<int64_t>(value - step, 0);
}

int64_t countUpShown(std::optional<double> shown, int64_t value) {
    // Truncating keeps 999.9 at 999, so a rising count does not show its target early.
    return shown ? static_cast<int64_t>(std::trunc(*shown)) : value;
}

}  // namespace velmar::workspace
