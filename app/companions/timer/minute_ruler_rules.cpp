/*
 * Works out what the minute ruler shows and how a drag changes it. One fractional value, picked by
 * displayMinutes(), places every mark, and rulerMarks() keeps the marks near the visible width.
 * RulerDrag alone holds state, from the first change() to end(); the rest depends only on its
 * arguments.
 */
#include "app/companions/timer/minute_ruler_rules.h"

#include <algorithm>
#include <cmath>

#include "core/policies/line_timer_policy.h"

namespace velmar::companions {

double displayMinutes(std::optional<double> dragPosition, bool running, double remainingSeconds, int minutes) {
    if (dragPosition) return *dragPosition;
    if (running) return remainingSeconds / 60;
    return minutes;
}

double markX(int minute, double width, double value, double step) {
    return width * 0.5 + (minute - value) * step;
}

bool markBuilt(double x, double width, double step) { return x > -step && x < width + step; }

// The 0.001 absorbs rounding: at 14.9995 mark 15 is already bright.
double markOpacity(int minute, double value) { return value + 0.001 >= minute ? 1.0 : ruler::kDimOpacity; }

bool markLabelled(int minute) { return minute == 1 || minute % 5 == 0; }

std::vector<RulerMark> rulerMarks(double width, double value, double step) {
    std::vector<RulerMark> marks;
    for (int minute = ruler::kFirstMinute; minute <= ruler::kLastMinute; ++minute) {
        const double x = markX(minute, width, value, step);
        if (!markBuilt(x, width, step)) continue;
        marks.push_back({minute, x, markOpacity(minute, value), markLabelled(minute)});
    }
    return marks;
}

double rulerFade(double at) {
    // Written as a negation so that NaN gives 0 too. Inside, 0.07 gives 0.07 / 0.14 = 0.5.
    if (!(at > 0) || at >= 1) return 0;
    if (at < ruler::kFadeInner) return at / ruler::kFadeInner;
    if (at > 1 - ruler::kFadeInner) return (1 - at) / ruler::kFadeInner;
    return 1;
}

TickEntrance tickEntrance(int minute, int minutes, bool shown, bool reduceMotion) {
    if (reduceMotion) return {1, false, 0};
    if (!shown) return {ruler::kHiddenTickScale, true, 0};
    // A wave that starts at the chosen minute, 18 ms further per minute of distance.
    const double distance = std::abs(static_cast<double>(minute) - static_cast<double>(minutes));
    // With 15 chosen, the tick of 20 waits 0.08 + 5 * 0.018 = 0.17 s.
    return {1, true, 0.08 + 0.018 * distance};
}

std::optional<int> RulerDrag::change(double translation, bool running, int minutes, double step) {
    if (running) return std::nullopt;
    // Kept from the first change on: `translation` counts from there, so minutes written during
    // the drag must not move the origin.
    if (!start_) start_ = static_cast<double>(minutes);
    const double p = LineTimerPolicy::position(*start_, translation, step);
    position_ = p;
    // std::round takes halves away from zero.
    const double whole = std::round(p);
    // Compared as a double first, so that a far drag is not cast to an int it does not fit.
    const int m = whole >= 60 ? 60 : whole <= 1 ? 1 : static_cast<int>(whole);
    if (m == minutes) return std::nullopt;
    return m;
}

void RulerDrag::end() {
    position_.reset();
    start_.reset();
}

std::optional<int> adjustedMinutes(int minutes, bool running, bool increment) {
    if (running) return std::nullopt;
    // Widened so that the step cannot overflow an int. At 60 an increment returns 60, not nothing.
    const long long next = static_cast<long long>(minutes) + (increment ? 1 : -1);
    return static_cast<int>(std::clamp<long long>(next, ruler::kFirstMinute, ruler::kLastMinute));
}

}  // namespace velmar::companions
