#pragma once

#include <chrono>
#include <functional>

#include <QObject>
#include <QPointer>

#include "platform/concurrency/main_queue.h"
#include "platform/concurrency/scheduler.h"

namespace velmar {

// The main queue of the application: Qt's event loop on the thread that made this object (the
// main thread). Work posted after the object is gone is dropped.
class QtMainQueue final : public platform::MainQueue {
public:
    QtMainQueue();
    ~QtMainQueue() override;
    void post(std::function<void()> work) override;

private:
    QObject* context_;
};

// Timers on the main thread's event loop. Callbacks run on the main thread; a timer whose
// scheduler is gone never fires.
class QtScheduler final : public platform::Scheduler {
public:
    QtScheduler();
    ~QtScheduler() override;
    platform::TimerHandle schedule(std::chrono::nanoseconds delay, std::function<void()> callback) override;

private:
    QObject* context_;
};

}  // namespace velmar
