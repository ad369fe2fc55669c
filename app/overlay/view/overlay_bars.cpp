/*
 * Stateless formulas turn a clock time, a bar index and a level into bar heights, and a date into
 * the seconds that drive them.
 */
#include "app/overlay/view/overlay_bars.h"

#include <algorithm>
#include <cmath>

#include <QTimeZone>

namespace velmar {

double liveBarHeight(int i, double t, double level, double height, double bar) {
    const double wave = std::abs(std::sin(0.9 * i + 4.5 * t));
    // The level has no upper limit of its own, so the outer min holds loud input at `height`.
    return std::min(bar + (height - bar) * std::max(0.0, level) * wave, height);
}

double processingBarHeight(int i, double t, double height, double bar, double amplitude) {
    const double s = (std::sin(3.2 * t - 0.55 * i) + 1) * 0.5;
    // The wave never drops below 0.35 of the used span: from 2 to 12 at full amplitude, bars stay
    // between 5.5 and 12.
    return bar + (height - bar) * amplitude * (0.35 + 0.65 * s);
}

double musicBarHeight(double level) { return 2.4 + 9.6 * level; }

double referenceSeconds(const QDateTime& time) {
    // Fixed in UTC, so the local time zone cannot shift the result.
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return static_cast<double>(reference.msecsTo(time)) / 1000.0;
}

double referenceSecondsNow() { return referenceSeconds(QDateTime::currentDateTimeUtc()); }

}  // namespace velmar
