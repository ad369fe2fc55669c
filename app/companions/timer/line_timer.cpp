/*
 * Runs a countdown from start to alarm and the panel that controls it. `start` fixes the end as a
 * wall clock date, then a self-rescheduling ticker refreshes `now_`, from which the remaining time
 * and progress are derived, until `tick` finds the end reached, stops and rings. The panel opens
 * and closes independently of the countdown. Each open or close raises `generation_`, so delayed
 * steps belonging to an earlier state see a different number and do nothing.
 */
#include "app/companions/timer/line_timer.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

namespace velmar {

namespace {

QDateTime toQDateTime(LineTimer::Date date) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// `date` plus `seconds`, held at the latest date rather than overflowing: the model accepts any
// number of minutes.
LineTimer::Date later(LineTimer::Date date, double seconds) {
    using Duration = LineTimer::Date::duration;
    // The comparison is made in double seconds before any cast, because casting a double that does
    // not fit the clock's integer duration is undefined. Fifteen minutes, 900 seconds, fits easily
    // and is simply added.
    const auto room = std::chrono::duration<double>(LineTimer::Date::max() - date).count();
    if (seconds >= room) return LineTimer::Date::max();
    return date + std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

// The initialisers read `services_`, not the parameter, which has been moved from by then. This
// relies on `services_` being declared before the members that use it.
LineTimer::LineTimer(Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      minutes_(storedMinutes(services_.defaults)),
      now_(services_.clock.wallNow()),
      alarm_(services_.alarm) {}

// Only the ticker is cancelled by hand. Other delayed steps are wrapped by `weakly` and return
// once `alive_` is gone, and a ringing alarm restores the output in its own destructor.
LineTimer::~LineTimer() {
    if (ticker_) ticker_->cancel();
}

int LineTimer::storedMinutes(const UserDefaults& defaults) {
    // Only the ruler keeps the length within 1…60; a value stored otherwise would end the countdown
    // at once or overflow it.
    const auto value = defaults.value(minutesKey);
    if (!value) return defaultMinutes;
    // The unsigned check comes first because the JSON library also counts unsigned values as
    // integers; reading them as 64-bit unsigned keeps a huge one from wrapping into the range. A
    // stored 25 gives 25, while 90, 0 or 20.5 give 15.
    if (value->is_number_unsigned()) {
        const auto stored = value->get<std::uint64_t>();
        return stored >= 1 && stored <= 60 ? static_cast<int>(stored) : defaultMinutes;
    }
    if (value->is_number_integer()) {
        const auto stored = value->get<std::int64_t>();
        return stored >= 1 && stored <= 60 ? static_cast<int>(stored) : defaultMinutes;
    }
    return defaultMinutes;
}

// Takes effect at the next `start`; a countdown already running keeps its end and total.
void LineTimer::setMinutes(int minutes) {
    minutes_ = minutes;
    services_.defaults.setValue(minutesKey, minutes);
    emit minutesChanged();
}

QDateTime LineTimer::endsAtDate() const { return endsAt_ ? toQDateTime(*endsAt_) : QDateTime(); }

QDateTime LineTimer::nowDate() const { return toQDateTime(now_); }

// Measured from `now_`, not from the clock, so the value moves only when a tick or `start` sets
// `now_`. It stops at 0 when the tick arrives after the end.
double LineTimer::remaining() const {
    if (!endsAt_) return 0;
    return std::max(0.0, std::chrono::duration<double>(*endsAt_ - now_).count());
}

// The total is 0 while idle, hence the guard against dividing by it. With 225 of 900 seconds left
// this is 0.25, falling from 1 to 0.
double LineTimer::progress() const { return total_ > 0 ? remaining() / total_ : 0; }

void LineTimer::setNow(Date now) {
    now_ = now;
    emit nowChanged();
    emit countdownChanged();
}

void LineTimer::setEndsAt(std::optional<Date> endsAt) {
    endsAt_ = endsAt;
    emit endsAtChanged();
    emit countdownChanged();
}

void LineTimer::setTotal(double total) {
    total_ = total;
    emit totalChanged();
    emit countdownChanged();
}

void LineTimer::setShown(bool shown) {
    shown_ = shown;
    emit shownChanged();
}

// MARK: countdown

void LineTimer::start() {
    // Widened to 64 bits before multiplying, so a large number of minutes cannot overflow an int.
    setTotal(static_cast<double>(static_cast<std::int64_t>(minutes_) * 60));
    // Must precede `setEndsAt`, which counts from `now_`; a stale value would shorten the
    // countdown.
    setNow(services_.clock.wallNow());
    setEndsAt(later(now_, total_));
    if (ticker_) ticker_->cancel();
    tickerStart_ = services_.clock.monotonicNow();
    ticksFired_ = 0;
    scheduleTick();
    if (onRunningChange) onRunningChange();

    // Starting from the open panel folds it away shortly after.
    const int g = generation_;
    // Closes only if the panel has not been closed or reopened in the meantime and the countdown
    // still runs.
    services_.scheduler.schedule(autoCloseDelay, weakly([this, g] {
                                     if (generation_ == g && isRunning()) close();
                                 }));
}

void LineTimer::scheduleTick() {
    // Due times count from the start, not from the previous tick, so delays do not add up. If the
    // second tick runs at 1040 ms instead of 1000, the third is still due at 1500 and waits 460
    // ms.
    const auto due = tickerStart_ + tickInterval * (ticksFired_ + 1);
    const auto id = ++tickerID_;
    ticker_ = services_.scheduler.schedule(due - services_.clock.monotonicNow(), weakly([this, id] {
                                               if (!ticker_ || tickerID_ != id) return;
                                               ++ticksFired_;
                                               tick();
                                               // The tick may have stopped or restarted the countdown.
                                               if (ticker_ && tickerID_ == id) scheduleTick();
                                           }));
}

// Also used by `tick` at the end of the countdown. It leaves a ringing alarm alone; that takes
// `stopAlarm`.
void LineTimer::stop() {
    if (ticker_) {
        ticker_->cancel();
        ticker_.reset();
    }
    setEndsAt(std::nullopt);
    setTotal(0);
    if (onRunningChange) onRunningChange();
}

void LineTimer::tick() {
    setNow(services_.clock.wallNow());
    // The end is a wall clock date, so setting the system clock moves the remaining time. `stop`
    // comes first so that `onFinished` already sees an idle timer, and it has reported the running
    // change, hence the early return.
    if (endsAt_ && now_ >= *endsAt_) {
        stop();
        startAlarm();
        if (onFinished) onFinished();
        return;
    }
    if (onRunningChange) onRunningChange();
}

// MARK: alarm

void LineTimer::startAlarm() {
    // Without this, `ring` would save the volume the earlier alarm had raised, and the user's own
    // level would be lost.
    stopAlarm();
    alarm_.ring();
    emit isRingingChanged();
    if (onAlarmChange) onAlarmChange(true);
}

void LineTimer::stopAlarm() {
    if (!alarm_.isRinging()) return;
    alarm_.silence();
    emit isRingingChanged();
    if (onAlarmChange) onAlarmChange(false);
}

// MARK: panel

void LineTimer::open(QRectF anchor, OverlayPlacement placement) {
    if (isOpen_) return;
    isOpen_ = true;
    // Voids the pending `orderOut` of a close less than 320 ms ago, which would otherwise hide the
    // reopened panel.
    ++generation_;
    if (onOpenChange) onOpenChange(true);
    if (!panel_ && services_.panelFactory) panel_ = services_.panelFactory(*this);

    const auto placed =
        line_timer_panel::place(anchor, placement, services_.screens.screens(), services_.screens.mainScreen());
    growsFrom_ = placed.growsFrom;
    emit growsFromChanged();
    if (panel_) panel_->setFrame(placed.frame);
    // The content starts folded and grows out on the next turn.
    setShown(false);
    if (panel_) panel_->orderFrontRegardless();
    const int g = generation_;
    services_.mainQueue.post(weakly([this, g] {
        if (generation_ == g) setShown(true);
    }));

    // The monitor sees this application's presses too, so it stands for both a global and a
    // local monitor: presses into any panel of ours are told apart by where they land.
    if (auto token = services_.pointerEvents.observeMouseDown(weakly([this] { closeOnOutsideClick(); }))) {
        clickMonitors_.push_back(std::move(*token));
    }
}

// Without a panel window every press counts as outside.
void LineTimer::closeOnOutsideClick() {
    if (!isOpen_) return;
    if (panel_ && panel_->isPanelAt(services_.pointer.mouseLocation())) return;
    close();
}

void LineTimer::close() {
    if (!isOpen_) return;
    isOpen_ = false;
    ++generation_;
    if (onOpenChange) onOpenChange(false);
    clickMonitors_.clear();
    setShown(false);
    const int g = generation_;
    // The window stays up for 320 ms after its content is told to fold, then goes unless it was
    // reopened.
    services_.scheduler.schedule(orderOutDelay, weakly([this, g] {
                                     if (generation_ == g && !isOpen_ && panel_) panel_->orderOut();
                                 }));
}

}  // namespace velmar
