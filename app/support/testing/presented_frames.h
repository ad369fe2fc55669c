#pragma once

#include <atomic>
#include <chrono>

#include <QEventLoop>
#include <QObject>
#include <QQuickWindow>
#include <QTimer>

namespace velmar::testing {

// Runs the event loop for `span`, asleep between events; a loop of processEvents() calls would
// spin a core and cost what an idle window is measured against.
inline void restFor(std::chrono::milliseconds span) {
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

// Counts the frames a window presents while it lives. Frames are swapped on the render thread,
// where the count is taken.
class PresentedFrames {
public:
    explicit PresentedFrames(QQuickWindow& window)
        : connection_(QObject::connect(&window, &QQuickWindow::frameSwapped, &window,
                                       [this] { frames_.fetch_add(1, std::memory_order_relaxed); },
                                       Qt::DirectConnection)) {}
    ~PresentedFrames() { QObject::disconnect(connection_); }
    PresentedFrames(const PresentedFrames&) = delete;
    PresentedFrames& operator=(const PresentedFrames&) = delete;

    int count() const { return frames_.load(std::memory_order_relaxed); }

    // The frames presented while the event loop rests for `span`.
    int over(std::chrono::milliseconds span) {
        const int before = count();
        restFor(span);
        return count() - before;
    }

    // Rests until `quiet` has passed without a frame: what a change of page or pane draws has
    // been drawn. False when frames still come after `limit`.
    bool settle(std::chrono::milliseconds quiet = std::chrono::milliseconds(500),
                std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (over(quiet) > 0) {
            if (std::chrono::steady_clock::now() >= end) return false;
        }
        return true;
    }

private:
    std::atomic<int> frames_{0};
    QMetaObject::Connection connection_;
};

}  // namespace velmar::testing
