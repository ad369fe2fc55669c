/*
 * Checks the showcase's functions at points worked out by hand and over sweeps of their range,
 * then the rotation's timing on a clock that moves only when a test advances it. The rotation
 * tests share a fixture that records the millisecond of each tick, so a whole run is compared as
 * one list.
 */
#include "app/onboarding/helpers_showcase_rules.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include <QPointF>

#include <gtest/gtest.h>

#include "platform/concurrency/manual_clock.h"
#include "platform/concurrency/manual_scheduler.h"

namespace velmar::onboarding {
namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(HelperRulesTest, TheListIsTimerMirrorKeepAwakeWithTheirTexts) {
    const auto& entries = helperEntries();
    EXPECT_STREQ(entries[0].symbol, "timer");
    EXPECT_STREQ(entries[1].symbol, "video");
    EXPECT_STREQ(entries[2].symbol, "cup.and.saucer");
    EXPECT_EQ(entries[0].title, QStringLiteral("Časovač"));
    EXPECT_EQ(entries[1].title, QStringLiteral("Zrcátko"));
    EXPECT_EQ(entries[2].title, QStringLiteral("Nespi"));
    EXPECT_EQ(entries[1].detail,
              QStringLiteral("Rychlý pohled do kamery a kontrola mikrofonu před hovorem. Nic se nenahrává."));
    // Read back through the QML-facing list, which also pins the map keys that QML looks up.
    const QVariantList listed = HelperRules().helpers();
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(listed[2].toMap().value("detail").toString(), entries[2].detail);
    EXPECT_EQ(listed[0].toMap().value("symbol").toString(), QStringLiteral("timer"));
}

TEST(HelperRulesTest, ATickAdvancesModuloThreeUnlessThePointerHolds) {
    struct Case {
        int selected;
        bool hovering;
        int next;
    };
    // Covers the wrap from 2 to 0, and a hold at both ends of the range.
    const Case cases[] = {{0, false, 1}, {1, false, 2}, {2, false, 0}, {0, true, 0}, {2, true, 2}};
    for (const Case& c : cases) EXPECT_EQ(helperAfterTick(c.selected, c.hovering), c.next) << c.selected << c.hovering;
}

TEST(HelperRulesTest, TheMinuteStripSwingsBetween20And100PointsLeft) {
    EXPECT_DOUBLE_EQ(minuteStripShift(0), -60);
    // The sine's argument is t / 1.6, so these times put it at π, π/2 and 3π/2, where the sine is
    // 0, 1 and −1: −60, −20 and −100.
    EXPECT_NEAR(minuteStripShift(1.6 * kPi), -60, 1e-9);
    EXPECT_NEAR(minuteStripShift(1.6 * kPi / 2), -20, 1e-9);
    EXPECT_NEAR(minuteStripShift(1.6 * 3 * kPi / 2), -100, 1e-9);
    for (double t = 0; t < 30; t += 0.07) {
        EXPECT_GE(minuteStripShift(t), -100 - 1e-9);
        EXPECT_LE(minuteStripShift(t), -20 + 1e-9);
    }
    // Whole period 3.2π.
    EXPECT_NEAR(minuteStripShift(7.3), minuteStripShift(7.3 + 3.2 * kPi), 1e-9);
}

TEST(HelperRulesTest, OnlyTheFirstAndEveryFifthMinuteIsNumberedAndTheFirstFifteenStandOut) {
    for (int m = 1; m <= 30; ++m) {
        const bool numbered = m == 1 || m % 5 == 0;
        EXPECT_EQ(minuteLabel(m), numbered ? QString::number(m) : QStringLiteral(" ")) << m;
        EXPECT_EQ(minuteOpacity(m), m <= 15 ? 1 : 0.28) << m;
    }
}

TEST(HelperRulesTest, TheStripFadesOutAtBothEnds) {
    struct Case {
        double x;
        double fade;
    };
    // 0.09 lies halfway up the 0.18 ramp and 0.91 halfway down the other. The shares below 0 and
    // above 1 must give 0 rather than a negative fade.
    const Case cases[] = {{-0.2, 0}, {0, 0}, {0.09, 0.5}, {0.18, 1}, {0.5, 1}, {0.82, 1}, {0.91, 0.5}, {1, 0}, {1.4, 0}};
    for (const Case& c : cases) EXPECT_NEAR(stripFade(c.x), c.fade, 1e-12) << c.x;
}

TEST(HelperRulesTest, TheMirrorLevelStaysBetween35And85Percent) {
    EXPECT_DOUBLE_EQ(mirrorLevel(0), 0.35);
    // 2.3 · π / 4.6 is π/2, the sine's peak: 0.5 + 0.35 = 0.85.
    EXPECT_NEAR(mirrorLevel(kPi / 4.6), 0.85, 1e-12);
    // Taking the absolute value halves the sine's period, from 2π / 2.3 to π / 2.3.
    EXPECT_NEAR(mirrorLevel(0.4), mirrorLevel(0.4 + kPi / 2.3), 1e-9);
    for (double t = -5; t < 5; t += 0.013) {
        // The term added to 0.35 is never negative, so the lower bound needs no tolerance; the
        // upper one allows for rounding.
        EXPECT_GE(mirrorLevel(t), 0.35);
        EXPECT_LE(mirrorLevel(t), 0.85 + 1e-12);
    }
}

TEST(HelperRulesTest, TheLidFollowsItsFiveSecondCycle) {
    struct Case {
        double t;
        double closure;
    };
    // −2.25 gives p = −0.45, wrapped to 0.55, where the lid has just shut. 1e8 is a whole number
    // of cycles, so the last case matches 2.125 and shows that large frame times keep their phase.
    const Case cases[] = {
        {0, 0},        {1.49, 0},        {1.5, 0},    {2.125, 0.5},     {2.75, 1},
        {3.0, 1},      {4.249, 1},       {4.25, 1},   {4.625, 0.5},     {4.9999, 0.0006666},
        {5.0, 0},      {7.75, 1},        {-2.25, 1},  {1e8 + 2.125, 0.5},
    };
    for (const Case& c : cases) EXPECT_NEAR(lidClosure(c.t), c.closure, 1e-3) << c.t;
    // Continuous at the joins and never outside [0, 1].
    for (double p : {0.3, 0.55, 0.85}) {
        // The steepest phase moves about 1.33 per second, under 3e-7 across this gap, so only a
        // jump between two phases could exceed 1e-5.
        EXPECT_NEAR(lidClosure(5 * p - 1e-7), lidClosure(5 * p + 1e-7), 1e-5) << p;
    }
    for (double t = 0; t < 10; t += 0.01) {
        EXPECT_GE(lidClosure(t), 0);
        EXPECT_LE(lidClosure(t), 1);
    }
    // The lid is still slightly closed a millisecond before the wrap, so the opening phase fills
    // the cycle to its end.
    EXPECT_GT(lidClosure(4.999), 0);
}

TEST(HelperRulesTest, AnOpenLidIsUntouchedAndAClosedOneLeavesASliverAboveTheBase) {
    // At closure 0 the cosine is 1 and the sine 0, so x and y pass through unchanged.
    const QMatrix4x4 open = lidMatrix(0, 170, 108);
    EXPECT_EQ(open.map(QPointF(0, 0)), QPointF(0, 0));
    EXPECT_EQ(open.map(QPointF(170, 108)), QPointF(170, 108));

    const QMatrix4x4 closed = lidMatrix(1, 170, 108);
    // The bottom edge is the hinge and stays.
    EXPECT_NEAR(closed.map(QPointF(0, 108)).y(), 108, 1e-3);
    EXPECT_NEAR(closed.map(QPointF(170, 108)).x(), 170, 1e-3);
    const QPointF topLeft = closed.map(QPointF(0, 0));
    const QPointF topRight = closed.map(QPointF(170, 0));
    // Here k = 0.5 / 170, and the top edge gets w ≈ 0.685. Its height above the hinge shrinks from
    // 108 to 108 · cos 82° / w ≈ 21.9, while its width grows from 170 to about 248.
    const double sliver = 108 - topLeft.y();
    EXPECT_GT(sliver, 8);
    EXPECT_LT(sliver, 40);
    // Toward the viewer the top edge is wider than the hinge: the depth of the perspective.
    EXPECT_GT(topRight.x() - topLeft.x(), 180);
    // The tip is centred on x = 85, so both corners move out equally and their sum stays 170.
    EXPECT_NEAR(topLeft.x() + topRight.x(), 170, 1e-3);
}

// Puts a rotation on a manual scheduler and logs when it ticks, in milliseconds since the fixture
// was built. Members are destroyed in reverse order, so the rotation cancels its wait while the
// scheduler is still there.
class HelpersRotationTest : public ::testing::Test {
protected:
    HelpersRotationTest() {
        // Set before any test starts the rotation; with no controller attached it would otherwise
        // create a QtScheduler of its own.
        rotation->useScheduler(scheduler);
        QObject::connect(rotation.get(), &HelpersRotation::ticked, [this] { ticks.push_back(elapsed()); });
    }
    int elapsed() const {
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonicNow() - begun).count());
    }
    // Takes a time since the fixture was built, not a step, so targets within a test must not go
    // backwards.
    void advanceTo(int milliseconds) { scheduler.advance(std::chrono::milliseconds(milliseconds - elapsed())); }

    platform::ManualClock clock;
    platform::ManualScheduler scheduler{clock};
    const std::chrono::steady_clock::time_point begun = clock.monotonicNow();
    std::unique_ptr<HelpersRotation> rotation = std::make_unique<HelpersRotation>();
    std::vector<int> ticks;
};

TEST_F(HelpersRotationTest, TicksEvery3800MillisecondsFromTheStart) {
    // Five idle seconds first, so the ticks prove to be counted from setRunning and not from
    // construction.
    advanceTo(5000);
    EXPECT_TRUE(ticks.empty()) << "nothing before it runs";
    rotation->setRunning(true);
    advanceTo(8799);
    EXPECT_TRUE(ticks.empty());
    // One advance spans four waits, each armed by the callback before it; the last falls due
    // exactly at the end, 20200.
    advanceTo(5000 + 4 * 3800);
    EXPECT_EQ(ticks, (std::vector<int>{8800, 12600, 16400, 20200}));
}

TEST_F(HelpersRotationTest, StoppingOrLeavingEndsTheWaitWithoutAFurtherTick) {
    rotation->setRunning(true);
    advanceTo(3800);
    // The tick at 3800 has already armed the wait for 7600, which the stop must remove.
    rotation->setRunning(false);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    advanceTo(20000);
    EXPECT_EQ(ticks, std::vector<int>{3800});

    rotation->setRunning(true);
    advanceTo(22000);
    // Restarted at 20000, the next tick was due at 23800; destruction at 22000 has to take that
    // wait along.
    rotation.reset();
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    advanceTo(40000);
    EXPECT_EQ(ticks, std::vector<int>{3800});
}

}  // namespace
}  // namespace velmar::onboarding
