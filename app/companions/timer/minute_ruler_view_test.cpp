// The minute ruler over a line timer, on the manual animation clock: the marks it builds, drags
// driven with mouse events, the settling spring, the running strip and the accessibility
// adjustment.
#include <algorithm>
#include <vector>

#include <QAccessible>
#include <QPointF>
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
#include "tests/support/temp_dir.h"

namespace velmar::companions {
namespace {

using velmar::testing::QmlViewHarness;

class MinuteRulerViewTest : public ::testing::Test {
protected:
    MinuteRulerViewTest() {
        registerCompanionsQmlTypes();
        // The ruler on a card-dark backdrop at the card's width.
        testsupport::writeFile(temp.path() / "RulerHost.qml", R"(
import QtQuick
import Velmar.Companions
Rectangle {
    required property QtObject timer
    color: "#1c1c1e"
    MinuteRuler {
        objectName: "ruler"
        anchors.centerIn: parent
        width: 296
        timer: parent.timer
    }
}
)");
    }
    ~MinuteRulerViewTest() override { DesignSettings::shared().setReduceMotion(false); }

    // A wide window lets a drag run far past the ruler's ends.
    // The panel opened beside an overlay at the bottom, its content revealed.
    void show() {
        timer.open(QRectF(540, 700, 200, 40), OverlayPlacement::bottomCenter);
        fixture.mainQueue.drain();
        harness.settle();
    }
    void hide() {
        timer.close();
        harness.settle();
    }
    // The minutes stored since the last look, in order.
    std::vector<int> written() {
        std::vector<int> minutes;
        for (const auto& [key, value] : fixture.defaults.writes())
            if (key == LineTimer::minutesKey) minutes.push_back(value.get<int>());
        fixture.defaults.clearWrites();
        return minutes;
    }
    // A countdown of the chosen length with `seconds` of it gone, the panel open again.
    void runFor(double seconds) {
        timer.start();
        fixture.advance(seconds);
        show();
    }
    QQuickItem* load(QSize size = QSize(336, 72)) {
        QQuickItem* root =
            harness.load(QUrl::fromLocalFile(QString::fromStdString((temp.path() / "RulerHost.qml").string())),
                         {{"timer", QVariant::fromValue<QObject*>(&timer)}}, size);
        harness.settle();
        fixture.defaults.clearWrites();
        return root;
    }
    QQuickItem* ruler() const { return harness.find("ruler"); }
    double strip() const { return ruler()->property("stripValue").toDouble(); }
    bool built(int minute) const { return harness.find(QStringLiteral("minuteMark%1").arg(minute))->isVisible(); }
    // A mark's centre in the ruler's own coordinates.
    double markX(int minute) const { return harness.find(QStringLiteral("minuteMark%1").arg(minute))->x(); }
    double tickOpacity(int minute) const {
        return harness.find(QStringLiteral("minuteTick%1").arg(minute))->opacity();
    }
    QPoint at(double x) const { return ruler()->mapToScene(QPointF(x, 26)).toPoint(); }
    // The accessibility actions, as an assistive tool triggers them.
    void adjust(bool increment) {
        QObject* attached = nullptr;
        for (QObject* child : ruler()->children())
            if (QByteArray(child->metaObject()->className()) == "QQuickAccessibleAttached") attached = child;
        ASSERT_TRUE(attached);
        QMetaObject::invokeMethod(attached, increment ? "increaseAction" : "decreaseAction");
        harness.settle();
    }
    void step(int ms) {
        for (int done = 0; done < ms; done += 16) {
            animations.step(std::min(16, ms - done));
            harness.settle();
        }
    }
    // A press at `from`, moves by the given offsets in turn, then the release.
    void dragBy(double from, std::initializer_list<double> offsets) {
        QTest::mousePress(harness.window(), Qt::LeftButton, {}, at(from));
        for (double offset : offsets) QTest::mouseMove(harness.window(), at(from + offset));
        QTest::mouseRelease(harness.window(), Qt::LeftButton, {}, at(from + *(offsets.end() - 1)));
        harness.settle();
    }

    testsupport::TempDir temp;
    velmar::testing::OffscreenGuiApplication app;
    timertest::LineTimerFixture fixture;
    LineTimer& timer = fixture.make();
    velmar::testing::ManualAnimationDriver animations;
    // Keeps Qt's animation timer running throughout: restarted after a pause it would take up
    // the wall clock, and the next animation would start with a leap.
    velmar::testing::KeepAnimationClockRunning clockRunning;
    QmlViewHarness harness;
};

TEST_F(MinuteRulerViewTest, IdleAt15ItBuildsMarks2To28WithTheLengthUnderThePointer) {
    show();
    ASSERT_TRUE(load());
    step(800);
    EXPECT_EQ(ruler()->height(), 52);
    EXPECT_DOUBLE_EQ(markX(15), 148);
    EXPECT_DOUBLE_EQ(markX(2), -8);
    EXPECT_DOUBLE_EQ(markX(28), 304);
    for (int m = 1; m <= 60; ++m) EXPECT_EQ(built(m), m >= 2 && m <= 28) << m;
    for (int m = 2; m <= 28; ++m) {
        const bool labelled = harness.find(QStringLiteral("minuteLabel%1").arg(m))->isVisible();
        EXPECT_EQ(labelled, m % 5 == 0) << m;
    }
    EXPECT_EQ(harness.text("minuteLabel15"), QStringLiteral("15"));
    // Bright up to the pointer, dim beyond it; the outer 14 % fade out.
    EXPECT_DOUBLE_EQ(tickOpacity(15), 1);
    EXPECT_DOUBLE_EQ(tickOpacity(10), 1);
    EXPECT_DOUBLE_EQ(tickOpacity(16), 0.28);
    EXPECT_LT(tickOpacity(3), 0.7);
    EXPECT_NEAR(tickOpacity(26), 0.28 * (1 - 280.0 / 296) / 0.14, 1e-9);
    // The pointer stands centred below the ticks, the ticks at full height.
    const QRectF pointer = harness.geometry("minuteRulerPointer");
    const QRectF tick = harness.geometry("minuteTick15");
    EXPECT_NEAR(pointer.center().x(), tick.center().x(), 1e-9);
    EXPECT_EQ(pointer.top() - harness.geometry("ruler").top(), 42.5);
    EXPECT_EQ(QSizeF(pointer.size()), QSizeF(9, 7));
    EXPECT_NEAR(tick.height(), 22, 1e-6);
    EXPECT_EQ(harness.find("minuteRulerPointer")->opacity(), 1);
    harness.grab("minute_ruler_idle");
}

TEST_F(MinuteRulerViewTest, ADragRightOf30PointsWrites14Then13AndSettlesOn13) {
    show();
    ASSERT_TRUE(load());
    QTest::mousePress(harness.window(), Qt::LeftButton, {}, at(150));
    for (double x : {155.0, 162.0, 168.0, 174.0, 180.0}) QTest::mouseMove(harness.window(), at(x));
    harness.settle();
    EXPECT_EQ(written(), (std::vector<int>{14, 13}));
    EXPECT_DOUBLE_EQ(strip(), 12.5) << "the strip follows the pointer exactly";
    EXPECT_DOUBLE_EQ(markX(13), 154);
    harness.grab("minute_ruler_dragging");
    QTest::mouseRelease(harness.window(), Qt::LeftButton, {}, at(180));
    harness.settle();
    EXPECT_EQ(timer.minutes(), 13);
    // The spring carries the strip from 12.5 onto 13.
    step(48);
    EXPECT_GT(strip(), 12.5);
    EXPECT_LT(strip(), 13);
    step(1000);
    EXPECT_NEAR(strip(), 13, 1e-3);
    EXPECT_TRUE(written().empty()) << "settling writes nothing";

    // The next drag starts from 13: 30 points left is 15.5, so 16.
    dragBy(100, {-10, -30});
    EXPECT_EQ(written(), (std::vector<int>{14, 16}));
    step(1000);
    EXPECT_NEAR(strip(), 16, 1e-3);
}

TEST_F(MinuteRulerViewTest, DragsLeftRoundHalvesUpAndStopAtTheEnds) {
    ASSERT_TRUE(load(QSize(1800, 72)));
    dragBy(150, {-30});
    EXPECT_EQ(written(), (std::vector<int>{18}));
    step(800);
    // Far beyond the last minute: 60, once, however far it goes on.
    QTest::mousePress(harness.window(), Qt::LeftButton, {}, at(290));
    QTest::mouseMove(harness.window(), at(100));
    QTest::mouseMove(harness.window(), at(-400));
    QTest::mouseMove(harness.window(), at(-700));
    harness.settle();
    EXPECT_EQ(strip(), 60);
    QTest::mouseRelease(harness.window(), Qt::LeftButton, {}, at(-700));
    harness.settle();
    EXPECT_EQ(written(), (std::vector<int>{34, 60}));
    dragBy(5, {400, 900});
    EXPECT_EQ(written(), (std::vector<int>{27, 1}));
    step(800);
    EXPECT_NEAR(strip(), 1, 1e-3);
    EXPECT_FALSE(ruler()->property("dragging").toBool());
}

TEST_F(MinuteRulerViewTest, AStoredLengthOutOfRangeComesInAtThePress) {
    // The model takes any length it is given; only what it reads from storage is kept in range.
    timer.setMinutes(80);
    ASSERT_TRUE(load());
    for (int m = 1; m <= 60; ++m) EXPECT_FALSE(built(m) && std::abs(markX(m) - 148) < 6) << m;
    QTest::mousePress(harness.window(), Qt::LeftButton, {}, at(148));
    harness.settle();
    EXPECT_EQ(timer.minutes(), 60);
    EXPECT_EQ(written(), (std::vector<int>{60}));
    QTest::mouseRelease(harness.window(), Qt::LeftButton, {}, at(148));
    harness.settle();
}

TEST_F(MinuteRulerViewTest, RunningItShowsTheRestSlidesLinearlyAndIgnoresDragsAndAdjustments) {
    show();
    ASSERT_TRUE(load());
    runFor(146);
    ASSERT_DOUBLE_EQ(timer.remaining(), 754);
    step(1500);
    EXPECT_NEAR(strip(), 754.0 / 60, 1e-9);
    EXPECT_DOUBLE_EQ(tickOpacity(12), 1);
    EXPECT_DOUBLE_EQ(tickOpacity(13), 0.28);
    EXPECT_LT(markX(12), 148);
    EXPECT_GT(markX(13), 148);
    harness.grab("minute_ruler_running");

    dragBy(150, {40, 80});
    adjust(true);
    EXPECT_TRUE(written().empty());
    EXPECT_EQ(timer.minutes(), 15);
    EXPECT_NEAR(strip(), 754.0 / 60, 1e-9);

    // The next step slides the strip there linearly: the same way every frame.
    fixture.advance(0.5);
    harness.settle();
    step(16);
    const double first = strip();
    EXPECT_LT(first, 754.0 / 60);
    step(160);
    EXPECT_NEAR(first - strip(), 0.5 * 160 / 500 / 60, 1e-9);
    EXPECT_GT(strip(), 753.5 / 60);
    step(324);
    EXPECT_NEAR(strip(), 753.5 / 60, 1e-9) << "there after half a second";

    // Stopped, it is back on the length at once.
    timer.stop();
    harness.settle();
    EXPECT_EQ(strip(), 15);
}

TEST_F(MinuteRulerViewTest, TheAccessibilityValueAndAdjustmentStayWithin1To60) {
    timer.setMinutes(59);
    ASSERT_TRUE(load());
    EXPECT_EQ(QmlViewHarness::accessibleName(ruler()), QStringLiteral("Minuty"));
    EXPECT_EQ(settingstest::accessibleProperty(ruler(), "role").toInt(), int(QAccessible::Slider));
    // The slider's value is the item's `value`.
    EXPECT_EQ(ruler()->property("value").toInt(), 59);
    adjust(true);
    adjust(true);
    EXPECT_EQ(timer.minutes(), 60);
    EXPECT_EQ(ruler()->property("value").toInt(), 60);
    timer.setMinutes(1);
    written();
    adjust(false);
    EXPECT_EQ(written(), (std::vector<int>{1})) << "stored again, unchanged";
    adjust(true);
    EXPECT_EQ(timer.minutes(), 2);
    // Labels are not elements of their own.
    EXPECT_TRUE(settingstest::accessibleProperty(harness.find("minuteLabel5"), "ignored").toBool());
}

TEST_F(MinuteRulerViewTest, TicksGrowInAWaveFromTheChosenMinuteAndDropAtOnce) {
    ASSERT_TRUE(load());
    auto grown = [&](int minute) {
        const QQuickItem* tick = harness.find(QStringLiteral("minuteTick%1").arg(minute));
        return tick->mapRectToItem(ruler(), QRectF(0, 0, tick->width(), tick->height()));
    };
    EXPECT_NEAR(grown(15).height(), 22 * 0.05, 1e-6);
    EXPECT_NEAR(grown(15).bottom(), 38, 1e-4) << "anchored at the bottom";
    EXPECT_EQ(harness.find("minuteRulerPointer")->opacity(), 0);
    harness.grab("minute_ruler_hidden");
    show();
    // 0.08 s for minute 15, 0.08 + 10 × 0.018 s for minute 25.
    step(64);
    EXPECT_NEAR(grown(15).height(), 22 * 0.05, 1e-6);
    step(64);
    EXPECT_GT(grown(15).height(), 22 * 0.05 + 0.5);
    EXPECT_NEAR(grown(25).height(), 22 * 0.05, 1e-6);
    EXPECT_NEAR(grown(15).bottom(), 38, 1e-4);
    step(160);
    EXPECT_GT(grown(25).height(), 22 * 0.05 + 0.5);
    EXPECT_GT(grown(15).height(), grown(25).height());
    step(1500);
    EXPECT_NEAR(grown(25).height(), 22, 1e-3);
    EXPECT_NEAR(harness.find("minuteRulerPointer")->opacity(), 1, 1e-3);

    hide();
    step(16);
    EXPECT_LT(grown(25).height(), 22);
    EXPECT_LT(grown(15).height(), 22);
    step(1000);
    EXPECT_NEAR(grown(28).height(), 22 * 0.05, 1e-3);
}

TEST_F(MinuteRulerViewTest, WithReduceMotionTheTicksStayAtFullHeightAndOnlyThePointerFades) {
    DesignSettings::shared().setReduceMotion(true);
    ASSERT_TRUE(load());
    const QQuickItem* tick = harness.find("minuteTick15");
    auto height = [&] { return tick->mapRectToItem(ruler(), QRectF(0, 0, tick->width(), tick->height())).height(); };
    EXPECT_NEAR(height(), 22, 1e-9);
    show();
    EXPECT_NEAR(height(), 22, 1e-9);
    step(48);
    EXPECT_GT(harness.find("minuteRulerPointer")->opacity(), 0);
    step(800);
    EXPECT_NEAR(harness.find("minuteRulerPointer")->opacity(), 1, 1e-3);
    hide();
    EXPECT_NEAR(height(), 22, 1e-9);
    step(800);
    EXPECT_NEAR(harness.find("minuteRulerPointer")->opacity(), 0, 1e-3);
}

TEST_F(MinuteRulerViewTest, HoveringShowsTheOpenHand) {
    ASSERT_TRUE(load());
    QTest::mouseMove(harness.window(), at(60));
    harness.settle();
    EXPECT_EQ(harness.window()->cursor().shape(), Qt::OpenHandCursor);
    QTest::mouseMove(harness.window(), QPoint(2, 2));
    harness.settle();
    EXPECT_EQ(harness.window()->cursor().shape(), Qt::ArrowCursor);
}

}  // namespace
}  // namespace velmar::companions
