/*
 * Checks the target arithmetic on its own and then the timeline that uses it. The fixture runs a
 * sequence on a manual scheduler and records each signal with the clock's time, so the tests can
 * move to the millisecond before or after a push is due and look at what has been emitted. No real
 * time passes.
 */
#include "app/insights/receipt_printer_rules.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/concurrency/manual_clock.h"
#include "platform/concurrency/manual_scheduler.h"

namespace velmar::insights {
namespace {

using namespace std::chrono_literals;

TEST(ReceiptPrinterRulesTest, TargetsUseTheTwoLowestStopsLowestFirstThenTheWholePaper) {
    struct Case {
        std::vector<double> stops;
        double height;
        std::vector<double> targets;
    };
    const Case cases[] = {
        {{100, 250}, 600, {1 - 242.0 / 600, 1 - 92.0 / 600, 1}},
        {{100, 250, 400}, 600, {1 - 392.0 / 600, 1 - 242.0 / 600, 1}},
        {{300}, 600, {1 - 292.0 / 600, 1}},
        {{}, 600, {1}},
        // More than 8 below the foot: nothing shows for that step.
        {{620, 700}, 600, {0, 0, 1}},
        // A stop within 8 of the top: a little more than the whole paper, as nothing caps it.
        {{4}, 600, {1 + 4.0 / 600, 1}},
        // No height: 0/0 is not a number and counts as 0, the others run to −∞ and stop at 0.
        {{8, 20}, 0, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        const std::vector<double> targets = printTargets(c.stops, c.height);
        ASSERT_EQ(targets.size(), c.targets.size()) << c.stops.size();
        for (std::size_t i = 0; i < targets.size(); ++i) EXPECT_NEAR(targets[i], c.targets[i], 1e-12) << i;
    }
    // The same formula as rounded literals, so that a slip repeated in the table's expressions
    // would still show.
    EXPECT_NEAR(printTargets({100, 250}, 600)[0], 0.597, 0.001);
    EXPECT_NEAR(printTargets({100, 250, 400}, 600)[0], 0.347, 0.001);
}

// The pushes of a sequence with their times on a manual clock.
class ReceiptPrintSequenceTest : public ::testing::Test {
protected:
    // The scheduler is injected before any test can call start; without it the sequence, having no
    // controller, would wait on the real event loop.
    ReceiptPrintSequenceTest() {
        sequence->useScheduler(scheduler);
        QObject::connect(sequence.get(), &ReceiptPrintSequence::pushed, [this](qreal target, bool last) {
            pushes.push_back({elapsed(), target, last});
        });
        QObject::connect(sequence.get(), &ReceiptPrintSequence::shownWhole,
                         [this] { shownWhole.push_back(elapsed()); });
    }
    int elapsed() const {
        return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonicNow() - begun).count());
    }
    // Takes a time since the fixture began, not a step, so the tests read as a timeline. Going to
    // 1299 from 249 advances by 1050.
    void advanceTo(int milliseconds) { scheduler.advance(std::chrono::milliseconds(milliseconds - elapsed())); }

    struct Push {
        int atMs;
        double target;
        bool last;
    };
    platform::ManualClock clock;
    // The order of these members matters. The scheduler runs on the clock, and the sequence comes
    // after both so that it is destroyed first, while the scheduler on which it cancels its timer
    // still exists.
    platform::ManualScheduler scheduler{clock};
    const std::chrono::steady_clock::time_point begun = clock.monotonicNow();
    std::unique_ptr<ReceiptPrintSequence> sequence = std::make_unique<ReceiptPrintSequence>();
    std::vector<Push> pushes;
    std::vector<int> shownWhole;
};

TEST_F(ReceiptPrintSequenceTest, ThreeTargetsStartAt250And1300And2350Milliseconds) {
    sequence->setPaperHeight(600);
    sequence->setStops({100, 250});
    sequence->start();
    // One millisecond before the first push is due; 1299 below does the same for the second.
    advanceTo(249);
    EXPECT_TRUE(pushes.empty());
    advanceTo(1299);
    ASSERT_EQ(pushes.size(), 1u);
    // A single jump covers both remaining pushes. Each is armed by the one before it, and the
    // times checked below show that they still run at 1300 and 2350 and not at the end of the
    // jump.
    advanceTo(5000);
    ASSERT_EQ(pushes.size(), 3u);
    const int starts[] = {250, 1300, 2350};
    const double targets[] = {1 - 242.0 / 600, 1 - 92.0 / 600, 1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pushes[i].atMs, starts[i]) << i;
        EXPECT_NEAR(pushes[i].target, targets[i], 1e-12) << i;
        EXPECT_EQ(pushes[i].last, i == 2) << i;
    }
    EXPECT_TRUE(shownWhole.empty());
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

// The stops are read when the first wait ends, not when start is called. The 300 set during the
// wait therefore counts, giving 1 − 292 / 600 and then 1, while the pair set after 250 ms would
// have produced three pushes.
TEST_F(ReceiptPrintSequenceTest, RunsOnceAndTakesTheStopsAsTheyAreWhenItBegins) {
    sequence->setPaperHeight(600);
    sequence->start();
    // Stops reported while it waits count; a second start and later stops change nothing.
    sequence->setStops({300});
    advanceTo(250);
    sequence->start();
    sequence->setStops({100, 200});
    advanceTo(10000);
    ASSERT_EQ(pushes.size(), 2u);
    EXPECT_NEAR(pushes[0].target, 1 - 292.0 / 600, 1e-12);
    EXPECT_EQ(pushes[1].atMs, 1300);
    EXPECT_EQ(pushes[1].target, 1);
}

TEST_F(ReceiptPrintSequenceTest, WithoutStopsThePaperComesOutInOnePush) {
    sequence->setPaperHeight(400);
    sequence->start();
    advanceTo(3000);
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].atMs, 250);
    EXPECT_EQ(pushes[0].target, 1);
    EXPECT_TRUE(pushes[0].last);
}

TEST_F(ReceiptPrintSequenceTest, AnUnmeasuredPaperIsShownWholeWithoutPushes) {
    sequence->setStops({100, 250});
    sequence->start();
    // The height is still 0 when the wait ends, so the sequence settles on showing the paper
    // whole.
    advanceTo(250);
    sequence->setPaperHeight(600);  // too late: no sequence starts
    advanceTo(5000);
    EXPECT_TRUE(pushes.empty());
    EXPECT_EQ(shownWhole, std::vector<int>{250});
}

TEST_F(ReceiptPrintSequenceTest, LeavingTheScreenEndsTheSequenceAtItsNextCheck) {
    sequence->setPaperHeight(600);
    sequence->setStops({100, 250});
    sequence->start();
    advanceTo(1300);
    ASSERT_EQ(pushes.size(), 2u);
    sequence.reset();
    // The third push was due at 2350; destroying the sequence has to take its timer off the
    // scheduler.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    advanceTo(5000);
    EXPECT_EQ(pushes.size(), 2u);
}

// Having a height is not enough to set the sequence off: only start arms the timer.
TEST_F(ReceiptPrintSequenceTest, NothingHappensUntilStarted) {
    sequence->setPaperHeight(600);
    advanceTo(5000);
    EXPECT_TRUE(pushes.empty());
    EXPECT_TRUE(shownWhole.empty());
    EXPECT_FALSE(sequence->started());
}

}  // namespace
}  // namespace velmar::insights
