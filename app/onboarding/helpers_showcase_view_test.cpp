// The helpers showcase in a host that owns `helper` and `helperHover`, its rotation on the
// controller's manual scheduler and its springs on a manual animation driver: the cadence, the
// hover hold, leaving the step, and the three demo cards at chosen frame times.
#include <algorithm>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "app/controller/testing/app_controller_harness.h"
#include "app/onboarding/helpers_showcase_rules.h"
#include "app/onboarding/onboarding_qml_types.h"
#include "app/support/testing/manual_animation_driver.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/design/design_qml_objects.h"

namespace velmar::onboarding {
namespace {

using controllertest::AppControllerHarness;
using velmar::testing::QmlViewHarness;

class HelpersShowcaseViewTest : public AppControllerHarness {
protected:
    HelpersShowcaseViewTest() {
        registerOnboardingQmlTypes();
        // The host keeps the two fields, as the onboarding flow does, and can drop the showcase.
        testsupport::writeFile(temp.path() / "ShowcaseHost.qml", R"(
import QtQuick
import Velmar.Design as Design
import Velmar.Onboarding
Rectangle {
    id: host
    required property var controller
    required property bool live
    property int helper: 0
    property bool helperHover: false
    property bool showing: true
    color: Design.Palette.canvas
    Loader {
        anchors.centerIn: parent
        active: host.showing
        sourceComponent: HelpersShowcase {
            id: showcase
            controller: host.controller
            live: host.live
            onSelectedChanged: host.helper = selected
            onHoveringChanged: host.helperHover = hovering
            Binding { target: showcase; property: "selected"; value: host.helper }
            Binding { target: showcase; property: "hovering"; value: host.helperHover }
        }
    }
}
)");
    }

    QQuickItem* load(bool live = false) {
        if (!controller) make();
        QQuickItem* root =
            harness.load(QUrl::fromLocalFile(QString::fromStdString((temp.path() / "ShowcaseHost.qml").string())),
                         {{"controller", QVariant::fromValue<QObject*>(controller.get())}, {"live", live}},
                         QSize(420, 360));
        harness.settle();
        harness.window()->grabWindow();
        return root;
    }
    int helper() const { return harness.root()->property("helper").toInt(); }
    bool helperHover() const { return harness.root()->property("helperHover").toBool(); }
    QQuickItem* item(const QString& name) const { return harness.find(name); }
    // Which card is fully on stage, -1 while none is.
    int onStage() const {
        int shown = -1;
        for (int i = 0; i < 3; ++i) {
            const double opacity = item(QStringLiteral("helpersShowcaseCard%1").arg(i))->opacity();
            if (opacity > 0.999) shown = i;
            else if (opacity > 0.001) return -1;
        }
        return shown;
    }
    int circled() const {
        int found = -1;
        for (int i = 0; i < 3; ++i) {
            const QColor colour = item(QStringLiteral("helperButtonCircle%1").arg(i))->property("color").value<QColor>();
            if (colour.alphaF() > 0.59) found = i;
        }
        return found;
    }
    void runTo(int milliseconds) {
        while (elapsed_ < milliseconds) {
            const int frame = std::min(16, milliseconds - elapsed_);
            scheduler.advance(std::chrono::milliseconds(frame));
            animations.step(frame);
            elapsed_ += frame;
        }
        harness.settle();
    }
    void hover(int button) {
        QQuickItem* it = item(QStringLiteral("helperButton%1").arg(button));
        QTest::mouseMove(harness.window(), it->mapToScene(QPointF(15, 15)).toPoint());
        harness.settle();
    }
    void leave() {
        QTest::mouseMove(harness.window(), QPoint(5, 5));
        harness.settle();
    }

    velmar::testing::OffscreenGuiApplication app;
    velmar::testing::ManualAnimationDriver animations;
    QmlViewHarness harness;
    int elapsed_ = 0;
};

TEST_F(HelpersShowcaseViewTest, RotatesEvery3800MillisecondsWithTheGreenCircleUnderTheHelperOnStage) {
    ASSERT_TRUE(load());
    EXPECT_EQ(onStage(), 0);
    EXPECT_EQ(circled(), 0);
    harness.grab("helpers_showcase_timer");
    const int expected[] = {1, 2, 0, 1};
    for (int i = 0; i < 4; ++i) {
        runTo(3800 * (i + 1) - 20);
        EXPECT_EQ(helper(), expected[i] == 0 ? 2 : expected[i] - 1) << "not before " << 3800 * (i + 1);
        runTo(3800 * (i + 1) + 1500);
        EXPECT_EQ(helper(), expected[i]) << i;
        EXPECT_EQ(onStage(), expected[i]) << i;
        EXPECT_EQ(circled(), expected[i]) << i;
        if (i == 0) harness.grab("helpers_showcase_mirror");
        if (i == 1) harness.grab("helpers_showcase_awake");
    }
    // All three cards stay on stage, the hidden ones transparent, lower and smaller.
    const QQuickItem* hidden = item("helpersShowcaseCard0");
    EXPECT_EQ(hidden->opacity(), 0);
    EXPECT_NEAR(hidden->scale(), 0.92, 1e-3);
    EXPECT_NEAR(harness.geometry("helpersShowcaseCard0").bottom() - harness.geometry("helpersShowcaseStage").bottom(),
                14, 0.6);
    EXPECT_NEAR(harness.geometry("helpersShowcaseCard1").bottom(), harness.geometry("helpersShowcaseStage").bottom(), 1e-3);
    EXPECT_EQ(QmlViewHarness::accessibleName(item("helperButton2")), QStringLiteral("Nespi"));
}

TEST_F(HelpersShowcaseViewTest, HoveringAButtonShowsItsHelperAtOnceAndHoldsTheRotation) {
    ASSERT_TRUE(load());
    runTo(1000);
    hover(2);
    EXPECT_EQ(helper(), 2);
    EXPECT_TRUE(helperHover());
    EXPECT_EQ(circled(), 2) << "a hover moves the circle at once";
    runTo(1600);
    EXPECT_EQ(onStage(), 2);
    // Two ticks pass while the pointer rests there.
    runTo(3800 * 2 + 500);
    EXPECT_EQ(helper(), 2);
    EXPECT_EQ(onStage(), 2);

    // Leaving keeps the helper; the running cadence moves on from it at 11.4 s.
    leave();
    EXPECT_FALSE(helperHover());
    EXPECT_EQ(helper(), 2);
    runTo(11400 - 20);
    EXPECT_EQ(helper(), 2);
    runTo(11400 + 20);
    EXPECT_EQ(helper(), 0);
}

TEST_F(HelpersShowcaseViewTest, MovingBetweenButtonsFollowsTheLastOneAndTheHostsListDoesTheSame) {
    ASSERT_TRUE(load());
    hover(0);
    hover(1);
    EXPECT_EQ(helper(), 1);
    hover(2);
    EXPECT_EQ(helper(), 2);
    leave();
    EXPECT_FALSE(helperHover());

    // The host's own helper list writes the fields; the showcase follows and holds.
    harness.root()->setProperty("helperHover", true);
    harness.root()->setProperty("helper", 1);
    runTo(600);
    EXPECT_EQ(onStage(), 1);
    EXPECT_EQ(circled(), 1);
    runTo(3800 + 100);
    EXPECT_EQ(helper(), 1);
    harness.root()->setProperty("helperHover", false);
    runTo(7600 + 100);
    EXPECT_EQ(helper(), 2);
}

TEST_F(HelpersShowcaseViewTest, LeavingTheStepWhileTheRotationWaitsChangesNothingMore) {
    ASSERT_TRUE(load());
    runTo(3900);
    ASSERT_EQ(helper(), 1);
    harness.root()->setProperty("showing", false);
    harness.settle();
    runTo(3800 * 5);
    EXPECT_EQ(helper(), 1);
    // Shown again it starts from the host's values, its first tick 3.8 s later.
    harness.root()->setProperty("showing", true);
    harness.settle();
    EXPECT_EQ(onStage(), 1);
    runTo(3800 * 5 + 3800 + 20);
    EXPECT_EQ(helper(), 2);
}

TEST_F(HelpersShowcaseViewTest, TheDemosRestWhileTheWindowIsHiddenOrMinimisedAndWithReducedMotion) {
    ASSERT_TRUE(load(true));
    QQuickItem* timer = item(QStringLiteral("timerDemo"));
    ASSERT_TRUE(timer);
    auto moves = [&](int ms) {
        const double before = timer->property("frameTime").toDouble();
        const int shown = helper();
        timer->setProperty("frameTime", before - 100);
        runTo(elapsed_ + ms);
        return timer->property("frameTime").toDouble() != before - 100 || helper() != shown;
    };
    EXPECT_TRUE(moves(3900)) << "on screen the cards play and the rotation turns";

    harness.window()->hide();
    harness.settle();
    EXPECT_FALSE(moves(3900 * 2)) << "hidden";
    harness.window()->show();
    harness.window()->setWindowStates(Qt::WindowMinimized);
    harness.settle();
    EXPECT_FALSE(moves(3900 * 2)) << "minimised";
    harness.window()->setWindowStates(Qt::WindowNoState);
    harness.settle();
    EXPECT_TRUE(moves(3900));

    DesignSettings::shared().setReduceMotion(true);
    harness.settle();
    EXPECT_FALSE(moves(3900 * 2)) << "reduced motion: a still frame";
    DesignSettings::shared().setReduceMotion(false);
    harness.settle();
    EXPECT_TRUE(moves(3900));
}

TEST_F(HelpersShowcaseViewTest, TheDemoCardsFollowTheFrameTime) {
    ASSERT_TRUE(load());
    QQuickItem* timer = item("timerDemo");
    QQuickItem* mirror = item("mirrorDemo");
    QQuickItem* awake = item("awakeDemo");
    EXPECT_EQ(timer->width(), 320);
    EXPECT_EQ(mirror->width(), 260);

    // The strip at rest-shift 60 left, then at its extremes; the marker stays centred.
    const double kPi = 3.14159265358979323846;
    const QRectF strip = harness.geometry("timerDemoStrip");
    EXPECT_EQ(strip.width(), 210);
    for (double t : {0.0, 1.6 * kPi / 2, 1.6 * 3 * kPi / 2}) {
        timer->setProperty("frameTime", t);
        harness.settle();
        EXPECT_NEAR(harness.geometry("timerDemoTicks").left() - strip.left(), minuteStripShift(t), 1e-6) << t;
        // Within the half point that pixel alignment takes.
        EXPECT_NEAR(harness.geometry("timerDemoMarker").center().x(), strip.center().x(), 0.5);
    }
    // Every mark sits on the same line, labelled or not.
    EXPECT_EQ(harness.geometry("timerDemoTick1").bottom(), harness.geometry("timerDemoTick2").bottom());
    EXPECT_EQ(harness.geometry("timerDemoTick2").height(), harness.geometry("timerDemoTick5").height());
    // At shift −60 minute 9 sits mid-strip, minute 1 has slid out past the leading edge.
    timer->setProperty("frameTime", 0.0);
    harness.settle();
    EXPECT_EQ(item("timerDemoTick9")->opacity(), 1);
    EXPECT_EQ(item("timerDemoTick1")->opacity(), 0);
    EXPECT_GT(item("timerDemoTick16")->opacity(), 0);
    EXPECT_LE(item("timerDemoTick16")->opacity(), 0.28);

    // The level stays within 35 % and 85 % of the track and grows from its leading end.
    const double track = harness.geometry("mirrorDemoLevelTrack").width();
    EXPECT_GT(track, 100);
    for (double t : {0.0, kPi / 4.6, 0.3}) {
        mirror->setProperty("frameTime", t);
        harness.settle();
        const QRectF fill = harness.geometry("mirrorDemoLevelFill");
        EXPECT_NEAR(fill.width(), track * mirrorLevel(t), 1e-6) << t;
        EXPECT_EQ(fill.left(), harness.geometry("mirrorDemoLevelTrack").left());
    }
    // Sizes in the card's own points: the hidden cards are scaled down on the stage.
    QQuickItem* picture = item("mirrorDemoPicture");
    QQuickItem* person = item("mirrorDemoSilhouette");
    EXPECT_EQ(QSizeF(picture->width(), picture->height()), QSizeF(248, 160));
    EXPECT_EQ(person->height(), 120);
    EXPECT_NEAR(person->mapToItem(picture, QPointF(0, person->height())).y(), 160, 1e-6);

    // The lid is wherever the clock puts it; the pill says the same throughout.
    const QString status = harness.text("awakeDemoStatus");
    EXPECT_EQ(status, QStringLiteral("Počítač nespí · ještě 1 h 58 min"));
    EXPECT_EQ(item("awakeDemoLaptop")->height(), 120);
    for (double t : {0.5, 2.125, 3.5}) {
        awake->setProperty("frameTime", t);
        harness.settle();
        EXPECT_NEAR(awake->property("closure").toDouble(), lidClosure(t), 1e-9);
        EXPECT_EQ(harness.text("awakeDemoStatus"), status);
    }
    harness.root()->setProperty("helper", 2);
    runTo(1500);
    harness.grab("helpers_showcase_awake_closed");
    awake->setProperty("frameTime", 2.125);
    harness.settle();
    harness.grab("helpers_showcase_awake_closing");
}

}  // namespace
}  // namespace velmar::onboarding
