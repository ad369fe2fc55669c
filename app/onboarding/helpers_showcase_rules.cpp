/*
 * Computes the demo cards' motion from a frame time in seconds, holds the helpers' texts, and runs
 * the timer that turns the showcase. The curves keep no state, so a view may ask for times in any
 * order. HelpersRotation holds one pending wait, which re-arms itself when it fires; starting,
 * stopping, attaching and destroying raise the generation and cancel the old wait first.
 */
#include "app/onboarding/helpers_showcase_rules.h"

#include <algorithm>
#include <cmath>

#include <QVariantMap>

#include "app/controller/app_controller.h"
#include "app/settings/placement_tracks.h"
#include "app/support/qt_main_queue.h"
#include "platform/concurrency/clock.h"

namespace velmar::onboarding {

namespace {
constexpr double kReferenceDateUnixSeconds = 978307200;
constexpr double kPi = 3.14159265358979323846;
}  // namespace

const std::array<HelperEntry, 3>& helperEntries() {
    static const std::array<HelperEntry, 3> entries{{
        {"timer", QStringLiteral("Časovač"),
         QStringLiteral("Posunete pás minut a dáte Start. Na konci zvoní, dokud ho nevypnete, a ztlumí hudbu.")},
        {"video", QStringLiteral("Zrcátko"),
         QStringLiteral("Rychlý pohled do kamery a kontrola mikrofonu před hovorem. Nic se nenahrává.")},
        {"cup.and.saucer", QStringLiteral("Nespi"),
         QStringLiteral("Počítač neusne ani se zavřeným víkem, třeba když za vás pracuje AI. Sám se vypne.")},
    }};
    return entries;
}

int helperAfterTick(int selected, bool hovering) {
    if (hovering) return selected;
    // The inner remainder can be negative in C++, hence the added 3: −5 gives −4 % 3 = −1, then 2.
    // The 3 is the size of helperEntries().
    return ((selected + 1) % 3 + 3) % 3;
}

double referenceSeconds(double unixSeconds) { return unixSeconds - kReferenceDateUnixSeconds; }

double minuteStripShift(double t) { return 40 * std::sin(t / 1.6) - 60; }

QString minuteLabel(int m) {
    if (m == 1 || m % 5 == 0) return QString::number(m);
    return QStringLiteral(" ");
}

double stripFade(double x) {
    if (x <= 0 || x >= 1) return 0;
    if (x < 0.18) return x / 0.18;
    if (x > 0.82) return (1 - x) / 0.18;
    return 1;
}

double minuteOpacity(int m) { return m <= 15 ? 1 : 0.28; }

double mirrorLevel(double t) { return std::abs(std::sin(2.3 * t)) * 0.5 + 0.35; }

double lidClosure(double t) {
    double p = std::fmod(t, 5.0) / 5;
    if (p < 0) p += 1;  // frame times before the reference date still cycle forward
    if (p < 0.3) return 0;
    // The closing phase spans 0.25 of the cycle, so 4 scales it to 0–1: t = 2.125 gives p = 0.425
    // and closure 0.5.
    if (p < 0.55) return (p - 0.3) * 4;
    if (p < 0.85) return 1;
    return 1 - (p - 0.85) / 0.15;
}

QMatrix4x4 lidMatrix(double closure, double width, double height) {
    const double angle = 82 * closure * kPi / 180;
    const double cosine = std::cos(angle);
    const double sine = std::sin(angle);
    // Relative to the pivot a point (x, y) with y upward-negative comes to depth −y·sin toward the
    // viewer; the projection divides by 1 − depth·k, k being the perspective over the larger side.
    const double k = 0.5 / std::max({width, height, 1.0});
    // Values are given row by row. The zero third row flattens depth after the last row has used
    // it for w = 1 + y·sin·k. Above the hinge y is negative, so w drops below 1 and the edge
    // widens; as k is at most 0.5 / height, w stays at least 0.5 within the lid.
    QMatrix4x4 tip(1, 0, 0, 0,
                   0, static_cast<float>(cosine), 0, 0,
                   0, 0, 0, 0,
                   0, static_cast<float>(sine * k), 0, 1);
    QMatrix4x4 matrix;
    // Each step multiplies on the right, so a point meets them in reverse: hinge to the origin,
    // tip, then back.
    matrix.translate(static_cast<float>(width / 2), static_cast<float>(height));
    matrix *= tip;
    matrix.translate(static_cast<float>(-width / 2), static_cast<float>(-height));
    return matrix;
}

HelpersRotation::HelpersRotation(QObject* parent) : ControllerPaneModel(parent) {}

HelpersRotation::~HelpersRotation() {
    ++generation_;
    // The callback holds `this`, and ownScheduler_ is destroyed before pending_, so the wait is
    // cancelled here while both still exist.
    pending_.cancel();
}

platform::Scheduler& HelpersRotation::scheduler() {
    // Looked up afresh for each wait, so a changed scheduler counts from the next wait on.
    if (injected_) return *injected_;
    if (AppController* app = controller()) return app->scheduler();
    if (!ownScheduler_) ownScheduler_ = std::make_unique<QtScheduler>();
    return *ownScheduler_;
}

void HelpersRotation::setRunning(bool running) {
    if (running == running_) return;
    running_ = running;
    ++generation_;
    pending_.cancel();
    if (running_) wait();
    emit runningChanged();
}

void HelpersRotation::attach() {
    // The clock arrived after the start (QML sets properties in any order): wait on it instead.
    if (!running_) return;
    ++generation_;
    pending_.cancel();
    wait();
}

void HelpersRotation::wait() {
    const unsigned generation = generation_;
    pending_ = scheduler().schedule(platform::durationFromSeconds(kIntervalSeconds), [this, generation] {
        if (generation != generation_ || !running_) return;
        // Re-armed before the signal, so a slot that stops the rotation cancels this new wait. The
        // other way round, wait() would arm a stopped rotation, as it does not check running_
        // itself.
        wait();
        emit ticked();
    });
}

QVariantList HelperRules::helpers() const {
    QVariantList list;
    for (const HelperEntry& entry : helperEntries()) {
        list.append(QVariantMap{{QStringLiteral("symbol"), QString::fromUtf8(entry.symbol)},
                                {QStringLiteral("title"), entry.title},
                                {QStringLiteral("detail"), entry.detail}});
    }
    return list;
}

double HelperRules::qtSpringStrength() const { return qtSpring(0.45, 0.8).spring; }
double HelperRules::qtSpringDamping() const { return qtSpring(0.45, 0.8).damping; }

}  // namespace velmar::onboarding
