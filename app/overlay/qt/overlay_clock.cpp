/*
 * Samples the UTC wall clock on a repeating timer and once at each start, keeping the date and its
 * seconds value from the same reading so both properties agree when secondsChanged fires.
 */
#include "app/overlay/qt/overlay_clock.h"

#include "app/overlay/view/overlay_bars.h"

namespace velmar {

OverlayClock::OverlayClock(QObject* parent)
    : QObject(parent), now_(QDateTime::currentDateTimeUtc()), seconds_(referenceSeconds(now_)) {
    timer_.setInterval(60);
    connect(&timer_, &QTimer::timeout, this, &OverlayClock::tick);
}

void OverlayClock::setInterval(int interval) {
    if (interval == timer_.interval()) return;
    timer_.setInterval(interval);
    emit intervalChanged();
}

void OverlayClock::setRunning(bool running) {
    if (running == timer_.isActive()) return;
    if (running) {
        // Shown again: the rows draw the time now, not the time they were hidden.
        tick();
        // Listeners to that first secondsChanged still see running() false, since the timer starts
        // after it.
        timer_.start();
    } else {
        timer_.stop();
    }
    emit runningChanged();
}

void OverlayClock::tick() {
    now_ = QDateTime::currentDateTimeUtc();
    seconds_ = referenceSeconds(now_);
    emit secondsChanged();
}

}  // namespace velmar
