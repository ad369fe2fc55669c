// The line timer's card over a line timer, on the manual animation clock: the idle and running
// faces, the button by click and by Return, and the entrance from the overlay's side.
#include <algorithm>

#include <QColor>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "app/companions/companions_qml_types.h"
#include "app/companions/timer/testing/line_timer_fixture.h"
#include "app/settings/testing/view_probes.h"
#include "app/support/testing/manual_animation_driver.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/design/design_qml_objects.h"

namespace velmar::companions {
namespace {

using velmar::testing::QmlViewHarness;

// An accent unlike white, so the test sees which parts take it.
const QColor kAccent{0x7f, 0xd1, 0xae};

// Loads the card over a real LineTimer and keeps two times apart: the fixture's clock moves the
// countdown, and step() moves the animations. Neither moves the other, so a test can hold the
// countdown still while a roll or an entrance plays. The order of the members matters: the
// application has to exist before any window, `timer` is taken from the fixture above it, and the
// harness, declared last, is destroyed first, while the timer its view is bound to still lives.
class LineTimerViewTest : public ::testing::Test {
protected:
    LineTimerViewTest() { registerCompanionsQmlTypes(); }
    // The design settings are shared by the whole process, so a test that reduces motion must not
    // leave it so for the next.
    ~LineTimerViewTest() override { DesignSettings::shared().setReduceMotion(false); }

    // The panel opened beside an overlay with that placement; `reveal` runs the turn of the main
    // queue that shows its content.
    void openBeside(OverlayPlacement placement, bool reveal = true) {
        // The anchor is the same for each placement, since the view is measured in the harness's
        // own window and only the side it grows from matters. An open panel ignores open(), so
        // changing the side takes a hide() first.
        timer.open(QRectF(540, 700, 200, 40), placement);
        if (reveal) fixture.mainQueue.drain();
        harness.settle();
    }
    void reveal() {
        // The second half of openBeside() for tests that passed false to measure the folded card
        // first.
        fixture.mainQueue.drain();
        harness.settle();
    }
    void hide() {
        // The timer drops its shown state at once; the fading and shrinking that follow need
        // step().
        timer.close();
        harness.settle();
    }
    QQuickItem* load() {
        // The view gets the very timer the test drives, in a window of the panel's size. Null
        // means that loading failed, which the tests catch with ASSERT_TRUE(load()).
        QQuickItem* root = harness.load(companionsComponentUrl("LineTimerView.qml"),
                                        {{"timer", QVariant::fromValue<QObject*>(&timer)}, {"accent", kAccent}},
                                        QSize(440, 150));
        if (!root) return nullptr;
        // Active, so that the window can take the Return and Enter keys some tests send.
        harness.window()->requestActivate();
        harness.settle();
        settingstest::layOut(harness);
        return root;
    }
    void step(int ms) {
        // Frames of 16 ms and a shorter last one: 600 ms make 37 frames and one of 8. Settling
        // after each frame lets changes made by one frame take effect before the next.
        for (int done = 0; done < ms; done += 16) {
            animations.step(std::min(16, ms - done));
            harness.settle();
        }
    }
    void open() {
        openBeside(OverlayPlacement::bottomCenter);
        // Long enough for the entrance to run out, so that the card is measured at rest.
        step(1500);
    }
    // A countdown of the chosen length with `seconds` of it gone; the panel, which folded away
    // after the start, open again.
    void runFor(double seconds) {
        // Needs `seconds` of at least 0.9, the delay after which a start folds the panel away;
        // before that the panel is still open and open() would do nothing.
        timer.start();
        fixture.advance(seconds);
        open();
    }
    QColor colour(const char* name, const char* property = "color") const {
        return harness.find(QString::fromUtf8(name))->property(property).value<QColor>();
    }
    double opacity(const char* name) const { return harness.find(QString::fromUtf8(name))->opacity(); }
    // The card as drawn, scaled about the side it grows from.
    QRectF card() const {
        // Mapping to the scene includes the item's scale, which its own width and height do not
        // show. At rest it gives 416 x 126 at (12, 12), the window of 440 x 150 less a margin of
        // 12 all round.
        QQuickItem* item = harness.find("lineTimerCard");
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }

    velmar::testing::OffscreenGuiApplication app;
    timertest::LineTimerFixture fixture;
    LineTimer& timer = fixture.make();
    velmar::testing::ManualAnimationDriver animations;
    // Keeps Qt's animation timer running throughout: restarted after a pause it would take up
    // the wall clock, and the next animation would start with a leap.
    velmar::testing::KeepAnimationClockRunning clockRunning;
    QmlViewHarness harness;
};

TEST_F(LineTimerViewTest, IdleAt15TheClockReads15ColonZeroZeroBesideTheRulerAndTheButtonSaysStart) {
    ASSERT_TRUE(load());
    open();
    EXPECT_EQ(card(), QRectF(12, 12, 416, 126)) << "centred, the panel's margin transparent";
    EXPECT_EQ(harness.text("lineTimerTitle"), QStringLiteral("Časovač"));
    EXPECT_EQ(harness.text("lineTimerClockText"), QStringLiteral("15:00"));
    EXPECT_EQ(harness.text("lineTimerButtonLabel"), QStringLiteral("Start"));
    EXPECT_EQ(colour("lineTimerButtonLabel"), kAccent);
    EXPECT_EQ(colour("lineTimerClockText"), kAccent);
    // The tolerance is a little more than one step of an 8-bit alpha, 1/255 or about 0.004.
    EXPECT_NEAR(colour("lineTimerButton").alphaF(), 0.20, 0.005);
    EXPECT_EQ(harness.geometry("lineTimerButton").height(), 28);
    EXPECT_EQ(harness.geometry("lineTimerButton").right(), 12 + 416 - 20);
    // The ruler takes what the clock and the margins leave.
    const QRectF ruler = harness.geometry("minuteRuler");
    const QRectF clock = harness.geometry("lineTimerClock");
    // 416 less two margins of 20, the clock's 64 and the gap of 16 leaves 296, so the ruler spans
    // 32 to 328 and the clock 344 to 408.
    EXPECT_EQ(ruler.width(), 296);
    EXPECT_EQ(ruler.left(), 12 + 20);
    EXPECT_EQ(clock.width(), 64);
    EXPECT_EQ(clock.left() - ruler.right(), 16);
    EXPECT_NEAR(harness.geometry("lineTimerClockText").right(), clock.right(), 1e-9);
    EXPECT_EQ(ruler.top() - harness.geometry("lineTimerTitleRow").bottom(), 10);
    EXPECT_EQ(harness.find("lineTimerClockText")->property("font").value<QFont>().pixelSize(), 22);
    harness.grab("line_timer_idle");
}

TEST_F(LineTimerViewTest, RunningTheClockCountsTheRestRoundedUpAndTheButtonSaysZastavit) {
    ASSERT_TRUE(load());
    open();
    // 900 - 145.5 leaves 754.5 s, rounded up to 755, which is 12 min 35 s. In the same way the
    // last 0.5 s reads 00:01, and 00:00 does not show while time is left.
    runFor(145.5);
    ASSERT_DOUBLE_EQ(timer.remaining(), 754.5);
    EXPECT_EQ(harness.text("lineTimerClockText"), QStringLiteral("12:35"));
    EXPECT_EQ(harness.text("lineTimerButtonLabel"), QStringLiteral("Zastavit"));
    EXPECT_EQ(colour("lineTimerButtonLabel"), QColor(Qt::white));
    EXPECT_EQ(colour("lineTimerClockText"), kAccent);
    EXPECT_NEAR(colour("lineTimerButton").alphaF(), 0.10, 0.005);
    harness.grab("line_timer_running");
    fixture.advance(754);
    harness.settle();
    ASSERT_DOUBLE_EQ(timer.remaining(), 0.5);
    EXPECT_EQ(harness.text("lineTimerClockText"), QStringLiteral("00:01"));
    // Over: idle again while the alarm rings, the length on the clock; the card has no control
    // for the alarm, and Start begins a new countdown.
    fixture.advance(0.5);
    harness.settle();
    ASSERT_TRUE(timer.isRinging());
    EXPECT_EQ(harness.text("lineTimerClockText"), QStringLiteral("15:00"));
    EXPECT_EQ(harness.text("lineTimerButtonLabel"), QStringLiteral("Start"));
    settingstest::clickItem(harness, harness.find("lineTimerButton"));
    EXPECT_TRUE(timer.isRunning());
    EXPECT_DOUBLE_EQ(timer.remaining(), 900);
    EXPECT_TRUE(timer.isRinging()) << "a start leaves the alarm alone";
}

TEST_F(LineTimerViewTest, TheButtonAndReturnStartAnIdleTimerAndStopARunningOne) {
    ASSERT_TRUE(load());
    open();
    settingstest::clickItem(harness, harness.find("lineTimerButton"));
    EXPECT_TRUE(timer.isRunning());
    EXPECT_DOUBLE_EQ(timer.remaining(), 900);
    settingstest::clickItem(harness, harness.find("lineTimerButton"));
    EXPECT_FALSE(timer.isRunning());
    // The fixture's clock stands still in this test, so no tick adds to the one "running" of the
    // start, and the fold 0.9 s after a start does not come due.
    EXPECT_EQ(fixture.count("running"), 1);
    EXPECT_EQ(fixture.count("idle"), 1);

    timer.setMinutes(25);
    QTest::keyClick(harness.window(), Qt::Key_Return);
    harness.settle();
    EXPECT_TRUE(timer.isRunning());
    EXPECT_DOUBLE_EQ(timer.remaining(), 1500);
    EXPECT_EQ(harness.text("lineTimerButtonLabel"), QStringLiteral("Zastavit"));
    // Key_Return is the main key and Key_Enter the one on the keypad; both have to work the
    // button.
    QTest::keyClick(harness.window(), Qt::Key_Enter);
    harness.settle();
    EXPECT_FALSE(timer.isRunning());
    EXPECT_EQ(fixture.count("idle"), 2);
}

TEST_F(LineTimerViewTest, TheClockRollsItsDigitsOnEachChangeOfItsWholeNumberUnlessMotionIsReduced) {
    ASSERT_TRUE(load());
    open();
    // `roll` jumps to 1 when the number changes and runs back to 0 with the animation, so 0 means
    // the digits are at rest.
    auto roll = [&] { return harness.find("lineTimerClock")->property("roll").toDouble(); };
    EXPECT_EQ(roll(), 0);
    timer.setMinutes(16);
    harness.settle();
    EXPECT_EQ(harness.text("lineTimerClockText"), QStringLiteral("16:00"));
    EXPECT_EQ(roll(), 1);
    step(64);
    EXPECT_GT(roll(), 0);
    EXPECT_LT(roll(), 1);
    step(600);
    EXPECT_EQ(roll(), 0);
    // Running, the whole seconds left drive it: 960 to 959.5 rolls (cut to 959), 959 does not.
    timer.start();
    // Lets a roll that the start itself may set off run out, without moving the countdown from 960
    // s.
    step(600);
    fixture.advance(0.5);
    harness.settle();
    EXPECT_EQ(harness.text("lineTimerClockText"), QStringLiteral("16:00"));
    EXPECT_EQ(roll(), 1);
    step(600);
    // The text and the roll part ways here: rounding up turns 16:00 into 15:59, while the whole
    // seconds stay at 959. One second after the start the panel has also folded away, and the
    // clock's text still follows the timer.
    fixture.advance(0.5);
    harness.settle();
    EXPECT_EQ(harness.text("lineTimerClockText"), QStringLiteral("15:59"));
    EXPECT_EQ(roll(), 0);
    DesignSettings::shared().setReduceMotion(true);
    // From 959 to 958 the whole number does change, so it is reduced motion alone that keeps the
    // roll at 0.
    fixture.advance(1);
    harness.settle();
    EXPECT_EQ(harness.text("lineTimerClockText"), QStringLiteral("15:58"));
    EXPECT_EQ(roll(), 0);
}

TEST_F(LineTimerViewTest, TheHandCursorShowsOverTheButton) {
    ASSERT_TRUE(load());
    open();
    QQuickItem* cursor = harness.find("lineTimerButtonCursor");
    EXPECT_FALSE(cursor->property("hovering").toBool());
    QTest::mouseMove(harness.window(), harness.geometry("lineTimerButton").center().toPoint());
    harness.settle();
    EXPECT_TRUE(cursor->property("hovering").toBool());
    // This point is still on the card, so leaving the button is enough to end the hovering.
    QTest::mouseMove(harness.window(), QPoint(60, 30));
    harness.settle();
    EXPECT_FALSE(cursor->property("hovering").toBool());
}

// The steps add up from the reveal: at 96 ms both rows still wait, at 208 ms the title row has
// passed its 120 ms, and at 304 ms the clock has passed its 250 ms. Changing a delay or a step
// means checking the sums again.
TEST_F(LineTimerViewTest, OpeningTheCardGrowsFromTheBottomAndItsRowsFollowInTurn) {
    ASSERT_TRUE(load());
    openBeside(OverlayPlacement::bottomCenter, false);
    EXPECT_EQ(opacity("lineTimerCard"), 0);
    // Folded, the card stands at 0.35 of its size, 145.6 wide, with its bottom at 12 + 126 = 138.
    EXPECT_NEAR(card().width(), 416 * 0.35, 1e-4);
    EXPECT_NEAR(card().bottom(), 138, 1e-4) << "anchored at the bottom edge";
    reveal();
    step(96);
    EXPECT_GT(card().width(), 416 * 0.35);
    EXPECT_NEAR(card().bottom(), 138, 1e-4);
    EXPECT_GT(opacity("lineTimerCard"), 0);
    EXPECT_EQ(opacity("lineTimerTitleRow"), 0) << "the title row waits 0.12 s";
    EXPECT_EQ(opacity("lineTimerClock"), 0);
    harness.grab("line_timer_opening");
    step(112);
    EXPECT_GT(opacity("lineTimerTitleRow"), 0);
    EXPECT_LT(harness.find("lineTimerTitleRow")->property("drop").toDouble(), 6);
    EXPECT_EQ(opacity("lineTimerClock"), 0) << "the clock waits 0.25 s";
    step(96);
    EXPECT_GT(opacity("lineTimerClock"), 0);
    harness.grab("line_timer_rows_coming_in");
    step(1200);
    EXPECT_EQ(card(), QRectF(12, 12, 416, 126));
    EXPECT_NEAR(opacity("lineTimerCard"), 1, 1e-3);
    EXPECT_EQ(opacity("lineTimerTitleRow"), 1);
    EXPECT_EQ(harness.find("lineTimerTitleRow")->property("drop").toDouble(), 0);

    // Closing, every part leaves at once.
    hide();
    // Only 32 ms, less than either row's delay on the way in, so a row that waited its turn on
    // closing would still be at 1.
    step(32);
    EXPECT_LT(opacity("lineTimerTitleRow"), 1);
    EXPECT_LT(opacity("lineTimerClock"), 1);
    EXPECT_LT(card().width(), 416);
    step(1000);
    EXPECT_NEAR(opacity("lineTimerCard"), 0, 1e-3);
}

TEST_F(LineTimerViewTest, BesideAnOverlayAtTheTopTheCardGrowsDownOutOfItsTopEdge) {
    ASSERT_TRUE(load());
    openBeside(OverlayPlacement::topCenter, false);
    // A share of the card's width and height with y growing downwards, so (0.5, 0) is the middle
    // of the top edge. The card's top stays at 12 and its centre at x = 12 + 208 = 220 while it
    // grows.
    EXPECT_EQ(timer.growsFrom(), QPointF(0.5, 0));
    EXPECT_NEAR(card().top(), 12, 1e-4);
    EXPECT_NEAR(card().height(), 126 * 0.35, 1e-4);
    reveal();
    step(96);
    EXPECT_NEAR(card().top(), 12, 1e-4);
    EXPECT_NEAR(card().center().x(), 220, 1e-4);
    // Beside one at the left edge it grows out of its leading side.
    hide();
    // The close above is needed for the new side to be taken, and this lets the card finish
    // folding before it grows from the left.
    step(1000);
    openBeside(OverlayPlacement::leftCenter);
    step(96);
    EXPECT_LT(card().width(), 416);
    EXPECT_NEAR(card().left(), 12, 1e-4);
    EXPECT_NEAR(card().center().y(), 75, 1e-4);
}

TEST_F(LineTimerViewTest, WithReduceMotionTheCardOnlyFadesAndTheRowsComeAtOnce) {
    // Set before loading, so that the card already stands at its full size while it is hidden and
    // only its opacity is left to animate.
    DesignSettings::shared().setReduceMotion(true);
    ASSERT_TRUE(load());
    EXPECT_EQ(card(), QRectF(12, 12, 416, 126));
    EXPECT_EQ(opacity("lineTimerCard"), 0);
    openBeside(OverlayPlacement::bottomCenter);
    // Read before any step(): the rows are there as soon as the content is revealed, and they go
    // just as directly after hide(), while the card still fades.
    EXPECT_EQ(opacity("lineTimerTitleRow"), 1);
    EXPECT_EQ(opacity("lineTimerClock"), 1);
    step(64);
    EXPECT_EQ(card(), QRectF(12, 12, 416, 126));
    EXPECT_GT(opacity("lineTimerCard"), 0);
    EXPECT_LT(opacity("lineTimerCard"), 1);
    step(1200);
    EXPECT_NEAR(opacity("lineTimerCard"), 1, 1e-3);
    harness.grab("line_timer_reduce_motion");
    hide();
    EXPECT_EQ(opacity("lineTimerTitleRow"), 0);
    step(1200);
    EXPECT_EQ(card(), QRectF(12, 12, 416, 126));
    EXPECT_NEAR(opacity("lineTimerCard"), 0, 1e-3);
}

}  // namespace
}  // namespace velmar::companions
