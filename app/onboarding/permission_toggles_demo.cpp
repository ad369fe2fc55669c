/*
 * Flips a boolean on a chain of single waits: arm() schedules one, and its callback flips the
 * value, signals the change and arms the next. start() and stop() open and close the chain, while
 * attach() restarts the current wait on whichever scheduler then applies.
 */
#include "app/onboarding/permission_toggles_demo.h"

#include "app/controller/app_controller.h"
#include "app/support/qt_main_queue.h"
#include "platform/concurrency/clock.h"

namespace velmar::onboarding {

PermissionTogglesDemo::PermissionTogglesDemo(QObject* parent) : ControllerPaneModel(parent) {}

PermissionTogglesDemo::~PermissionTogglesDemo() {
    ++generation_;
    pending_.cancel();
}

platform::Scheduler& PermissionTogglesDemo::scheduler() {
    if (AppController* app = controller()) return app->scheduler();
    if (!ownScheduler_) ownScheduler_ = std::make_unique<QtScheduler>();
    return *ownScheduler_;
}

void PermissionTogglesDemo::start() {
    if (running_) return;
    running_ = true;
    emit runningChanged();
    arm();
}

void PermissionTogglesDemo::stop() {
    if (!running_) return;
    running_ = false;
    ++generation_;
    pending_.cancel();
    emit runningChanged();
}

void PermissionTogglesDemo::attach() {
    // A new controller brings its own clock: the wait starts again there.
    if (running_) arm();
}

void PermissionTogglesDemo::arm() {
    // Each wait keeps the number it was armed with. arm(), stop() and the destructor raise the
    // counter, so a superseded callback returns without flipping.
    const unsigned generation = ++generation_;
    pending_.cancel();
    pending_ = scheduler().schedule(platform::durationFromSeconds(kFlipSeconds), [this, generation] {
        if (generation != generation_ || !running_) return;
        demo_ = !demo_;
        emit demoChanged();
        arm();
    });
}

}  // namespace velmar::onboarding
