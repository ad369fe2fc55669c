/*
 * Checks when task bodies run and how values, exceptions and destruction pass through nested
 * coroutine frames. A test creates a task, starts it with a completion callback and advances a
 * manual clock, whose due timers resume the body; the last test uses a real scheduler thread
 * instead. The body lambdas are named locals for a reason: a coroutine frame reaches the captures
 * through the closure object, so the closure must outlive the task.
 */
#include "platform/concurrency/task.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/concurrency/manual_scheduler.h"
#include "platform/concurrency/one_shot.h"
#include "platform/concurrency/thread_scheduler.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

class TaskTest : public ::testing::Test {
protected:
    // The milliseconds since the test began, as a suffix for recorded steps.
    std::string at(const std::string& step) const {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonicNow() - begin);
        return step + "@" + std::to_string(ms.count());
    }

    // The frame stores `wait` and `value` as copies but only refers to `steps` and the fixture, so
    // both of those must outlive the task.
    Task<int> pausing(std::vector<std::string>& steps, std::chrono::milliseconds wait, int value) {
        steps.push_back(at("child-start"));
        co_await pause(scheduler, wait);
        steps.push_back(at("child-end"));
        co_return value;
    }

    // The order matters: members are initialised from top to bottom, and the two below are built
    // from the clock.
    ManualClock clock;
    ManualScheduler scheduler{clock};
    SteadyTime begin = clock.monotonicNow();
};

TEST_F(TaskTest, RunsOnlyWhenStartedAndResumesAfterEachPauseWithoutHoldingOtherTimers) {
    std::vector<std::string> steps;
    auto body = [&]() -> Task<std::string> {
        steps.push_back(at("start"));
        co_await pause(scheduler, 15ms);
        steps.push_back(at("after-15"));
        co_await pause(scheduler, 40ms);
        steps.push_back(at("after-40"));
        co_return "finished";
    };
    Task<std::string> task = body();
    scheduler.advance(100ms);
    EXPECT_TRUE(steps.empty()) << "a task runs nothing before it is started";

    // The idle advance has already moved the clock by 100 ms, so the zero point for recorded steps
    // is set again.
    begin = clock.monotonicNow();
    std::optional<std::string> result;
    task.start([&](TaskResult<std::string> outcome) { result = std::move(outcome).get(); });
    scheduler.schedule(20ms, [&] { steps.push_back(at("other-timer")); });
    EXPECT_EQ(steps, std::vector<std::string>{"start@0"});
    EXPECT_FALSE(result);

    // One advance also covers timers added while it runs: the resume at 15 schedules the next
    // pause for 15 + 40 = 55, still within the 100. The other timer at 20 fires in between, as a
    // paused task blocks nothing.
    scheduler.advance(100ms);
    EXPECT_EQ(steps, (std::vector<std::string>{"start@0", "after-15@15", "other-timer@20", "after-40@55"}));
    EXPECT_EQ(result, "finished");
    EXPECT_TRUE(task.isDone());
}

TEST_F(TaskTest, ZeroPauseStillWaitsForTheSchedulersTurn) {
    bool resumed = false;
    auto body = [&]() -> Task<> {
        co_await pause(scheduler, 0ms);
        resumed = true;
    };
    Task<> task = body();
    bool done = false;
    task.start([&](TaskResult<void> outcome) { done = outcome.hasValue(); });
    // PauseAwaiter never reports itself ready, so even a zero pause suspends the body and start()
    // returns first.
    EXPECT_FALSE(resumed);
    scheduler.advance(0ms);
    EXPECT_TRUE(resumed);
    EXPECT_TRUE(done);
}

TEST_F(TaskTest, DeliversTheExceptionThatLeavesTheBodyBeforeOrAfterAWait) {
    auto early = []() -> Task<int> {
        throw std::runtime_error("early");
        // Never reached, but needed: without a co_return or co_await in its body the lambda would
        // not be a coroutine.
        co_return 1;
    };
    auto late = [&]() -> Task<int> {
        co_await pause(scheduler, 10ms);
        throw std::runtime_error("late");
    };
    std::vector<std::string> errors;
    auto record = [&](TaskResult<int> outcome) {
        ASSERT_FALSE(outcome.hasValue());
        try {
            std::rethrow_exception(outcome.error());
        } catch (const std::runtime_error& error) {
            errors.push_back(error.what());
        }
    };
    Task<int> first = early();
    // The exception does not leave start(): the promise stores it and hands it to the callback as
    // a failed result.
    first.start(record);
    EXPECT_EQ(errors, std::vector<std::string>{"early"}) << "a body that never waits ends within start";
    Task<int> second = late();
    second.start(record);
    EXPECT_EQ(errors.size(), 1u);
    scheduler.advance(10ms);
    EXPECT_EQ(errors, (std::vector<std::string>{"early", "late"}));
}

TEST_F(TaskTest, NestedTasksRunInOrderAndPassValuesAndExceptionsUp) {
    std::vector<std::string> steps;
    auto failing = [&]() -> Task<int> {
        co_await pause(scheduler, 5ms);
        throw std::invalid_argument("child failed");
    };
    auto parent = [&]() -> Task<int> {
        steps.push_back(at("parent-start"));
        // A child starts only when it is awaited, so the waits add up: 15, then 15 + 40 = 55, then
        // 5 more in failing() for 60.
        const int first = co_await pausing(steps, 15ms, 2);
        const int second = co_await pausing(steps, 40ms, 3);
        steps.push_back(at("parent-sum"));
        try {
            co_await failing();
        } catch (const std::invalid_argument& error) {
            steps.push_back(at(std::string("caught ") + error.what()));
        }
        // With 2 and 3 this gives 2 * 10 + 3 = 23, so swapped child values would show.
        co_return first * 10 + second;
    };
    Task<int> task = parent();
    std::optional<int> result;
    task.start([&](TaskResult<int> outcome) { result = std::move(outcome).get(); });
    scheduler.advance(1s);
    EXPECT_EQ(steps, (std::vector<std::string>{"parent-start@0", "child-start@0", "child-end@15", "child-start@15",
                                               "child-end@55", "parent-sum@55", "caught child failed@60"}));
    EXPECT_EQ(result, 23);
}

TEST_F(TaskTest, CarriesMoveOnlyValues) {
    auto body = [&]() -> Task<std::unique_ptr<int>> {
        co_await pause(scheduler, 1ms);
        co_return std::make_unique<int>(7);
    };
    // The pointer is moved from the child's frame into a temporary, which lives until the sum 7 +
    // 1 has been computed.
    auto outer = [&]() -> Task<int> { co_return *(co_await body()) + 1; };
    Task<int> task = outer();
    int result = 0;
    task.start([&](TaskResult<int> outcome) { result = std::move(outcome).get(); });
    scheduler.advance(1ms);
    EXPECT_EQ(result, 8);
}

// Counts the frames' locals that were destroyed.
struct Tracked {
    explicit Tracked(int& destroyed) : destroyed(destroyed) {}
    ~Tracked() { ++destroyed; }
    int& destroyed;
};

TEST_F(TaskTest, DestroyingAnUnfinishedTaskFreesItsFramesAndNeverResumesIt) {
    int destroyed = 0;
    bool resumed = false;
    auto child = [&]() -> Task<> {
        Tracked local(destroyed);
        co_await pause(scheduler, 30ms);
        resumed = true;
    };
    auto parent = [&]() -> Task<> {
        Tracked local(destroyed);
        // The awaited child is a temporary held in the parent's frame. Destroying the parent
        // therefore destroys the child's frame, and with it the pause, whose destructor cancels
        // the timer.
        co_await child();
        resumed = true;
    };
    bool done = false;
    {
        Task<> task = parent();
        task.start([&](TaskResult<void>) { done = true; });
        // Two frames are suspended but only the child waits on a timer; the parent is resumed by
        // the child's end.
        EXPECT_EQ(scheduler.pendingCount(), 1u);
    }
    EXPECT_EQ(destroyed, 2) << "the parent's and the child's frames are both gone";
    EXPECT_EQ(scheduler.pendingCount(), 0u) << "the pause's timer is cancelled";
    scheduler.advance(1s);
    EXPECT_FALSE(resumed);
    EXPECT_FALSE(done);
}

TEST_F(TaskTest, APauseWhoseOwnerIsGoneDoesNotResume) {
    auto owner = std::make_shared<int>(0);
    bool resumed = false;
    auto body = [&]() -> Task<> {
        // The pause keeps only a weak reference, and the lambda captures `owner` by reference, so
        // the reset() below really ends the object's life.
        co_await pause(scheduler, 10ms, owner);
        resumed = true;
    };
    // This task stays alive throughout, so it is the owner check, not the destruction of the
    // frame, that stops the resume.
    Task<> kept = body();
    kept.start([](TaskResult<void>) {});
    owner.reset();
    scheduler.advance(1s);
    EXPECT_FALSE(resumed);

    auto alive = std::make_shared<int>(0);
    auto guarded = [&]() -> Task<> {
        co_await pause(scheduler, 10ms, alive);
        resumed = true;
    };
    Task<> other = guarded();
    other.start([](TaskResult<void>) {});
    scheduler.advance(10ms);
    EXPECT_TRUE(resumed);
}

TEST_F(TaskTest, TheCompletionMayDestroyTheTask) {
    auto body = [&]() -> Task<int> {
        co_await pause(scheduler, 1ms);
        co_return 5;
    };
    auto task = std::make_unique<Task<int>>(body());
    int result = 0;
    // The callback runs while the body stands at its final suspend point. Callback and result were
    // moved out of the frame beforehand, so reset() can destroy that frame while this lambda is
    // still executing.
    task->start([&](TaskResult<int> outcome) {
        result = std::move(outcome).get();
        task.reset();
    });
    scheduler.advance(1ms);
    EXPECT_EQ(result, 5);
    EXPECT_EQ(task, nullptr);
}

TEST_F(TaskTest, StartingTwiceIsRefused) {
    auto body = [&]() -> Task<> { co_await pause(scheduler, 1ms); };
    Task<> task = body();
    task.start([](TaskResult<void>) {});
    // The body is suspended in its pause. A second start would replace the callback and resume the
    // body too early, so start() throws before it touches either.
    EXPECT_THROW(task.start([](TaskResult<void>) {}), std::logic_error);
    scheduler.advance(1ms);
}

TEST(TaskThreadTest, ResumesOnTheSchedulersThread) {
    ThreadScheduler scheduler;
    OneShot<std::thread::id> timerThread;
    // Records which thread the scheduler uses for its callbacks, to compare with the one that
    // resumes the task.
    scheduler.schedule(0ms, [&] { timerThread.resolve(std::this_thread::get_id()); });
    auto body = [&]() -> Task<std::thread::id> {
        co_await pause(scheduler, 1ms);
        co_return std::this_thread::get_id();
    };
    Task<std::thread::id> task = body();
    OneShot<std::thread::id> resumedOn;
    // start() comes back at the pause, and the callback later runs on the scheduler's thread, so a
    // OneShot carries the result over to the waiting test thread.
    task.start([&](TaskResult<std::thread::id> outcome) { resumedOn.resolve(std::move(outcome).get()); });
    const std::thread::id resumed = resumedOn.wait();
    EXPECT_EQ(resumed, timerThread.wait());
    EXPECT_NE(resumed, std::this_thread::get_id());
}

}  // namespace
}  // namespace platform
