/*
 * Works out the card's look and motion from a few plain values: whether it is shown, whether the
 * countdown runs and whether motion is reduced. The functions keep no state, so equal input gives
 * equal output. The clock's text and its key start from the same input but round differently.
 */
#include "app/companions/timer/line_timer_card_rules.h"

#include <algorithm>
#include <cmath>

#include "core/policies/line_timer_policy.h"

namespace velmar::companions {

double cardRulerWidth() {
    // 416 - 2 × 20 - 16 - 64 leaves 296.
    return card::kWidth - 2 * card::kSideMargin - card::kRulerSpacing - card::kClockWidth;
}

CardButtonLook cardButton(bool running) {
    if (running) return {"Zastavit", false, 0.10};
    return {"Start", true, 0.20};
}

double clockSeconds(bool running, double remainingSeconds, int minutes) {
    return running ? remainingSeconds : static_cast<double>(minutes) * 60;
}

std::string clockText(bool running, double remainingSeconds, int minutes) {
    return LineTimerPolicy::clock(clockSeconds(running, remainingSeconds, minutes));
}

long long clockKey(bool running, double remainingSeconds, int minutes) {
    if (!running) return minutes;
    // Written as a negation so that NaN, which fails the comparison, gives 0 just as zero and
    // negative values do.
    if (!(remainingSeconds > 0)) return 0;
    // The cap keeps huge or infinite values within the range of long long, outside which the
    // conversion is undefined. 754.3 becomes 754.
    return static_cast<long long>(std::trunc(std::min(remainingSeconds, 1e15)));
}

CardAppearance cardAppearance(bool shown, bool reduceMotion) {
    return {shown || reduceMotion ? 1.0 : card::kHiddenScale, shown ? 1.0 : 0.0};
}

EaseOut titleRowMotion(bool shown, bool reduceMotion) {
    if (reduceMotion) return {};
    return {true, 0.3, shown ? 0.12 : 0.0};
}

EaseOut clockMotion(bool shown, bool reduceMotion) {
    if (reduceMotion) return {};
    return {true, 0.35, shown ? 0.25 : 0.0};
}

RevealSpring revealSpring(bool shown) { return shown ? RevealSpring{0.5, 0.74} : RevealSpring{0.3, 0.9}; }

}  // namespace velmar::companions
