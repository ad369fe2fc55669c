// The speed bars on the manual animation clock: short and level bars with the pill hidden during
// the delay, the dictation bar springing to its full height on the common base, and a typing bar
// that never moves, whatever the reduce-motion setting.
#include <algorithm>

#include <QQuickItem>

#include <gtest/gtest.h>

#include "app/onboarding/onboarding_qml_types.h"
#include "app/settings/testing/view_probes.h"
#include "app/support/testing/manual_animation_driver.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/design/design_qml_objects.h"

namespace velmar::onboarding {
namespace {

class SpeedBarsViewTest : public ::testing::Test {
protected:
    ~SpeedBarsViewTest() override { DesignSettings::shared().setReduceMotion(false); }

    QQuickItem* load() {
        QQuickItem* root = harness.load(onboardingComponentUrl("SpeedBars.qml"), {}, QSize(320, 340));
        if (root) {
            harness.settle();
            settingstest::layOut(harness);
        }
        return root;
    }
    // The bar as drawn: its frame scaled about the bottom edge, in window coordinates.
    QRectF bar(const char* column) {
        QQuickItem* item = harness.find(QString::fromUtf8(column) + "Bar");
        EXPECT_TRUE(item);
        if (!item) return {};
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }
    double pillOpacity() { return harness.find("speedPill")->opacity(); }
    // Frame by frame, the events of each frame handled before the next, as on screen.
    void step(int ms) {
        for (int done = 0; done < ms; done += 16) {
            animations.step(std::min(16, ms - done));
            harness.settle();
        }
    }

    velmar::testing::OffscreenGuiApplication app;
    velmar::testing::ManualAnimationDriver animations;
    velmar::testing::QmlViewHarness harness;
};

// With the reduce-motion setting off and on: the chart animates alike.
class SpeedBarsMotionTest : public SpeedBarsViewTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SpeedBarsMotionTest, TheDictationBarGrowsAfterTheDelayOnTheTypingBarsBase) {
    const bool reduceMotion = GetParam();
    DesignSettings::shared().setReduceMotion(reduceMotion);
    ASSERT_TRUE(load());
    const QRectF typing = bar("typingColumn");
    EXPECT_DOUBLE_EQ(typing.height(), 70);
    EXPECT_DOUBLE_EQ(typing.width(), 56);
    EXPECT_EQ(harness.text("typingColumnName"), QString::fromUtf8("Psaní"));
    EXPECT_EQ(harness.text("typingColumnSpeed"), QString::fromUtf8("40 slov/min"));
    EXPECT_EQ(harness.text("dictationColumnName"), QString::fromUtf8("Velmar"));
    EXPECT_EQ(harness.text("dictationColumnSpeed"), QString::fromUtf8("140 slov/min"));
    EXPECT_EQ(harness.text("speedPillText"), QString::fromUtf8("≈ 4 hodiny týdně zpátky"));
    // 28 apart, side by side.
    EXPECT_NEAR(harness.geometry("dictationColumn").left() - harness.geometry("typingColumn").right(), 28, 0.5);

    // Within the delay: level bars, no pill.
    step(240);
    EXPECT_NEAR(bar("dictationColumn").height(), 70, 1e-4);
    EXPECT_NEAR(bar("dictationColumn").bottom(), typing.bottom(), 1e-4);
    EXPECT_DOUBLE_EQ(pillOpacity(), 0.0);
    if (!reduceMotion) harness.grab("speed_bars_start");

    // On its way: taller than the typing bar, shorter than its full height, the base kept.
    step(400);
    const QRectF growing = bar("dictationColumn");
    EXPECT_GT(growing.height(), 80);
    EXPECT_LT(growing.height(), 200);
    EXPECT_NEAR(growing.bottom(), typing.bottom(), 1e-4);
    EXPECT_GT(pillOpacity(), 0.0);
    if (!reduceMotion) harness.grab("speed_bars_growing");

    // Settled: full height on the common base, the pill fully opaque, the typing bar unmoved.
    step(4000);
    EXPECT_DOUBLE_EQ(bar("dictationColumn").height(), 200);
    EXPECT_NEAR(bar("dictationColumn").bottom(), typing.bottom(), 1e-4);
    EXPECT_DOUBLE_EQ(pillOpacity(), 1.0);
    EXPECT_EQ(bar("typingColumn"), typing);
    EXPECT_TRUE(harness.root()->property("grown").toBool());
    if (!reduceMotion) harness.grab("speed_bars_grown");
}

INSTANTIATE_TEST_SUITE_P(ReduceMotion, SpeedBarsMotionTest, ::testing::Bool());

TEST_F(SpeedBarsViewTest, TheSpringOvershootsAndComesBack) {
    ASSERT_TRUE(load());
    step(250);
    double tallest = 0;
    for (int t = 0; t < 2000; t += 16) {
        step(16);
        tallest = std::max(tallest, bar("dictationColumn").height());
    }
    // A damping fraction of 0.7 overshoots by a few per cent of the 130-point rise.
    EXPECT_GT(tallest, 201);
    EXPECT_LT(tallest, 212);
}

}  // namespace
}  // namespace velmar::onboarding
