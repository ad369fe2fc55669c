/*
 * Holds the state behind two dashboard animations, the gauge's arc and the count-up number; the
 * view does the actual sweeping and rolling. In both, shown_ is empty until a first run sets it,
 * and while it is empty the target itself is presented. Changes of the target or of visibility go
 * through run(), which cancels a pending wait and then either starts the first reveal or moves
 * straight to the target.
 */
#include "app/workspace/stats/dashboard_motion.h"

#include "app/workspace/rules/dashboard_stats_rules.h"

namespace velmar::workspace {

namespace {
constexpr int kRevealWaitMs = 60;

// Only the finished signal matters; the values between 0 and 1 are not read.
void prepareWait(QVariantAnimation& wait) {
    wait.setDuration(kRevealWaitMs);
    wait.setStartValue(0.0);
    wait.setEndValue(1.0);
}
}  // namespace

GaugeReveal::GaugeReveal(QObject* parent) : QObject(parent) {
    prepareWait(wait_);
    connect(&wait_, &QAbstractAnimation::finished, this, [this] { setShown(progress_, true); });
}

void GaugeReveal::setProgress(double progress) {
    if (progress == progress_) return;
    const double before = drawn();
    progress_ = progress;
    emit progressChanged();
    // Before the first run drawn() follows progress_ directly, so the change has to be announced
    // here. Later, setShown announces it.
    if (!shown_ && drawn() != before) emit drawnChanged();
    run();
}

// Starts no run: the flag is read only at the first reveal and must be set before the gauge comes
// on screen.
void GaugeReveal::setReduceMotion(bool on) {
    if (on == reduceMotion_) return;
    reduceMotion_ = on;
    emit reduceMotionChanged();
}

void GaugeReveal::setOnScreen(bool on) {
    if (on == onScreen_) return;
    onScreen_ = on;
    emit onScreenChanged();
    run();
}

double GaugeReveal::drawn() const { return gaugeValueProgress(shown_, progress_); }

// Restarting cancels the waiting run; off screen there is no run at all.
void GaugeReveal::run() {
    // An animation stopped before its end does not emit finished, so a cancelled wait changes
    // nothing.
    wait_.stop();
    if (!onScreen_) return;
    if (!shown_) {
        if (reduceMotion_) {
            setShown(progress_, false);
            return;
        }
        setShown(progress_ * 0.5, false);
        wait_.start();
        return;
    }
    // Also taken when the gauge returns after leaving during the wait: shown_ still holds the
    // half, so it sweeps at once without waiting again.
    setShown(progress_, true);
}

QVariantMap GaugeReveal::arc(double width, double height, double progress) const {
    const auto a = gaugeArc(QRectF(0, 0, width, height), progress);
    return {{"x", a.centre.x()}, {"y", a.centre.y()}, {"radius", a.radius}, {"start", a.startDegrees},
            {"sweep", a.endDegrees - a.startDegrees}};
}

void GaugeReveal::setShown(double shown, bool animated) {
    const double before = drawn();
    const bool wasAnimated = animated_;
    shown_ = shown;
    animated_ = animated;
    if (wasAnimated != animated_) emit animatedChanged();
    // Compares what is drawn, not what is stored. For a progress of -0.4 the steps -0.2 and -0.4
    // both draw 0, so no change is told.
    if (drawn() != before) emit drawnChanged();
}

CountUpRun::CountUpRun(QObject* parent) : QObject(parent) {
    prepareWait(wait_);
    connect(&wait_, &QAbstractAnimation::finished, this,
            [this] { setShown(static_cast<double>(value_), true); });
}

void CountUpRun::setValue(qlonglong value) {
    if (value == value_) return;
    const qlonglong before = number();
    value_ = value;
    emit valueChanged();
    if (number() != before || !shown_) emit numberChanged();
    run();
}

void CountUpRun::setFromZero(bool on) {
    if (on == fromZero_) return;
    fromZero_ = on;
    emit fromZeroChanged();
}

void CountUpRun::setReduceMotion(bool on) {
    if (on == reduceMotion_) return;
    reduceMotion_ = on;
    emit reduceMotionChanged();
}

void CountUpRun::setOnScreen(bool on) {
    if (on == onScreen_) return;
    onScreen_ = on;
    emit onScreenChanged();
    run();
}

qlonglong CountUpRun::number() const { return countUpShown(shown_, value_); }

// Tests whether a start is held, not whether it is nonzero: 120 from zero holds 0 and is counting.
bool CountUpRun::counting() const { return shown_ && number() != value_; }

void CountUpRun::run() {
    wait_.stop();
    if (!onScreen_) return;
    if (!shown_) {
        // Leaving shown_ empty keeps later values on this path too, so they appear directly and do
        // not roll.
        if (reduceMotion_) return;
        const auto start = countUpStart(value_, fromZero_);
        setShown(static_cast<double>(start), false);
        if (value_ > start) {
            wait_.start();
        } else {
            // Nothing to roll (0 or below): the text shows the value itself, unblurred.
            setShown(std::nullopt, false);
        }
        return;
    }
    setShown(static_cast<double>(value_), true);
}

void CountUpRun::setShown(std::optional<double> shown, bool rolling) {
    shown_ = shown;
    rolling_ = rolling;
    // Told even when the number is the same, because counting and rolling share this signal and
    // may have changed.
    emit numberChanged();
}

}  // namespace velmar::workspace
