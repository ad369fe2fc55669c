/*
 * Stamps the current UTC time and announces it, at the start and then at each timeout. The timer
 * itself holds the running state and the interval, so the setters compare with it and signal real
 * changes only.
 */
#include "app/overlay/qt/frame_clock.h"

namespace velmar::overlay {

FrameClock::FrameClock(QObject* parent) : QObject(parent), now_(QDateTime::currentDateTimeUtc()) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &FrameClock::tick);
}

void FrameClock::setRunning(bool running) {
    if (running == timer_.isActive()) return;
    if (running) {
        // The first timeout comes a whole interval later, so the start needs a tick of its own.
        tick();
        timer_.start();
    } else {
        timer_.stop();
    }
    emit runningChanged();
}

void FrameClock::setInterval(int milliseconds) {
    if (milliseconds == timer_.interval()) return;
    timer_.setInterval(milliseconds);
    emit intervalChanged();
}

void FrameClock::tick() {
    now_ = QDateTime::currentDateTimeUtc();
    emit nowChanged();
}

}  // namespace velmar::overlay
