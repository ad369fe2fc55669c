/*
 * Checks that the Qt main queue and scheduler run work on the event loop's thread, in order, and
 * drop it once they are gone. Nothing runs until a test processes events, so each test first posts
 * or schedules, then turns the loop and looks at what ran.
 */
#include "app/support/qt_main_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace velmar {
namespace {

using namespace std::chrono_literals;

class QtMainQueueTest : public ::testing::Test {
protected:
    // Runs the event loop until `done` or a generous limit.
    template <class Done>
    void spin(Done done) {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!done() && elapsed.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // Declared before the application, which keeps referring to them: members are built in this
    // order and destroyed in reverse.
    int argc = 1;
    char name[8] = "tests";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
};

TEST_F(QtMainQueueTest, WorkFromAnyThreadRunsOnTheMainThreadInOrder) {
    QtMainQueue queue;
    std::vector<int> ran;
    std::atomic<bool> onMain = true;
    const auto main = QThread::currentThread();
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            queue.post([&, i] {
                onMain = onMain && QThread::currentThread() == main;
                ran.push_back(i);
            });
    });
    worker.join();
    // The worker has finished, yet the loop has not turned since, so work that had already run
    // would have run on the wrong thread.
    EXPECT_TRUE(ran.empty());
    spin([&] { return ran.size() == 3; });
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(onMain);
}

TEST_F(QtMainQueueTest, WorkPostedToAQueueThatIsGoneIsDropped) {
    bool ran = false;
    {
        QtMainQueue queue;
        queue.post([&] { ran = true; });
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

TEST_F(QtMainQueueTest, TimersFireAfterTheirDelayAndCanBeCancelled) {
    QtScheduler scheduler;
    std::vector<int> fired;
    QElapsedTimer elapsed;
    elapsed.start();
    // The longer delay is scheduled first, so {1, 2} shows order by delay. Both handles are
    // discarded, and the timers are still expected to fire.
    scheduler.schedule(40ms, [&] { fired.push_back(2); });
    scheduler.schedule(0ms, [&] { fired.push_back(1); });
    auto cancelled = scheduler.schedule(10ms, [&] { fired.push_back(3); });
    EXPECT_TRUE(cancelled.cancel());
    // Were the cancelled 10 ms timer to fire, the list would reach two entries as {1, 3} and fail
    // below.
    spin([&] { return fired.size() == 2; });
    EXPECT_EQ(fired, (std::vector<int>{1, 2}));
    EXPECT_GE(elapsed.elapsed(), 40);
}

TEST_F(QtMainQueueTest, ATimerOfASchedulerThatIsGoneNeverFires) {
    bool fired = false;
    platform::TimerHandle handle;
    {
        QtScheduler scheduler;
        handle = scheduler.schedule(0ms, [&] { fired = true; });
    }
    // The scheduler went before the loop turned, so its queued call that would start the timer is
    // dropped too.
    QCoreApplication::processEvents();
    EXPECT_FALSE(fired);
}

}  // namespace
}  // namespace velmar
