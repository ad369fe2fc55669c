#pragma once

#include <algorithm>

#include <QAnimationDriver>
#include <QCoreApplication>
#include <QVariantAnimation>

namespace velmar::testing {

// Drives Qt's animations (and QML timers) by hand while it lives, so a view test steps through a
// transition instead of waiting for it. Declare it before the view harness, so the view and its
// animations are gone when it uninstalls.
class ManualAnimationDriver : public QAnimationDriver {
public:
    ManualAnimationDriver() { install(); }
    // Stopped first, so Qt's own driver is not started on an application about to go.
    ~ManualAnimationDriver() override {
        if (isRunning()) stop();
        uninstall();
    }
    qint64 elapsed() const override { return elapsed_; }

    // Moves the animations' time on by exactly `milliseconds`, a frame (16 ms) at a time, so
    // springs integrate as they would on screen.
    void step(int milliseconds) {
        for (int done = 0; done < milliseconds;) {
            const int frame = std::min(16, milliseconds - done);
            elapsed_ += frame;
            done += frame;
            advance();
        }
        QCoreApplication::processEvents();
    }

protected:
    // Qt adds the driver's time to where it stood when the driver last stopped.
    void start() override {
        elapsed_ = 0;
        QAnimationDriver::start();
    }

private:
    qint64 elapsed_ = 0;
};

// An endless animation of nothing: while it lives, Qt's animation timer never stops, so the
// manual driver's time runs on without the leap that a restart after a pause brings. Declare it
// after the driver.
class KeepAnimationClockRunning {
public:
    KeepAnimationClockRunning() {
        idle_.setStartValue(0.0);
        idle_.setEndValue(1.0);
        idle_.setDuration(1000);
        idle_.setLoopCount(-1);
        idle_.start();
    }

private:
    QVariantAnimation idle_;
};

}  // namespace velmar::testing
