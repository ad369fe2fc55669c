// The notch between dictations: the timer's ring, clock and view, each idle row in the whole
// overlay with and without a notch, and how the rows and the keep-awake badge come and go.
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QFont>
#include <QImage>
#include <QList>
#include <QObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QVariantAnimation>
#include <QVariantMap>

#include <gtest/gtest.h>

#include "app/overlay/model/overlay_model.h"
#include "app/overlay/qt/notch_companions.h"
#include "app/overlay/qt/overlay_qml.h"
#include "app/support/testing/manual_animation_driver.h"
#include "app/support/qml_imports.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/support/testing/scripted_notch_companions.h"

namespace velmar {
namespace {

using Mode = OverlayModel::Mode;
using testing::AnimationClockKeeper;
using testing::QmlViewHarness;
using testing::ScriptedAgentMonitor;
using testing::ScriptedCameraMirror;
using testing::ScriptedLineTimer;
using testing::ScriptedMusicLevels;

// The frame is the same for each test, so sizes differ just by the two arguments. A notchWidth of
// 0 stands for a screen without a notch.
NotchScreen screen(double notchWidth, double topHeight) {
    NotchScreen s;
    s.frame = {0, 0, 1512, 982};
    s.notchWidth = notchWidth;
    s.topHeight = topHeight;
    return s;
}

// A point of the circle of `radius` about `centre`, `degrees` clockwise from 12 o'clock.
QPoint onCircle(QPointF centre, double radius, double degrees) {
    // Screen y grows downwards, hence the minus before the cosine: 0° lies straight above the
    // centre and 90° (sine 1, cosine 0) straight to its right. The result is rounded to a whole
    // pixel.
    const double a = degrees * std::numbers::pi / 180;
    return QPointF(centre.x() + radius * std::sin(a), centre.y() - radius * std::cos(a)).toPoint();
}

// Holds one overlay model, the scripted companions and the view harness. Tests write to the model
// or a companion, advance the manual animation clock by exact milliseconds and then read the items
// by object name, so no result depends on real time.
class IdleRowsViewTest : public ::testing::Test {
protected:
    // Fixed levels and a mirror without a camera keep the grabbed images the same from run to run.
    IdleRowsViewTest() {
        levels.levels = {0.3, 0.8, 0.5, 0.9, 0.4, 0.2};
        mirror.phase = "noCamera";
        mirror.embedded = true;
    }
    // The companions are shared by the whole process, while the scripted ones are members of this
    // fixture. This body runs before the members are destroyed, so no pointer to them is left for
    // the next test.
    ~IdleRowsViewTest() override { overlay::NotchCompanions::shared().clear(); }

    // Gives the model its screen before the view loads, so the first layout already has the right
    // size. The 1000 ms step then plays out whatever starts on loading, and tests begin from a
    // view at rest.
    QQuickItem* loadOverlay(const NotchScreen& s, bool measuring = false) {
        model.setNotch(true);
        model.setNotchScreen(s);
        QQuickItem* view = harness.load(overlay::overlayViewUrl(),
                                        {{"model", QVariant::fromValue<QObject*>(&model)}, {"measuring", measuring}},
                                        {620, 420});
        animations.step(1000);
        return view;
    }
    // The item of that name, or null when there is none (or it is on its way out of memory).
    QQuickItem* present(const char* objectName) {
        // An item handed to deleteLater can still be found until its event is delivered.
        // Delivering those events first, for all objects, makes null mean that the item is really
        // gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return harness.root()->findChild<QQuickItem*>(objectName);
    }
    // Maps through the scene, so the result includes the position and scale of the items between
    // the two. A missing item gives an empty rectangle, which fails a comparison with a real size
    // instead of crashing.
    QRectF within(const char* objectName, const char* ancestor) {
        QQuickItem* item = harness.find(objectName);
        QQuickItem* frame = harness.find(ancestor);
        if (!item || !frame) return {};
        return item->mapRectToItem(frame, QRectF(0, 0, item->width(), item->height()));
    }
    // Changes the model as the overlay controller does for a companion: inside its spring. The
    // animations it starts begin with the next event loop pass, as on screen.
    void withSpring(const std::function<void()>& writes) {
        model.animate(OverlayAnimation::spring(0.32, 0.8), writes);
        harness.settle();
    }

    // Members are destroyed from the bottom up: the harness and its views go before the model and
    // companions they point to, and the application goes last. Keep that order when adding one.
    testing::OffscreenGuiApplication app;
    testing::ManualAnimationDriver animations;
    OverlayModel model;
    ScriptedLineTimer timer;
    ScriptedAgentMonitor monitor;
    ScriptedMusicLevels levels;
    ScriptedCameraMirror mirror;
    QmlViewHarness harness;
    AnimationClockKeeper clock;
};

TEST_F(IdleRowsViewTest, RingArcStartsAtTwelveAndRunsClockwiseForTheTimeLeft) {
    timer.tick(1, 600);
    QQuickItem* view = harness.load(overlay::overlayComponentUrl("NotchTimerView.qml"),
                                    {{"timer", QVariant::fromValue<QObject*>(&timer)}}, {228, 92});
    ASSERT_TRUE(view);
    EXPECT_EQ(view->implicitWidth(), 228);
    EXPECT_EQ(view->implicitHeight(), 92);
    // The radius below is half the ring's width, so the sampled points lie in the middle of the
    // drawn line and not on its blurred edge.
    const QRectF ring = harness.geometry("notchTimerViewRing");
    const double radius = ring.width() / 2;  // the line is centred on the inscribed circle
    const QColor back = QmlViewHarness::backdrop;
    // Nearly white counts as arc. Checking red and green is enough to tell it from the track,
    // which is mostly backdrop.
    const auto arc = [](const QColor& c) { return c.red() >= 240 && c.green() >= 240; };
    // White at 18 % over the backdrop.
    const auto track = [&](const QColor& c) { return std::abs(c.red() - (back.red() + 0.18 * (255 - back.red()))) <= 8; };

    // The angles keep clear of where the arc ends, since round ends and smoothing blur that spot:
    // half ends at 180°, so 160° must be lit and 200° faint. The stub's 2 % is 7.2°, so 3° is
    // inside it.
    const struct {
        double progress;
        std::vector<double> lit;    // degrees clockwise from 12 o'clock that the arc covers
        std::vector<double> faint;  // and that only the track covers
        const char* gallery;
    } cases[] = {
        {1, {0, 45, 90, 180, 270, 330}, {}, "overlay-timer-view-full"},
        {0.5, {20, 90, 160}, {200, 270, 340}, "overlay-timer-view-half"},
        {0.25, {20, 70}, {110, 180, 270, 340}, "overlay-timer-view-quarter"},
        // The stub: 2 % from 12 o'clock, clockwise.
        {0, {3}, {40, 90, 180, 270, 320}, "overlay-timer-view-stub"},
    };
    for (const auto& c : cases) {
        // The total is taken as 600 s, so progress 0.5 goes with 300 s left.
        timer.tick(c.progress, c.progress * 600);
        harness.settle();
        const QImage image = harness.grab(c.gallery);
        for (double degrees : c.lit) {
            const QColor pixel = image.pixelColor(onCircle(ring.center(), radius, degrees));
            EXPECT_TRUE(arc(pixel)) << c.progress << " at " << degrees << "°: " << pixel.name().toStdString();
        }
        for (double degrees : c.faint) {
            const QColor pixel = image.pixelColor(onCircle(ring.center(), radius, degrees));
            EXPECT_TRUE(track(pixel)) << c.progress << " at " << degrees << "°: " << pixel.name().toStdString();
        }
    }
    // Relies on the case with progress 0 being the last one in the table, as it leaves no time on
    // the clock.
    EXPECT_EQ(harness.text("notchTimerClockText"), "00:00");
    // (114, 46) is the middle of the 228 by 92 view; half a pixel is allowed because the row's own
    // size may be odd.
    const QPointF offset = harness.geometry("notchTimerViewRow").center() - QPointF(114, 46);
    EXPECT_LE(std::abs(offset.x()), 0.5) << "centred";
    EXPECT_LE(std::abs(offset.y()), 0.5) << "centred";
}

TEST_F(IdleRowsViewTest, ClockShowsTheRemainingTimeOrTheAlertWord) {
    // 61.2 s reads 01:02 and not 01:01: a started second is shown in full, so the clock reaches
    // 00:00 just when no time is left.
    timer.tick(0.3, 61.2);
    QQuickItem* clock = harness.load(overlay::overlayComponentUrl("NotchTimerClock.qml"),
                                     {{"timer", QVariant::fromValue<QObject*>(&timer)}}, {60, 20});
    ASSERT_TRUE(clock);
    EXPECT_EQ(harness.text("notchTimerClockText"), "01:02");
    QQuickItem* text = harness.find("notchTimerClockText");
    const QFont font = text->property("font").value<QFont>();
    EXPECT_EQ(font.pixelSize(), 11);
    EXPECT_EQ(font.weight(), QFont::DemiBold);
    EXPECT_EQ(text->property("color").value<QColor>(), QColor(Qt::white));
    // Taken while the clock shows 01:02 and compared after the next tick, so that a change of
    // digits cannot shift the items beside it.
    const double width = clock->implicitWidth();
    harness.grab("overlay-timer-clock");

    // Each tick the timer publishes is shown; the frame keeps its width.
    timer.tick(0.2, 11.4);
    EXPECT_EQ(harness.text("notchTimerClockText"), "00:12");
    EXPECT_EQ(clock->implicitWidth(), width);
    timer.tick(0, 0, true);
    EXPECT_EQ(harness.text("notchTimerClockText"), "Čas!");
    // Ringing with 42 s left is there to show that the flag decides the text, and that it isn't
    // inferred from a remaining time of zero.
    timer.tick(0, 42, true);
    EXPECT_EQ(harness.text("notchTimerClockText"), "Čas!") << "whatever the remaining time";
    harness.grab("overlay-timer-clock-ringing");
}

TEST_F(IdleRowsViewTest, TimerViewsWithoutATimerDrawTheirEmptyForm) {
    // No timer property is passed. A binding that read through the null timer would print a QML
    // warning, so the empty warning list at the end is part of the check.
    for (const char* file : {"NotchTimerRing.qml", "NotchTimerClock.qml", "NotchTimerView.qml"}) {
        ASSERT_TRUE(harness.load(overlay::overlayComponentUrl(file), {}, {228, 92})) << file;
        harness.settle();
    }
    EXPECT_EQ(harness.text("notchTimerClockText"), "00:00");
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

// The overlay and its measuring instance run engines of their own side by side; both reach the
// one set of companions, and neither takes it down when it goes.
TEST_F(IdleRowsViewTest, EveryEngineReachesTheSameCompanions) {
    overlay::NotchCompanions::shared().setLineTimer(&timer);
    timer.tick(0.5, 61.2);
    overlay::overlayViewUrl();  // registers the overlay's types
    auto first = std::make_unique<QQmlEngine>();
    auto second = std::make_unique<QQmlEngine>();
    // Declared after the engines so that, when an assertion returns early, the clocks are still
    // destroyed before the engines they belong to.
    std::vector<std::unique_ptr<QObject>> clocks;
    for (QQmlEngine* engine : {first.get(), second.get()}) {
        // A fresh engine knows nothing of the application's modules; without this path the import
        // of Velmar.Overlay would fail.
        addResourceImportPath(*engine);
        QQmlComponent component(engine);
        component.setData("import QtQuick\nimport Velmar.Overlay\nimport Velmar.Overlay.Native\n"
                          "NotchTimerClock { timer: NotchCompanions.lineTimer }",
                          QUrl("qrc:/idle_rows_test/Clock.qml"));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        clocks.emplace_back(component.create());
        ASSERT_TRUE(clocks.back()) << component.errorString().toStdString();
        EXPECT_EQ(clocks.back()->property("text").toString(), "01:02");
    }
    // The object goes before its engine. After that the first engine is gone, and the tick below
    // must still reach the clock in the second.
    clocks.front().reset();
    first.reset();
    timer.tick(0.2, 11.4);
    EXPECT_EQ(clocks.back()->property("text").toString(), "00:12");
    // The raw pointer must still be the fixture's timer: the end of an engine neither cleared nor
    // replaced it.
    EXPECT_EQ(overlay::NotchCompanions::shared().lineTimer(), &timer);
    clocks.back().reset();
}

// One line of the table: the script sets the model's flags before the view loads, and row is the
// object name expected to win. Without a size, the row's own measure is not compared with a
// number, though the body must still match it.
struct RowCase {
    const char* name;
    bool notch;
    std::function<void(OverlayModel&)> script;
    const char* row;
    std::optional<QSizeF> size;
};

void awake(OverlayModel& m) { m.setAwakeActive(true); }

// Joins the fixture with the table, so each case gets a model, companions and harness of its own.
class IdleRowsTableTest : public IdleRowsViewTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(IdleRowsTableTest, ShowsTheChosenRowAtItsSize) {
    const RowCase& c = GetParam();
    timer.tick(0.62, 61.2);
    monitor.pending = {{"id", "r1"}, {"agent", "claude"}, {"tool", "Bash"}, {"command", "rm -rf build && make"}};
    overlay::NotchCompanions::shared().setLineTimer(&timer);
    overlay::NotchCompanions::shared().setAgentMonitor(&monitor);
    overlay::NotchCompanions::shared().setMusicLevels(&levels);
    overlay::NotchCompanions::shared().setCameraMirror(&mirror);
    // Runs before loadOverlay, so the row is the one the view starts with and no transition from
    // another row is involved.
    c.script(model);
    // The model's flag follows the timer's own.
    if (model.timerRinging()) timer.tick(0, 0, true);
    ASSERT_TRUE(loadOverlay(c.notch ? screen(200, 32) : screen(0, 24)));

    // Exactly one of these may exist. The other six must be absent and not merely hidden, which is
    // why they are looked up with present.
    const char* rows[] = {"notchApproval", "notchMirrorPanel", "notchNook", "timerNotchRow",
                          "nowPlayingNotchRow", "keepAwakeNotchRow", "plainNotch"};
    for (const char* row : rows) {
        if (std::string(row) == c.row) {
            ASSERT_TRUE(harness.shown(row)) << row;
        } else {
            EXPECT_FALSE(present(row)) << row;
        }
    }
    if (c.size) {
        EXPECT_EQ(harness.geometry(c.row).size(), *c.size);
    }
    if (std::string(c.row) == "timerNotchRow") {
        EXPECT_EQ(harness.text("notchTimerClockText"), model.timerRinging() ? QString::fromUtf8("Čas!") : "01:02");
    }
    // The body is the row's size, its spacer above it without a notch.
    EXPECT_EQ(harness.geometry("notchBody").size(), harness.geometry(c.row).size());
    harness.grab(std::string("overlay-idle-") + c.name);
}

// Several scripts raise two flags at once to pin the order of precedence: approval beats mirror,
// mirror and hover beat the timer, the timer beats music, and music beats keep-awake. The widths
// with a notch add up from its 200, two ears and 9 at each side for the shape: the timer row is
// 200 + 2 × 52 + 18 = 322, music is 200 + 2 × 50 + 18 = 318, and the plain notch is 218.
INSTANTIATE_TEST_SUITE_P(
    Rows, IdleRowsTableTest,
    ::testing::Values(
        RowCase{"approval-notch", true, [](OverlayModel& m) { m.setApprovalOpen(true); m.setMirrorOpen(true); },
                "notchApproval", std::nullopt},
        RowCase{"approval", false, [](OverlayModel& m) { m.setApprovalOpen(true); }, "notchApproval", std::nullopt},
        RowCase{"mirror-notch", true, [](OverlayModel& m) { m.setMirrorOpen(true); m.setTimerRunning(true); },
                "notchMirrorPanel", QSizeF(512, 310)},
        RowCase{"mirror", false, [](OverlayModel& m) { m.setMirrorOpen(true); }, "notchMirrorPanel", QSizeF(494, 278)},
        RowCase{"nook-notch", true, [](OverlayModel& m) { m.setIdleHovered(true); m.setTimerRunning(true); },
                "notchNook", std::nullopt},
        RowCase{"nook", false, [](OverlayModel& m) { m.setIdleHovered(true); }, "notchNook", std::nullopt},
        RowCase{"timer-notch", true, [](OverlayModel& m) { m.setTimerRunning(true); m.setMusicPlaying(true); },
                "timerNotchRow", QSizeF(322, 32)},
        RowCase{"timer-ringing", false, [](OverlayModel& m) { m.setTimerRinging(true); awake(m); }, "timerNotchRow",
                QSizeF(114, 28)},
        RowCase{"now-playing-notch", true, [](OverlayModel& m) { m.setMusicPlaying(true); awake(m); },
                "nowPlayingNotchRow", QSizeF(318, 32)},
        RowCase{"now-playing", false, [](OverlayModel& m) { m.setMusicPlaying(true); }, "nowPlayingNotchRow",
                QSizeF(110, 28)},
        RowCase{"keep-awake-notch", true, awake, "keepAwakeNotchRow", QSizeF(318, 32)},
        RowCase{"keep-awake", false, awake, "keepAwakeNotchRow", QSizeF(110, 28)},
        RowCase{"plain-notch", true, [](OverlayModel&) {}, "plainNotch", QSizeF(218, 32)},
        RowCase{"plain", false, [](OverlayModel&) {}, "plainNotch", QSizeF(108, 28)}),
    [](const ::testing::TestParamInfo<RowCase>& info) {
        std::string name = info.param.name;
        // GoogleTest does not accept a hyphen in a test name, so "timer-notch" is listed as
        // timer_notch. The grabbed image keeps the hyphen.
        for (char& ch : name) if (ch == '-') ch = '_';
        return name;
    });

TEST_F(IdleRowsViewTest, ApprovalPanelIsAsWideAsTheNotchNeedsWithTheShapeEarOutside) {
    monitor.pending = {{"id", "r1"}, {"agent", "codex"}, {"tool", "Edit"}, {"command", ""}};
    overlay::NotchCompanions::shared().setAgentMonitor(&monitor);
    model.setApprovalOpen(true);
    ASSERT_TRUE(loadOverlay(screen(300, 38)));
    // The 18 is the shape's 9 at each side, present just with a notch. A notch of 300 needs 540,
    // while 200 gets the same 518 as no notch at all, so 518 acts as the least width.
    const struct {
        NotchScreen screen;
        double width;
    } cases[] = {{screen(300, 38), 540 + 18}, {screen(200, 32), 518 + 18}, {screen(0, 24), 518}};
    for (const auto& c : cases) {
        // Changes the screen under a loaded overlay, so this also covers the width following the
        // model without a reload.
        model.setNotchScreen(c.screen);
        harness.settle();
        EXPECT_EQ(harness.geometry("notchApproval").width(), c.width) << c.screen.notchWidth;
    }
}

TEST_F(IdleRowsViewTest, EarRowsPutTheirIndicatorsTenFromTheOuterEdgesAndTheCupInFront) {
    overlay::NotchCompanions::shared().setLineTimer(&timer);
    overlay::NotchCompanions::shared().setMusicLevels(&levels);
    model.setMusicPlaying(true);
    ASSERT_TRUE(loadOverlay(screen(200, 32)));

    // Without keep-awake the cover starts 10 from the left ear's outer edge.
    EXPECT_EQ(within("nowPlayingLeftEar", "nowPlayingNotchRow"), QRectF(9, 0, 50, 32));
    EXPECT_EQ(within("nowPlayingGap", "nowPlayingNotchRow"), QRectF(59, 0, 200, 32));
    EXPECT_EQ(within("nowPlayingRightEar", "nowPlayingNotchRow"), QRectF(259, 0, 50, 32));
    // Centred in height: (32 - 19) / 2 = 6.5.
    EXPECT_EQ(within("notchCover", "nowPlayingLeftEar"), QRectF(10, 6.5, 19, 19));
    EXPECT_FALSE(present("awakeBadge"));
    const QRectF bars = within("musicBars", "nowPlayingRightEar");
    // The ear is 50 wide, so a right edge at 40 leaves the same 10 as on the left.
    EXPECT_EQ(bars.right(), 40);
    EXPECT_EQ(bars.center().y(), 16);

    // With it the green cup comes first, 6 before the cover.
    withSpring([&] { model.setAwakeActive(true); });
    // Long enough for the spring to come to rest; the exact positions below would fail while the
    // cover is still moving.
    animations.step(1500);
    const QRectF cup = within("awakeBadge", "nowPlayingLeftEar");
    EXPECT_EQ(cup, QRectF(10, 10.5, 11, 11));
    // 10 + 11 for the cup and 6 for the spacing put the cover at 27.
    EXPECT_EQ(within("notchCover", "nowPlayingLeftEar").x(), cup.right() + 6);
    EXPECT_EQ(harness.find("awakeBadge")->property("helpText").toString(), QString::fromUtf8("Nespi je zapnuté"));
    const QImage image = harness.grab("overlay-idle-now-playing-awake-notch");
    const QRectF inView = harness.geometry("awakeBadge");
    // Counts exact matches, so the smoothed edge pixels drop out. The badge covers about 121
    // pixels, and more than 15 of them in full colour show that the cup is really painted.
    int green = 0;
    for (int y = int(inView.top()); y < int(inView.bottom()); ++y)
        for (int x = int(inView.left()); x < int(inView.right()); ++x)
            green += image.pixelColor(x, y) == QColor(95, 164, 106);
    EXPECT_GT(green, 15) << "the cup is drawn in the success green";

    // The timer row: ring after the cup, clock 10 from the right ear's outer edge.
    withSpring([&] { model.setTimerRunning(true); });
    timer.tick(0.5, 61.2);
    animations.step(1500);
    // The timer's ears are 52 wide, 2 more than the music row's, while the ring starts at 27, just
    // where the cover did after the cup.
    EXPECT_EQ(within("timerLeftEar", "timerNotchRow"), QRectF(9, 0, 52, 32));
    EXPECT_EQ(within("notchTimerRing", "timerLeftEar"), QRectF(27, 10.5, 11, 11));
    const QRectF clock = within("notchTimerClock", "timerRightEar");
    EXPECT_EQ(clock.right(), 42);
    EXPECT_EQ(harness.text("notchTimerClockText"), "01:02");
    harness.grab("overlay-idle-timer-awake-notch");
}

TEST_F(IdleRowsViewTest, RemovedKeepAwakeRowFadesAndIsGone) {
    model.setAwakeActive(true);
    ASSERT_TRUE(loadOverlay(screen(0, 24)));
    ASSERT_TRUE(harness.shown("keepAwakeNotchRow"));

    // Keep-awake was the one flag set, so clearing it leaves no row to show but the bare notch.
    withSpring([&] { model.setAwakeActive(false); });
    // The bare notch comes at once; the row stays a moment, fading, its cup shrinking.
    ASSERT_TRUE(harness.shown("plainNotch"));
    EXPECT_EQ(present("idleRow-plain")->opacity(), 1);
    EXPECT_EQ(harness.geometry("idleNotchContent").size(), QSizeF(108, 28));
    // Stops partway through the removal, when both slots exist: the new one at full opacity and
    // the old one between 0 and 1.
    animations.step(80);
    QQuickItem* leaving = present("idleRow-keepAwake");
    ASSERT_TRUE(leaving);
    EXPECT_GT(leaving->opacity(), 0);
    EXPECT_LT(leaving->opacity(), 1);
    QQuickItem* cup = present("awakeBadge");
    ASSERT_TRUE(cup);
    // The cup has a transition of its own inside the leaving row, so its scale drops as well,
    // which the row's fade alone would not cause.
    EXPECT_LT(cup->scale(), 1);
    EXPECT_LT(cup->opacity(), 1);
    harness.grab("overlay-idle-keep-awake-leaving");

    // Past the end of the removal the slot itself must be gone, not just transparent, or old rows
    // would pile up with each change.
    animations.step(1500);
    EXPECT_FALSE(present("keepAwakeNotchRow"));
    EXPECT_FALSE(present("idleRow-keepAwake"));
    EXPECT_FALSE(present("awakeBadge"));
    EXPECT_TRUE(harness.shown("plainNotch"));
}

TEST_F(IdleRowsViewTest, BadgeLeavesTheTimerRowByShrinkingAndFadingAndTheRingMovesBack) {
    overlay::NotchCompanions::shared().setLineTimer(&timer);
    model.setAwakeActive(true);
    model.setTimerRunning(true);
    ASSERT_TRUE(loadOverlay(screen(200, 32)));
    // 27 is the 10 of padding, the cup's 11 and the spacing of 6; without the cup the ring belongs
    // at 10.
    EXPECT_EQ(within("notchTimerRing", "timerLeftEar").x(), 27);

    withSpring([&] { model.setAwakeActive(false); });
    std::vector<double> scales, opacities;
    // Samples at 40, 80, 120 and 160 ms. The cup is looked up afresh each time because it is
    // deleted when its removal ends, and a kept pointer could then dangle.
    for (int i = 0; i < 4; ++i) {
        animations.step(40);
        QQuickItem* cup = present("awakeBadge");
        ASSERT_TRUE(cup) << i;
        scales.push_back(cup->scale());
        opacities.push_back(cup->opacity());
    }
    // Strictly falling values show a steady animation; a jump to the end or a restart would repeat
    // or raise one.
    for (size_t i = 1; i < scales.size(); ++i) {
        EXPECT_LT(scales[i], scales[i - 1]) << i;
        EXPECT_LT(opacities[i], opacities[i - 1]) << i;
    }
    EXPECT_LT(scales.front(), 1);
    // At 160 ms the ring must be strictly between its two places, so it slides back while the cup
    // leaves and doesn't wait for it to go.
    const double midway = within("notchTimerRing", "timerLeftEar").x();
    EXPECT_GT(midway, 10);
    EXPECT_LT(midway, 27);

    animations.step(1500);
    EXPECT_FALSE(present("awakeBadge"));
    EXPECT_EQ(within("notchTimerRing", "timerLeftEar").x(), 10);
    EXPECT_TRUE(harness.shown("timerNotchRow")) << "the row itself stays";
}

// Samples an item's opacity and scale (and k of a reveal) as a transition plays.
struct Sample {
    int atMilliseconds;
    double opacity;
    double scale;  // the slot's scale transform, or the reveal's k
};

TEST_F(IdleRowsViewTest, PanelsComeInWithTheirOwnDelaysAndCurves) {
    overlay::NotchCompanions::shared().setAgentMonitor(&monitor);
    overlay::NotchCompanions::shared().setCameraMirror(&mirror);
    ASSERT_TRUE(loadOverlay(screen(200, 32)));
    // Mapping into the parent takes in the slot's transforms, which the item's plain scale
    // property would not show. A slot drawn at 85 of its 100 width gives 0.85.
    const auto slotScale = [&](QQuickItem* slot) {
        // The slot's own Scale transform: its width drawn against its width.
        const QRectF drawn = slot->mapRectToItem(slot->parentItem(), QRectF(0, 0, slot->width(), slot->height()));
        return drawn.width() / slot->width();
    };

    // The approval fades in over 0.25 s after 0.1 s, and out over 0.12 s.
    model.setApprovalOpen(true);
    // Lets the event loop start the animations; steps made before that would not count towards the
    // delay.
    harness.settle();
    QQuickItem* approval = present("idleRow-approval");
    ASSERT_TRUE(approval);
    // 90 ms is still inside the delay of 100 ms. The next step reaches 190 ms, which is 90 ms into
    // the fade, and the last one 390 ms, past its end at 350 ms.
    animations.step(90);
    EXPECT_EQ(approval->opacity(), 0) << "still waiting";
    animations.step(100);
    EXPECT_GT(approval->opacity(), 0.3);
    EXPECT_LT(approval->opacity(), 1);
    animations.step(200);
    EXPECT_EQ(approval->opacity(), 1);
    model.setApprovalOpen(false);
    harness.settle();
    // Half of the 120 ms fade. The further 100 ms pass its end, so the slot must have been
    // deleted.
    animations.step(60);
    ASSERT_TRUE(present("idleRow-approval"));
    EXPECT_LT(present("idleRow-approval")->opacity(), 1);
    animations.step(100);
    EXPECT_FALSE(present("idleRow-approval"));

    // The mirror waits 0.06 s, then grows from 0.85 at its top edge while it fades in.
    model.setMirrorOpen(true);
    harness.settle();
    QQuickItem* mirrorSlot = present("idleRow-mirror");
    ASSERT_TRUE(mirrorSlot);
    // 48 ms is short of the 60 ms delay, so the slot already exists but waits, invisible, at its
    // starting scale.
    animations.step(48);
    EXPECT_EQ(mirrorSlot->opacity(), 0);
    EXPECT_NEAR(slotScale(mirrorSlot), 0.85, 1e-6);
    animations.step(112);
    const double early = slotScale(mirrorSlot);
    EXPECT_GT(early, 0.85);
    EXPECT_GT(mirrorSlot->opacity(), 0);
    const QRectF drawn = mirrorSlot->mapRectToItem(mirrorSlot->parentItem(),
                                                   QRectF(0, 0, mirrorSlot->width(), mirrorSlot->height()));
    EXPECT_EQ(drawn.top(), mirrorSlot->y()) << "anchored at the top edge";
    // With the top and the middle both unmoved, the slot can only be growing from the centre of
    // its top edge.
    EXPECT_NEAR(drawn.center().x(), mirrorSlot->x() + mirrorSlot->width() / 2, 1e-6);
    harness.grab("overlay-idle-mirror-entering");
    animations.step(1500);
    // A spring nears its target without landing on it exactly, hence a wider tolerance than for
    // the starting scale.
    EXPECT_NEAR(slotScale(mirrorSlot), 1, 1e-3);
    EXPECT_EQ(mirrorSlot->opacity(), 1);
    // Out over 0.14 s.
    model.setMirrorOpen(false);
    harness.settle();
    // Removal has no delay to wait out: 160 ms is just past the 140 ms fade.
    animations.step(160);
    EXPECT_FALSE(present("idleRow-mirror"));

    // The nook's reveal: k from 0 to 1 over 0.28 s after 0.1 s.
    model.setIdleHovered(true);
    harness.settle();
    QQuickItem* reveal = present("nookReveal");
    ASSERT_TRUE(reveal);
    animations.step(96);
    EXPECT_EQ(reveal->property("k").toDouble(), 0);
    EXPECT_EQ(reveal->opacity(), 0);
    // Brings the total to 240 ms, half of the 280 ms reveal. A linear run would stand at exactly
    // 0.5 here, so k above 0.5 shows a curve that starts fast and slows down.
    animations.step(144);
    const double k = reveal->property("k").toDouble();
    EXPECT_GT(k, 0.5);
    EXPECT_LT(k, 1);
    // Opacity is tied to k and has no animation of its own, so the two cannot drift apart.
    EXPECT_DOUBLE_EQ(reveal->opacity(), k);
    animations.step(200);
    EXPECT_EQ(reveal->property("k").toDouble(), 1);
    model.setIdleHovered(false);
    harness.settle();
    animations.step(140);
    EXPECT_FALSE(present("notchNook"));
    EXPECT_TRUE(harness.shown("plainNotch"));
}

TEST_F(IdleRowsViewTest, EarRowsFadeWithTheNotchSpringWhenTheLayoutChangesAndJumpWithoutAnAnimation) {
    overlay::NotchCompanions::shared().setLineTimer(&timer);
    ASSERT_TRUE(loadOverlay(screen(200, 32)));

    // The timer's start changes the notch layout: the row fades in with its spring.
    model.setTimerRunning(true);
    harness.settle();
    QQuickItem* timerSlot = present("idleRow-timer");
    ASSERT_TRUE(timerSlot);
    animations.step(48);
    EXPECT_GT(timerSlot->opacity(), 0);
    EXPECT_LT(timerSlot->opacity(), 1);
    animations.step(2000);
    EXPECT_EQ(timerSlot->opacity(), 1);

    // Keep-awake is not part of the layout's key: made without an animation, the rows swap at once.
    model.setTimerRunning(false);
    harness.settle();
    // Lets the timer row leave completely, so that the plain row is alone when keep-awake is
    // switched on.
    animations.step(2000);
    model.setAwakeActive(true);
    // Neither settle nor step comes between the write and this lookup: the swap must be done as
    // soon as the setter returns. Looking it up also delivers pending deletions, so the plain slot
    // can be checked for absence right after.
    QQuickItem* awakeSlot = present("idleRow-keepAwake");
    ASSERT_TRUE(awakeSlot);
    EXPECT_EQ(awakeSlot->opacity(), 1);
    EXPECT_FALSE(present("idleRow-plain"));
}

TEST_F(IdleRowsViewTest, MeasuringInstanceSwapsRowsAtOnce) {
    model.setAwakeActive(true);
    ASSERT_TRUE(loadOverlay(screen(0, 24), true));
    ASSERT_TRUE(harness.shown("keepAwakeNotchRow"));
    // The change is made inside a spring on purpose, and the animation clock isn't stepped
    // afterwards. A measuring instance has to show the final layout regardless, since a size read
    // halfway through a transition would be wrong.
    withSpring([&] { model.setAwakeActive(false); });
    EXPECT_FALSE(present("keepAwakeNotchRow"));
    EXPECT_EQ(present("idleRow-plain")->opacity(), 1);
    EXPECT_EQ(harness.geometry("idleNotchContent").size(), QSizeF(108, 28));
}

}  // namespace
}  // namespace velmar

