// The how-it-works demonstration rendered over a real controller, its timelines on the
// controller's manual scheduler: what the mock desktop shows in each phase, the key cap's labels
// and a user's hold taking over the loop.
#include <algorithm>
#include <functional>

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "app/controller/testing/app_controller_harness.h"
#include "app/onboarding/how_it_works_demo.h"
#include "app/onboarding/onboarding_qml_types.h"
#include "app/settings/testing/view_probes.h"
#include "app/support/testing/manual_animation_driver.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/design/design_qml_objects.h"

namespace velmar::onboarding {
namespace {

using controllertest::AppControllerHarness;

// The items under `item` (in the item tree, where repeated delegates live) with that name.
QList<QQuickItem*> named(QQuickItem* item, const QString& name) {
    // Depth first, a match before the matches beneath it. The search also goes on below a match,
    // and a null item gives an empty list.
    QList<QQuickItem*> found;
    if (!item) return found;
    for (QQuickItem* child : item->childItems()) {
        if (child->objectName() == name) found.push_back(child);
        found += named(child, name);
    }
    return found;
}
using velmar::testing::QmlViewHarness;

// Puts the demo into a small page over the harness's controller, whose manual scheduler drives the
// timelines. Tests call load, move time with runTo and then read items by object name.
class HowItWorksDemoViewTest : public AppControllerHarness {
protected:
    QQuickItem* load(const char* hotkey = "rightOption") {
        // The controller is made once and reused, so a test can load the page several times, for
        // example with another hotkey.
        if (!controller) make();
        registerOnboardingQmlTypes();
        // On a white page, as the onboarding step shows it.
        testsupport::writeFile(temp.path() / "DemoPage.qml", R"(
import QtQuick
import Velmar.Onboarding
Rectangle {
    id: page
    required property var controller
    required property string hotkey
    property alias demo: demo.demo
    color: "white"
    HowItWorksDemo {
        id: demo
        objectName: "howItWorksDemo"
        y: 24
        width: page.width
        controller: page.controller
        hotkey: page.hotkey
    }
}
)");
        // The page declares controller and hotkey as required properties, so both have to be
        // supplied when it is created.
        QQuickItem* root = settingstest::loadWithController(
            harness, QUrl::fromLocalFile(QString::fromStdString((temp.path() / "DemoPage.qml").string())),
            controller.get(), QSize(520, 480), {{"hotkey", QString::fromUtf8(hotkey)}});
        harness.settle();
        return root;
    }
    HowItWorksDemoModel* demo() const {
        // Reached through the page's alias; a page without the model gives null, which is why the
        // first test asserts it.
        return qobject_cast<HowItWorksDemoModel*>(harness.root()->property("demo").value<QObject*>());
    }
    // The manual clock and the animations move on together, frame by frame.
    void runTo(int ms) {
        // ms is a point in time, not a span. Going from 0 to 1300 takes 81 frames of 16 ms and a
        // last one of 4, so the target is met exactly.
        while (elapsed_ < ms) {
            const int frame = std::min(16, ms - elapsed_);
            // Timers go first, so a phase change that falls within a frame is in place before the
            // animations take that frame's step.
            scheduler.advance(std::chrono::milliseconds(frame));
            animations.step(frame);
            elapsed_ += frame;
        }
        harness.settle();
    }
    double opacity(const char* name) const {
        QQuickItem* item = harness.find(QString::fromUtf8(name));
        // -1 is no real opacity, so a missing item fails a comparison with 0 as well as with 1.
        return item ? item->opacity() : -1;
    }
    QPoint keyCapCentre() const {
        QQuickItem* cap = harness.find(QStringLiteral("howItWorksKeyCap"));
        // Mouse events are sent to the window, so the centre is mapped from the cap's own
        // coordinates to the scene's.
        return cap->mapToScene(QPointF(cap->width() / 2, cap->height() / 2)).toPoint();
    }

    // Declared first, so the application exists before the animation driver and the view harness
    // and outlives both.
    velmar::testing::OffscreenGuiApplication app;
    velmar::testing::ManualAnimationDriver animations;
    QmlViewHarness harness;
    // Counts the time runTo has passed. Loading does not reset it, so a test that loads again and
    // wants times from zero sets it back itself.
    int elapsed_ = 0;
};

TEST_F(HowItWorksDemoViewTest, TheSceneFollowsThePhasesOfTheFirstCycle) {
    ASSERT_TRUE(load());
    ASSERT_TRUE(demo());
    EXPECT_EQ(harness.geometry(QStringLiteral("howItWorksScene")).size(), QSizeF(420, 315));
    EXPECT_EQ(harness.text(QStringLiteral("howItWorksMenuApp")), QStringLiteral("Pošta"));
    // The first sample has a recipient; the second has an empty one, and a later test checks that
    // the line is gone there.
    EXPECT_TRUE(harness.shown(QStringLiteral("howItWorksRecipient")));
    EXPECT_EQ(harness.text(QStringLiteral("howItWorksFieldText")), QStringLiteral("Napište zprávu…"));
    EXPECT_FALSE(harness.shown(QStringLiteral("howItWorksCaret")));
    EXPECT_EQ(opacity("howItWorksCaption"), 0);
    EXPECT_EQ(opacity("howItWorksOpenPill"), 0);
    EXPECT_EQ(harness.text(QStringLiteral("howItWorksHint")), QStringLiteral("Vyzkoušejte si to: podržte klávesu a pusťte."));
    harness.grab("how_it_works_idle");

    // Focus lasts from 900 to 1600 ms; stopping at 1300 leaves its transitions 400 ms to play out.
    runTo(1300);
    EXPECT_EQ(demo()->phase(), QStringLiteral("focus"));
    EXPECT_TRUE(harness.shown(QStringLiteral("howItWorksCaret")));
    EXPECT_EQ(harness.text(QStringLiteral("howItWorksFieldText")), QString());
    EXPECT_EQ(harness.find(QStringLiteral("howItWorksField"))->property("color").value<QColor>(), QColor(Qt::white));

    // This is 3820 ms. The ninth word fell at 1600 + 240 * 9 = 3760, so nine words are expected
    // although the sum names eight.
    runTo(1600 + 240 * 8 + 300);
    EXPECT_EQ(demo()->phase(), QStringLiteral("listen"));
    EXPECT_EQ(opacity("howItWorksCaption"), 1);
    EXPECT_EQ(opacity("howItWorksOpenPill"), 1);
    EXPECT_EQ(opacity("howItWorksRestingPill"), 0);
    EXPECT_EQ(harness.text(QStringLiteral("howItWorksCaptionWords")),
              QStringLiteral("zítra v devět třicet máme call s klientem pošli"));
    EXPECT_EQ(harness.text(QStringLiteral("howItWorksCaptionLabel")), QStringLiteral("ŘÍKÁTE"));
    EXPECT_GE(harness.geometry(QStringLiteral("howItWorksCaption")).top(),
              harness.geometry(QStringLiteral("howItWorksWindow")).bottom() + 4);
    // Moving bars while listening, each within 4.5 to 18.
    double lowest = 18, highest = 0;
    for (QQuickItem* bar : named(harness.find(QStringLiteral("howItWorksLevelBars")), QStringLiteral("howItWorksLevelBar"))) {
        lowest = std::min(lowest, bar->height());
        highest = std::max(highest, bar->height());
        EXPECT_EQ(bar->property("color").value<QColor>(), QColor::fromRgbF(207 / 255.f, 234 / 255.f, 201 / 255.f));
    }
    EXPECT_GE(lowest, 4.5 - 1e-9);
    EXPECT_LE(highest, 18 + 1e-9);
    // Bars that all stood at one height would still pass the range checks above, so the spread is
    // checked too.
    EXPECT_GT(highest - lowest, 0.5) << "the bars stand at different heights";
    harness.grab("how_it_works_listen");

    // 5780 ms, 400 ms into the clean phase, which began at 5380.
    runTo(1600 + 240 * 14 + 420 + 400);
    ASSERT_EQ(demo()->phase(), QStringLiteral("clean"));
    EXPECT_EQ(opacity("howItWorksOpenPill"), 1);
    // Pins the number of bars, so the loop below cannot pass by finding none.
    ASSERT_EQ(named(harness.find(QStringLiteral("howItWorksLevelBars")), QStringLiteral("howItWorksLevelBar")).size(), 12);
    // Flat bars in brand green.
    QQuickItem* bars = harness.find(QStringLiteral("howItWorksLevelBars"));
    for (QQuickItem* bar : named(bars, QStringLiteral("howItWorksLevelBar"))) {
        // The flat height levelBarHeight gives outside the listen phase.
        EXPECT_NEAR(bar->height(), 3.96, 1e-9);
        EXPECT_EQ(bar->property("color").value<QColor>(), QColor::fromRgbF(95 / 255.f, 164 / 255.f, 106 / 255.f));
    }
    // All words heard take two lines, still below the window and above the pill.
    EXPECT_GT(harness.geometry(QStringLiteral("howItWorksCaptionWords")).height(), 20);
    EXPECT_GE(harness.geometry(QStringLiteral("howItWorksCaption")).top(),
              harness.geometry(QStringLiteral("howItWorksWindow")).bottom() + 4);
    EXPECT_LE(harness.geometry(QStringLiteral("howItWorksCaption")).bottom() + 4,
              harness.geometry(QStringLiteral("howItWorksOpenPill")).top());
    harness.grab("how_it_works_clean");

    // 6680 ms, 700 ms after typing began and well before it ends at 7402.
    runTo(1600 + 240 * 14 + 1020 + 700);
    ASSERT_EQ(demo()->phase(), QStringLiteral("insert"));
    EXPECT_EQ(opacity("howItWorksOpenPill"), 0) << "the pill rests while the caption still shows";
    EXPECT_EQ(opacity("howItWorksCaption"), 1);
    harness.grab("how_it_works_insert");

    // 8280 ms. The done phase runs from 7402 to 10002, so its fades have had 878 ms.
    runTo(1600 + 240 * 14 + 1020 + 1500 + 800);
    ASSERT_EQ(demo()->phase(), QStringLiteral("done"));
    EXPECT_EQ(opacity("howItWorksChips"), 1);
    EXPECT_EQ(opacity("howItWorksCaret"), 0);
    EXPECT_EQ(opacity("howItWorksCaption"), 0);
    // One chip for each tag of the first sample.
    EXPECT_EQ(named(harness.find(QStringLiteral("howItWorksChips")), QStringLiteral("howItWorksChip")).size(), 3);
    harness.grab("how_it_works_done");

    // A Linux desktop: a top panel without a global menu, the window's buttons on the right of its
    // title, no dock.
    EXPECT_EQ(harness.text(QStringLiteral("howItWorksActivities")), QStringLiteral("Aktivity"));
    EXPECT_TRUE(named(harness.root(), QStringLiteral("howItWorksDock")).isEmpty());
    const QList<QQuickItem*> buttons =
        named(harness.find(QStringLiteral("howItWorksWindowButtons")), QStringLiteral("howItWorksWindowButton"));
    ASSERT_EQ(buttons.size(), 3);
    const QRectF window = harness.geometry(QStringLiteral("howItWorksWindow"));
    const QRectF row = harness.geometry(QStringLiteral("howItWorksWindowButtons"));
    // The buttons start after the title ends, and the next check sets their row 16 px in from the
    // window's right edge.
    EXPECT_GT(row.left(), harness.geometry(QStringLiteral("howItWorksWindowTitle")).right());
    EXPECT_NEAR(row.right(), window.right() - 16, 0.5);
    EXPECT_LT(harness.geometry(QStringLiteral("howItWorksOpenPill")).bottom(), harness.geometry(QStringLiteral("howItWorksScene")).bottom());
}

TEST_F(HowItWorksDemoViewTest, TheLoopRestsWithReducedMotionAndWhileItsWindowIsHidden) {
    // Set before loading, so the loop has no chance to start. With motion, 6000 ms would already
    // be in the insert phase.
    DesignSettings::shared().setReduceMotion(true);
    ASSERT_TRUE(load());
    runTo(6000);
    EXPECT_EQ(demo()->phase(), QStringLiteral("idle")) << "a still frame";
    EXPECT_EQ(harness.text(QStringLiteral("howItWorksFieldText")), QStringLiteral("Napište zprávu…"));
    DesignSettings::shared().setReduceMotion(false);
    harness.settle();

    // Whether the level bars' frame ticker rewrites their time within `ms`; their heights.
    QQuickItem* bars = harness.find(QStringLiteral("howItWorksLevelBars"));
    ASSERT_TRUE(bars);
    auto barsMove = [&](int ms) {
        // -100 is a marker that the ticker replaces as soon as it runs, so finding it unchanged
        // after the wait means nothing ticked.
        bars->setProperty("time", -100.0);
        runTo(elapsed_ + ms);
        return bars->property("time").toDouble() != -100.0;
    };
    auto heights = [&] {
        QList<double> all;
        for (QQuickItem* bar : named(bars, QStringLiteral("howItWorksLevelBar"))) all.push_back(bar->height());
        return all;
    };
    // A way to bring the demo to rest and the way back; the same checks then run for reduced
    // motion, a hidden window and a minimised one.
    struct Rest {
        const char* name;
        std::function<void()> enter;
        std::function<void()> leave;
    };
    const Rest rests[] = {
        {"reduced motion", [] { DesignSettings::shared().setReduceMotion(true); },
         [] { DesignSettings::shared().setReduceMotion(false); }},
        {"hidden", [&] { harness.window()->hide(); }, [&] { harness.window()->show(); }},
        {"minimised", [&] { harness.window()->setWindowStates(Qt::WindowMinimized); },
         [&] { harness.window()->setWindowStates(Qt::WindowNoState); }},
    };
    for (const Rest& rest : rests) {
        // The loop starts over once motion is welcome; listening, the bars move.
        runTo(elapsed_ + 2000);
        ASSERT_EQ(demo()->phase(), QStringLiteral("listen")) << rest.name;
        EXPECT_TRUE(barsMove(100)) << rest.name;

        rest.enter();
        harness.settle();
        const QString typed = demo()->typed();
        const int heard = demo()->heard();
        // The same marker barsMove writes goes in before the heights are read, so both readings
        // belong to one time and differ only if something moved.
        bars->setProperty("time", -100.0);
        harness.settle();
        const QList<double> still = heights();
        // Ten seconds would carry a running loop past the end of listening and out of this phase.
        EXPECT_FALSE(barsMove(10000)) << rest.name << ": the bars rest";
        EXPECT_EQ(heights(), still) << rest.name << ": on a still frame";
        EXPECT_EQ(demo()->phase(), QStringLiteral("listen")) << rest.name;
        // Resting keeps the frame as it was; the words heard so far are not cleared until the loop
        // starts over.
        EXPECT_EQ(demo()->heard(), heard) << rest.name;
        EXPECT_EQ(demo()->typed(), typed) << rest.name;

        rest.leave();
        harness.settle();
        EXPECT_EQ(demo()->phase(), QStringLiteral("idle")) << rest.name << ": on screen again, the loop starts over";
    }
}

TEST_F(HowItWorksDemoViewTest, AfterATryTheLoopComesBackOnlyWhereTheDemoMayMove) {
    struct Case {
        const char* name;
        bool reduceMotion;
    };
    // Plays the same press and release twice. With reduced motion the finished sample has to stay;
    // with motion the loop has to return.
    for (const Case c : {Case{"reduced motion", true}, Case{"motion", false}}) {
        SCOPED_TRACE(c.name);
        DesignSettings::shared().setReduceMotion(c.reduceMotion);
        // Each load starts a new demo, and runTo takes absolute times, so the count goes back to
        // zero with it.
        elapsed_ = 0;
        ASSERT_TRUE(load());
        runTo(1000);
        // The controller's own timers; the demonstration waits on none while it rests.
        const std::size_t others = scheduler.pendingCount();
        QTest::mousePress(harness.window(), Qt::LeftButton, {}, keyCapCentre());
        runTo(3000);
        QTest::mouseRelease(harness.window(), Qt::LeftButton, {}, keyCapCentre());
        // Read after the release, which raises the run itself; a later difference then comes from
        // the loop restarting.
        const int run = demo()->run();
        // The hold of 2 s is finished by now: clean until 3500, typing until 5106, and the 7 s
        // rest is over at 12106.
        runTo(23000);
        QQuickItem* bars = harness.find(QStringLiteral("howItWorksLevelBars"));
        ASSERT_TRUE(bars);
        bars->setProperty("time", -100.0);
        // The spy starts after the rest is over, so the signal that ends the user's turn is not
        // counted.
        QSignalSpy changes(demo(), &HowItWorksDemoModel::stateChanged);
        runTo(33000);
        if (c.reduceMotion) {
            // The sample the user typed stays, and nothing ticks any more.
            EXPECT_EQ(demo()->phase(), QStringLiteral("done"));
            // The loop did not run here, so the press moved from sample 0 to 1.
            EXPECT_EQ(demo()->index(), 1);
            EXPECT_EQ(demo()->typed(), howItWorksSamples()[1].result);
            EXPECT_EQ(harness.text(QStringLiteral("howItWorksFieldText")), howItWorksSamples()[1].result);
            // The rest ended without a call to autoplay, which would have raised the run.
            EXPECT_EQ(demo()->run(), run);
            EXPECT_EQ(changes.count(), 0);
            EXPECT_EQ(scheduler.pendingCount(), others) << "a timeline still waits";
            EXPECT_EQ(bars->property("time").toDouble(), -100.0) << "the level bars' ticker runs";
            // The invitation is back although the scene stands still, because the end of the rest
            // signals the change even when no loop follows.
            EXPECT_EQ(harness.text(QStringLiteral("howItWorksHint")),
                      QStringLiteral("Vyzkoušejte si to: podržte klávesu a pusťte."));
            harness.grab("how_it_works_try_rests");
            // Motion allowed again, the loop starts over at the first sample.
            DesignSettings::shared().setReduceMotion(false);
            harness.settle();
            // Allowing motion starts a new timeline from the first sample, not from the one the
            // user tried.
            EXPECT_EQ(demo()->index(), 0);
            EXPECT_EQ(demo()->phase(), QStringLiteral("idle"));
            EXPECT_NE(demo()->run(), run);
        } else {
            EXPECT_NE(demo()->run(), run) << "the loop came back";
            // A raised run shows a restart; changes within the last ten seconds show that the loop
            // is still moving.
            EXPECT_GT(changes.count(), 0) << "and runs on";
            EXPECT_FALSE(demo()->manual());
        }
    }
    DesignSettings::shared().setReduceMotion(false);
}

TEST_F(HowItWorksDemoViewTest, KeyCapLabelsFollowTheHotkey) {
    struct Case {
        const char* hotkey;
        const char* glyph;
        const char* name;
    };
    const Case cases[] = {{"rightCommand", "Alt", "pravý"}, {"fn", "Alt", "pravý"}, {"leftControl", "Ctrl", "levý"}};
    for (const Case& c : cases) {
        // Loaded anew for each hotkey, on the same controller.
        ASSERT_TRUE(load(c.hotkey));
        EXPECT_EQ(harness.text(QStringLiteral("howItWorksKeyGlyph")), QString::fromUtf8(c.glyph)) << c.hotkey;
        EXPECT_EQ(harness.text(QStringLiteral("howItWorksKeyName")), QString::fromUtf8(c.name)) << c.hotkey;
    }
    EXPECT_EQ(QmlViewHarness::accessibleName(harness.find(QStringLiteral("howItWorksKeyCap"))),
              QStringLiteral("Podržte a mluvte: vyzkoušejte si diktování"));
}

TEST_F(HowItWorksDemoViewTest, HoldingTheKeyCapTakesOverAndALongHoldTypesTheNextSample) {
    ASSERT_TRUE(load());
    // 2000 ms is within the loop's own listening, so the press takes over while the key is already
    // shown down.
    runTo(2000);
    QTest::mousePress(harness.window(), Qt::LeftButton, {}, keyCapCentre());
    harness.settle();
    EXPECT_TRUE(demo()->manual());
    EXPECT_TRUE(demo()->keyDown());
    EXPECT_EQ(demo()->index(), 1);
    EXPECT_EQ(harness.text(QStringLiteral("howItWorksMenuApp")), QStringLiteral("AI asistent"));
    // The second sample has no recipient, so the line shown for the first has to go.
    EXPECT_FALSE(harness.shown(QStringLiteral("howItWorksRecipient")));
    EXPECT_EQ(harness.text(QStringLiteral("howItWorksHint")), QStringLiteral("Přesně takhle to funguje na vašem počítači."));
    const int run = demo()->run();
    // Still on the cap and still held, so the gesture may change but a second press must not
    // follow.
    QTest::mouseMove(harness.window(), keyCapCentre() + QPoint(3, 2));
    EXPECT_EQ(demo()->run(), run) << "moving while held presses nothing";
    // 3020 ms: the fourth word fell at 2920 and the fifth is due at 3150.
    runTo(2000 + 230 * 4 + 100);
    EXPECT_EQ(demo()->heard(), 4);
    const QRectF down = harness.geometry(QStringLiteral("howItWorksKeyCapFace"));
    harness.grab("how_it_works_held");
    // Held for 1020 ms, well over the 450 that separate a tap from a hold.
    QTest::mouseRelease(harness.window(), Qt::LeftButton, {}, keyCapCentre() + QPoint(3, 2));
    harness.settle();
    EXPECT_FALSE(demo()->keyDown());
    EXPECT_EQ(demo()->phase(), QStringLiteral("clean"));
    // The release fills in the eight words not yet heard.
    EXPECT_EQ(demo()->heard(), 12);
    // 300 ms after the release, time for the cap to rise again; its face then stands 3 px higher
    // than when held.
    runTo(2000 + 230 * 4 + 400);
    EXPECT_NEAR(harness.geometry(QStringLiteral("howItWorksKeyCapFace")).y(), down.y() - 3, 1e-6);
    // 5520 ms. Insert began at 3520 and typing takes 1606 ms, so done came at 5126, and the rest
    // lasts until 12126.
    runTo(2000 + 230 * 4 + 100 + 500 + 2000);
    EXPECT_EQ(demo()->phase(), QStringLiteral("done"));
    EXPECT_EQ(demo()->typed(), howItWorksSamples()[1].result);
}

}  // namespace
}  // namespace velmar::onboarding
