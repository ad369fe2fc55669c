/*
 * Gives QML access to the timer card's C++ rules and to the ruler's drag. TimerViewRules holds no
 * logic of its own: it forwards to free functions and packs their structs into variant maps.
 * MinuteRulerDrag connects a RulerDrag to a timer object reached by property name, so a LineTimer
 * or a test double with the same properties can stand behind it. Minutes go to the timer, while
 * the exact strip position stays in the drag.
 */
#include "app/companions/timer/timer_view_objects.h"

#include <QEasingCurve>
#include <QVariant>

#include "app/companions/timer/line_timer_card_rules.h"
#include "app/companions/timing_maps.h"

namespace velmar::companions {

namespace {

QVariantMap easeOut(const EaseOut& motion) {
    // Without animation the delay and duration are dropped altogether.
    if (!motion.animated) return noTiming();
    return easedTiming(motion.delay, motion.duration, QEasingCurve::OutQuad);
}

}  // namespace

double TimerViewRules::rulerStep() const { return card::kRulerStep; }
double TimerViewRules::rulerWidth() const { return cardRulerWidth(); }
QVariantMap TimerViewRules::runningSlide() const { return easedTiming(0, kRunningSlide, QEasingCurve::Linear); }
QVariantMap TimerViewRules::settleSpring() const { return springTiming(0, kSettleSpringResponse, kSettleSpringDamping); }
QVariantMap TimerViewRules::clockSpring() const { return springTiming(0, kClockSpringResponse, kClockSpringDamping); }

double TimerViewRules::displayMinutes(bool dragging, double dragPosition, bool running, double remaining,
                                      int minutes) const {
    // QML passes a flag and a number, which become one optional here; dragPosition is ignored
    // unless dragging is true. The companions:: prefix is needed because the member of the same
    // name hides the free function.
    return companions::displayMinutes(dragging ? std::optional<double>(dragPosition) : std::nullopt, running,
                                      remaining, minutes);
}

double TimerViewRules::markX(int minute, double width, double value, double step) const {
    return companions::markX(minute, width, value, step);
}

bool TimerViewRules::markBuilt(double x, double width, double step) const {
    return companions::markBuilt(x, width, step);
}

double TimerViewRules::markOpacity(int minute, double value) const { return companions::markOpacity(minute, value); }

QVariantMap TimerViewRules::tickEntrance(int minute, int minutes, bool shown, bool reduceMotion) const {
    const TickEntrance entrance = companions::tickEntrance(minute, minutes, shown, reduceMotion);
    // The scale is returned even without a timing, so with reduced motion a tick gets its full
    // height at once.
    return {{"scale", entrance.scale},
            {"timing", entrance.animated ? springTiming(entrance.delay, kTickSpringResponse, kTickSpringDamping) : noTiming()}};
}

QVariantMap TimerViewRules::button(bool running) const {
    const CardButtonLook look = cardButton(running);
    return {{"title", QString::fromStdString(look.title)},
            {"accentLabel", look.accentLabel},
            {"fillOpacity", look.fillOpacity}};
}

QString TimerViewRules::clockText(bool running, double remaining, int minutes) const {
    return QString::fromStdString(companions::clockText(running, remaining, minutes));
}

double TimerViewRules::clockKey(bool running, double remaining, int minutes) const {
    return static_cast<double>(companions::clockKey(running, remaining, minutes));
}

QVariantMap TimerViewRules::appearance(bool shown, bool reduceMotion) const {
    const CardAppearance a = cardAppearance(shown, reduceMotion);
    return {{"scale", a.scale}, {"opacity", a.opacity}};
}

QVariantMap TimerViewRules::titleMotion(bool shown, bool reduceMotion) const {
    return easeOut(titleRowMotion(shown, reduceMotion));
}

QVariantMap TimerViewRules::clockMotion(bool shown, bool reduceMotion) const {
    return easeOut(companions::clockMotion(shown, reduceMotion));
}

QVariantMap TimerViewRules::reveal(bool shown) const {
    const RevealSpring spring = revealSpring(shown);
    return springTiming(0, spring.response, spring.dampingFraction);
}

void MinuteRulerDrag::setTimer(QObject* timer) {
    // Setting the same timer again emits nothing, which keeps bindings from being evaluated
    // needlessly.
    if (timer_ == timer) return;
    timer_ = timer;
    emit timerChanged();
}

bool MinuteRulerDrag::running() const { return timer_ && timer_->property("isRunning").toBool(); }

// Without a timer this gives 0, which lies outside the ruler's 1 to 60; change() and adjust()
// return before they could use it.
int MinuteRulerDrag::minutes() const { return timer_ ? timer_->property("minutes").toInt() : 0; }

void MinuteRulerDrag::change(double translation) {
    if (!timer_) return;
    // Both values are taken before drag_ changes, as they are the only record of the earlier state
    // to compare with.
    const bool wasDragging = dragging();
    const double was = position();
    const std::optional<int> written = drag_.change(translation, running(), minutes(), step_);
    // The timer is written before changed() is emitted, so handlers of that signal already see the
    // new minutes.
    if (written) timer_->setProperty("minutes", *written);
    // The position can move without a new minute, from 14.5 to 14.6 for example, so this test does
    // not depend on written. Further moves beyond an end leave the position at its bound and emit
    // nothing.
    if (dragging() != wasDragging || position() != was) emit changed();
}

void MinuteRulerDrag::end() {
    const bool wasDragging = dragging();
    drag_.end();
    // A drag ignored because the timer was running still ends here, and then there is no change to
    // report.
    if (wasDragging) emit changed();
}

void MinuteRulerDrag::adjust(bool increment) {
    if (!timer_) return;
    // At a bound the same number is written again: lowering 1 stores 1. Only a running timer gives
    // no value and so no write.
    if (const std::optional<int> next = adjustedMinutes(minutes(), running(), increment))
        timer_->setProperty("minutes", *next);
}

}  // namespace velmar::companions
