#include "app/support/qt_main_queue.h"

#include <memory>
#include <utility>

#include <QMetaObject>
#include <QTimer>

namespace velmar {

QtMainQueue::QtMainQueue() : context_(new QObject) {}

QtMainQueue::~QtMainQueue() { delete context_; }

void QtMainQueue::post(std::function<void()> work) {
    // A queued call to a context object on the main thread; Qt drops it with the object.
    QMetaObject::invokeMethod(context_, std::move(work), Qt::QueuedConnection);
}

QtScheduler::QtScheduler() : context_(new QObject) {}

QtScheduler::~QtScheduler() { delete context_; }

platform::TimerHandle QtScheduler::schedule(std::chrono::nanoseconds delay, std::function<void()> callback) {
    auto scheduled = std::make_shared<platform::ScheduledCallback>(std::move(callback));
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(std::max(delay, std::chrono::nanoseconds(0)));
    // The timer is started on the main thread whichever thread schedules.
    QPointer<QObject> context(context_);
    QMetaObject::invokeMethod(
        context_,
        [context, scheduled, milliseconds] {
            if (!context) return;
            QTimer::singleShot(milliseconds, Qt::PreciseTimer, context, [scheduled] { scheduled->fire(); });
        },
        Qt::QueuedConnection);
    return platform::TimerHandle(scheduled);
}

}  // namespace velmar
