/*
 * Loads the overlay view over a model and measures what appears, finding items by objectName.
 * Tests set the model first, then show() loads the view and steps past its entrance transitions;
 * later changes need harness.settle(), and animations.step() where something moves. The fixture
 * turns the model's callbacks into counters for the pointer tests. Positions rest on a margin of
 * 14 on each side of the panel, hence the 28 added to or taken from sizes. Parameterized suites
 * cover the notch body, its radius and the floating surfaces; the last fixture wraps chrome pieces
 * in a small QML file.
 */
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/overlay/model/overlay_model.h"
#include "app/overlay/qt/overlay_qml.h"
#include "app/support/testing/manual_animation_driver.h"
#include "app/support/testing/qml_view_harness.h"

namespace velmar {
namespace {

using Mode = OverlayModel::Mode;

const OverlayToast kToast{"✅", "Zkopírováno", "Text je ve schránce", std::nullopt, std::nullopt, false, false};

// A screen described only by its notch. Width 0 means there is no hardware notch, and the layout
// then needs topHeight to know how far down the body hangs.
NotchScreen screen(double notchWidth, double topHeight) {
    NotchScreen s;
    s.notchWidth = notchWidth;
    s.topHeight = topHeight;
    return s;
}

// The shared setting: recorded callbacks and helpers that bring the model into a layout. The
// harness is declared last, so the view is destroyed before the counters its callbacks write to,
// the model and the application.
class OverlayViewTest : public ::testing::Test {
protected:
    OverlayViewTest() {
        model.onHover = [this](bool hovering) { hovers.push_back(hovering); };
        // Called on entering and on leaving the notch body alike, so it is only counted.
        model.onNotchPointer = [this] { ++notchPointers; };
        model.onDictateClick = [this] { ++dictateClicks; };
        model.onSilentWarningTap = [this] { ++silentTaps; };
    }

    // Loads the view and lets its entrance transitions run out.
    QQuickItem* show(QSize size, bool measuring = false) {
        QQuickItem* view = harness.load(overlay::overlayViewUrl(),
                                        {{"model", QVariant::fromValue<QObject*>(&model)}, {"measuring", measuring}}, size);
        animations.step(1000);
        return view;
    }
    void notch(const NotchScreen& s) {
        model.setNotch(true);
        model.setNotchScreen(s);
    }
    // A dictation under the notch of `s`.
    void dictating(const NotchScreen& s, DictationState state, bool handsFree = false, bool silent = false) {
        notch(s);
        model.setMode(Mode::active);
        model.setState(state);
        model.setHandsFree(handsFree);
        model.setSilentWarning(silent);
    }
    // Replaces the whole style with a default one that has notch off, so a test that wants other
    // style values must set them afterwards.
    void floating() {
        OverlayStyle style;
        style.notch = false;
        model.setStyle(style);
        model.setNotch(false);
    }
    // The pointer leaves the window.
    void leave() {
        // A simulated mouse move stays within the window, so leaving it is sent as an event
        // directly.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(harness.window(), &leave);
        harness.settle();
    }
    void moveTo(QPointF point) {
        // Rounds to whole pixels, so a point should lie well inside or well outside the item it
        // aims at.
        QTest::mouseMove(harness.window(), point.toPoint());
        harness.settle();
    }
    // -1 stands for a missing item. None of the expectations use that value, so a wrong objectName
    // fails the check. The property is converted to double, whatever its number type.
    double number(const char* objectName, const char* property) {
        QQuickItem* item = harness.find(objectName);
        return item ? item->property(property).toDouble() : -1;
    }

    testing::OffscreenGuiApplication app;
    testing::ManualAnimationDriver animations;
    OverlayModel model;
    std::vector<bool> hovers;
    int notchPointers = 0;
    int dictateClicks = 0;
    int silentTaps = 0;
    testing::QmlViewHarness harness;
};

// ---- The notch body by mode -------------------------------------------------------------------

struct NotchCase {
    const char* name;
    Mode mode;
    DictationState state;
    bool handsFree;
    bool silentWarning;
    bool nudge;
    bool toast;
    NotchScreen screen;
    QSizeF body;  // the natural size, nothing measured yet
    std::vector<const char*> shown;
    std::vector<const char*> absent;
};

// Takes the fixture and the parameter from separate bases, so that OverlayViewTest itself stays
// usable with TEST_F.
class OverlayViewNotchTest : public OverlayViewTest, public ::testing::WithParamInterface<NotchCase> {};

TEST_P(OverlayViewNotchTest, BodyHoldsTheModesContentAtItsNaturalSize) {
    const auto& c = GetParam();
    // Everything is set before show() and no shape size is given, so the body takes its content's
    // own size.
    notch(c.screen);
    model.setMode(c.mode);
    model.setState(c.state);
    model.setHandsFree(c.handsFree);
    model.setSilentWarning(c.silentWarning);
    model.setNudgeVisible(c.nudge);
    if (c.toast) model.setToast(kToast);
    ASSERT_TRUE(show({560, 160}));
    EXPECT_EQ(harness.geometry("notchBody").size(), c.body);
    // Centred across the panel, below the spacer (if any).
    const double spacer = c.screen.notchWidth > 0 ? 0 : c.screen.topHeight + 5;
    // 14 is the margin and 532 the panel's 560 less two margins. The idle body of 108 therefore
    // starts at 14 + 424 / 2 = 226. Its top is at 14 + 24 + 5 = 43 without a hardware notch, and
    // at 14 with one, where there is no spacer.
    EXPECT_EQ(harness.geometry("notchBody").topLeft(), QPointF(14 + (532 - c.body.width()) / 2, 14 + spacer));
    for (const char* name : c.shown) EXPECT_TRUE(harness.shown(name)) << name;
    for (const char* name : c.absent) {
        QQuickItem* root = harness.root();
        QQuickItem* item = root->findChild<QQuickItem*>(name);
        EXPECT_TRUE(!item || !item->isVisible()) << name;
    }
    harness.grab(std::string("overlay-notch-") + c.name);
}

const NotchScreen kNoNotch = screen(0, 24);
// A notch of 200 makes the idle body 200 + 2 x 9 = 218 wide and 32 high, the 9 being the ear on
// each side; without one it is 108 x 28.
const NotchScreen kNotched = screen(200, 32);

// The widths add up from the parts. An ear is 50, or 66 with hands-free on, and the gap is 10 or
// the notch's width: 2 x 50 + 10 = 110, 2 x 66 + 10 = 142, and with side paddings of 9 under a
// notch 2 x 50 + 200 + 18 = 318. Hands-free keeps its 142 while polishing, although the finish
// button is gone, so the body does not change width between the two states.
INSTANTIATE_TEST_SUITE_P(
    Modes, OverlayViewNotchTest,
    ::testing::Values(
        NotchCase{"idle", Mode::idle, DictationState::idle, false, false, false, false, kNoNotch, {108, 28},
                  {"idleNotchContent", "plainNotch", "notchSpacer"}, {"recordingNotchRow", "toastHost", "nudgeHost"}},
        NotchCase{"idle-notched", Mode::idle, DictationState::idle, false, false, false, false, kNotched, {218, 32},
                  {"idleNotchContent"}, {"notchSpacer"}},
        // A toast without the nudge area up is not shown.
        NotchCase{"idle-toast-hidden", Mode::idle, DictationState::idle, false, false, false, true, kNoNotch,
                  {108, 28}, {"idleNotchContent"}, {"toastHost"}},
        NotchCase{"recording", Mode::active, DictationState::recording, false, false, false, false, kNoNotch,
                  {110, 28}, {"recordingNotchRow", "recordingBrandMark", "notchLiveBars"},
                  {"finishButton", "notchProcessingBars", "silentNotchRow"}},
        NotchCase{"recording-notched", Mode::active, DictationState::recording, false, false, false, false, kNotched,
                  {318, 32}, {"recordingNotchRow", "notchLiveBars"}, {"finishButton"}},
        NotchCase{"recording-handsfree", Mode::active, DictationState::recording, true, false, false, false, kNoNotch,
                  {142, 28}, {"notchLiveBars", "finishButton", "finishButtonSquare"}, {}},
        NotchCase{"polishing-handsfree", Mode::active, DictationState::polishing, true, false, false, false, kNoNotch,
                  {142, 28}, {"notchProcessingBars"}, {"finishButton", "notchLiveBars"}},
        NotchCase{"silent", Mode::active, DictationState::recording, false, true, false, false, kNoNotch, {194, 28},
                  {"silentNotchRow", "silentDot", "silentBrandMark", "silentButton", "silentLabel"},
                  {"recordingNotchRow"}},
        NotchCase{"silent-notched", Mode::active, DictationState::recording, false, true, false, false, kNotched,
                  {402, 32}, {"silentNotchRow"}, {}},
        NotchCase{"processing", Mode::active, DictationState::finalizingSTT, false, false, false, false, kNoNotch,
                  {110, 28}, {"notchProcessingBars"}, {"notchLiveBars"}},
        NotchCase{"arming", Mode::active, DictationState::arming, false, false, false, false, kNoNotch, {110, 28},
                  {"notchProcessingBars"}, {}},
        NotchCase{"success", Mode::active, DictationState::success, false, false, false, false, kNoNotch, {110, 28},
                  {"notchCheckmark"}, {"notchProcessingBars"}},
        NotchCase{"error", Mode::active, DictationState::error, false, false, false, false, kNoNotch, {110, 28},
                  {"notchErrorDot"}, {"notchProcessingBars"}},
        // The silent microphone counts in mode active only. The card is as high as its lines in the
        // interface font.
        NotchCase{"card", Mode::card, DictationState::success, false, true, false, false, kNoNotch, {420, 109},
                  {"notchCard", "resultCard"}, {"silentNotchRow"}},
        NotchCase{"toast", Mode::idle, DictationState::idle, false, false, true, true, kNoNotch, {340, 52},
                  {"toastHost"}, {"nudgeHost", "idleNotchContent"}},
        NotchCase{"nudge", Mode::idle, DictationState::idle, false, false, true, false, kNoNotch, {300, 36},
                  {"nudgeHost"}, {"toastHost", "idleNotchContent"}}),
    [](const auto& info) {
        std::string name = info.param.name;
        // Removes the hyphens, which GoogleTest does not allow in a parameter's name: idle-notched
        // becomes idlenotched. The names must still differ afterwards.
        std::erase(name, '-');
        return name;
    });

TEST_F(OverlayViewTest, RecordingRowPlacesItsEarsAroundTheNotch) {
    dictating(kNotched, DictationState::recording, true);
    ASSERT_TRUE(show({560, 120}));
    const QRectF row = harness.geometry("recordingNotchRow");
    // Side padding, ear, notch, ear, side padding: 9 + 66 + 200 + 66 + 9 = 350. The three parts
    // checked next therefore start at 9, 75 and 275 within the row.
    EXPECT_EQ(row.size(), QSizeF(350, 32));
    EXPECT_EQ(harness.geometry("recordingLeftEar"), QRectF(row.x() + 9, row.y(), 66, 32));
    EXPECT_EQ(harness.geometry("recordingGap"), QRectF(row.x() + 75, row.y(), 200, 32));
    EXPECT_EQ(harness.geometry("recordingRightEar"), QRectF(row.x() + 275, row.y(), 66, 32));
    // The mark 10 in from the left ear's outer edge, the status 10 in from the right one's.
    const QRectF mark = harness.geometry("recordingBrandMark");
    EXPECT_EQ(mark.x(), row.x() + 19);
    EXPECT_NEAR(mark.center().y(), row.center().y(), 0.5);  // centred on whole pixels
    EXPECT_EQ(number("recordingBrandMark", "size"), 13);
    const QRectF status = harness.geometry("notchStatus");
    EXPECT_EQ(status.right(), row.right() - 19);
    EXPECT_NEAR(status.center().y(), row.center().y(), 0.5);
    // Bars, 6, the finish button.
    EXPECT_EQ(harness.geometry("notchLiveBars").size(), QSizeF(32, 12));
    // Bars of 32 and a spacing of 6 put the button 38 from the status's left edge; starting half
    // its height of 16 above the row's middle centres it.
    EXPECT_EQ(harness.geometry("finishButton"), QRectF(status.x() + 38, row.center().y() - 8, 16, 16));
    EXPECT_EQ(harness.geometry("finishButtonSquare").size(), QSizeF(6, 6));
    harness.grab("overlay-notch-recording-handsfree-notched");
}

TEST_F(OverlayViewTest, FinishButtonFinishesTheDictation) {
    // The button needs both conditions: hands-free on and the state recording.
    dictating(kNoNotch, DictationState::recording, true);
    ASSERT_TRUE(show({300, 120}));
    QQuickItem* button = harness.find("finishButton");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->property("helpText").toString(), "Dokončit diktování");
    EXPECT_EQ(button->property("accessibleName").toString(), "Dokončit diktování");
    EXPECT_TRUE(button->property("circular").toBool());
    QTest::mouseClick(harness.window(), Qt::LeftButton, {}, harness.geometry("finishButton").center().toPoint());
    harness.settle();
    EXPECT_EQ(dictateClicks, 1);
}

TEST_F(OverlayViewTest, SilentButtonOpensTheMicrophoneSettings) {
    dictating(kNoNotch, DictationState::recording, false, true);
    ASSERT_TRUE(show({300, 120}));
    EXPECT_EQ(harness.text("silentLabel"), "Neslyším vás");
    EXPECT_EQ(number("silentLabel", "maximumLineCount"), 1);
    QQuickItem* button = harness.find("silentButton");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->property("helpText").toString(), "Kliknutím otevřete nastavení mikrofonu");
    // A screen reader gets the whole explanation, while the visible label has room for two words
    // on one line.
    EXPECT_EQ(button->property("accessibleName").toString(),
              "Neslyším vás – zkontrolujte mikrofon. Kliknutím otevřete nastavení.");
    const QRectF row = harness.geometry("silentNotchRow");
    EXPECT_EQ(harness.geometry("silentButton").right(), row.right() - 10);
    const QRectF dot = harness.geometry("silentDot");
    EXPECT_EQ(dot.topLeft().x(), row.x() + 10);
    EXPECT_EQ(dot.size(), QSizeF(5, 5));
    EXPECT_NEAR(dot.center().y(), row.center().y(), 0.5);
    // The dot's inset of 10, its width of 5 and a spacing of 6 make 21.
    EXPECT_EQ(harness.geometry("silentBrandMark").x(), row.x() + 21);
    QTest::mouseClick(harness.window(), Qt::LeftButton, {}, harness.geometry("silentButton").center().toPoint());
    harness.settle();
    EXPECT_EQ(silentTaps, 1);
}

TEST_F(OverlayViewTest, ErrorDotExplainsItself) {
    dictating(kNoNotch, DictationState::error);
    ASSERT_TRUE(show({300, 120}));
    EXPECT_EQ(harness.geometry("notchErrorDot").size(), QSizeF(5, 5));
    EXPECT_EQ(harness.find("notchErrorDot")->property("helpText").toString(), "Nepovedlo se");
}

TEST_F(OverlayViewTest, NotchCardIsFramedInAPlainSurface) {
    for (const NotchScreen& s : {kNoNotch, kNotched}) {
        notch(s);
        model.setMode(Mode::card);
        ASSERT_TRUE(show({560, 160}));
        const bool hardware = s.notchWidth > 0;
        // Under a hardware notch the card starts below the housing, 9 in from the sides.
        const double rows = harness.geometry("resultCard").height();
        // The card's height depends on the font, so it is measured and the frame is checked
        // relative to it. A height of 0 would let those checks pass over an empty card.
        EXPECT_GT(rows, 0);
        // The 24 is a padding of 12 above and below. Under the notch 9 is added on both sides and
        // 26 on top: 420 + 18 = 438.
        EXPECT_EQ(harness.geometry("notchCard").size(),
                  QSizeF(hardware ? 438 : 420, rows + 24 + (hardware ? 26 : 0)));
        const QRectF card = harness.geometry("notchCard");
        // Inside the frame a padding of 16 on each side leaves 420 - 32 = 388 for the card.
        EXPECT_EQ(harness.geometry("resultCard"),
                  QRectF(card.x() + (hardware ? 9 : 0) + 16, card.y() + (hardware ? 26 : 0) + 12, 388, rows));
        EXPECT_EQ(number("notchCard", "radius"), 16);
        EXPECT_FALSE(harness.shown("chromeTint")) << "no chrome under the notch";
        EXPECT_FALSE(harness.shown("chromeBorder"));
        EXPECT_EQ(number("notchFill", "radius"), 22);
    }
}

// ---- Radius, outline, spacer -----------------------------------------------------------------

struct RadiusCase {
    const char* name;
    Mode mode;
    bool mirrorOpen;
    bool nudge;
    // Counts in mode idle only: activeNotched sets it and still expects 13.
    bool hovered;
    NotchScreen screen;
    double radius;
};

class OverlayViewRadiusTest : public OverlayViewTest, public ::testing::WithParamInterface<RadiusCase> {};

TEST_P(OverlayViewRadiusTest, BodyCornersFollowTheMode) {
    const auto& c = GetParam();
    notch(c.screen);
    model.setMode(c.mode);
    model.setMirrorOpen(c.mirrorOpen);
    model.setNudgeVisible(c.nudge);
    model.setIdleHovered(c.hovered);
    ASSERT_TRUE(show({560, 160}));
    EXPECT_EQ(number("notchFill", "radius"), c.radius);
    // The shape has ears of 9 only beside a hardware notch, the same 9 that pads the rows there.
    EXPECT_EQ(number("notchFill", "ear"), c.screen.notchWidth > 0 ? 9 : 0);
}

// The rows pin which input wins. An open mirror gives 16, but with the nudge area up the radius is
// 22. A hovered idle notch gets 22, while at rest it has 13. In mode active the hover is ignored,
// and the radius is 13 with a hardware notch and 14 without.
INSTANTIATE_TEST_SUITE_P(
    Cases, OverlayViewRadiusTest,
    ::testing::Values(RadiusCase{"mirror", Mode::idle, true, false, false, kNoNotch, 16},
                      RadiusCase{"mirrorUnderNudge", Mode::idle, true, true, false, kNoNotch, 22},
                      RadiusCase{"hoveredIdle", Mode::idle, false, false, true, kNotched, 22},
                      RadiusCase{"idleNotched", Mode::idle, false, false, false, kNotched, 13},
                      RadiusCase{"activeNotched", Mode::active, false, false, true, kNotched, 13},
                      RadiusCase{"activeHovered", Mode::active, false, false, true, kNoNotch, 14},
                      RadiusCase{"card", Mode::card, false, false, false, kNotched, 22}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OverlayViewTest, WithoutANotchTheBodyHangsBelowASpacerWithAnOutline) {
    dictating(kNoNotch, DictationState::recording);
    ASSERT_TRUE(show({300, 120}));
    // 24 + 5 = 29. The spacer is only 1 wide, so it takes up height without widening the layout.
    EXPECT_EQ(harness.geometry("notchSpacer").size(), QSizeF(1, 29));
    EXPECT_EQ(harness.geometry("notchBody").top(), harness.geometry("notchSpacer").bottom());
    // Stands in for the notch between the two ears: 50 + 10 + 50 = 110.
    EXPECT_EQ(harness.geometry("recordingGap").width(), 10);
    EXPECT_TRUE(harness.shown("notchOutline"));
    EXPECT_EQ(number("notchOutline", "strokeWidth"), 0.7);
    EXPECT_EQ(harness.find("notchOutline")->property("strokeColor").value<QColor>(), QColor::fromRgbF(1, 1, 1, 0.14));
    EXPECT_EQ(harness.find("notchFill")->property("fillColor").value<QColor>(), QColor(Qt::black));
}

TEST_F(OverlayViewTest, OutlineIsLeftOffUnderANotchAndOverTheIdleMirror) {
    // An open mirror removes the outline in mode idle only; active and card keep theirs. Under a
    // hardware notch there is no outline even with the mirror closed.
    const struct {
        NotchScreen screen;
        Mode mode;
        bool mirrorOpen;
        bool outlined;
    } cases[] = {
        {kNoNotch, Mode::idle, false, true},  {kNoNotch, Mode::idle, true, false},
        {kNoNotch, Mode::active, true, true}, {kNoNotch, Mode::card, true, true},
        {kNotched, Mode::idle, false, false}, {kNotched, Mode::active, false, false},
    };
    for (const auto& c : cases) {
        notch(c.screen);
        model.setMode(c.mode);
        model.setMirrorOpen(c.mirrorOpen);
        ASSERT_TRUE(show({560, 160}));
        EXPECT_EQ(harness.shown("notchOutline"), c.outlined) << int(c.mode) << c.mirrorOpen << c.screen.notchWidth;
    }
}

TEST_F(OverlayViewTest, NoSpacerWhenTheMenuBarLeavesNoRoom) {
    // -5 + 5 leaves 0 for the spacer, which is then not shown, and the body starts right at the
    // margin of 14.
    notch(screen(0, -5));
    ASSERT_TRUE(show({300, 120}));
    EXPECT_FALSE(harness.shown("notchSpacer"));
    EXPECT_EQ(harness.geometry("notchBody").top(), 14);
}

// ---- Framing, measuring, animation ------------------------------------------------------------

TEST_F(OverlayViewTest, NotchFillsThePanelFromTheTopAtTheShapeSize) {
    notch(kNotched);
    // Once a shape size is given, the body takes it in place of its content's 218 x 32.
    model.setShapeSize({260, 38});
    ASSERT_TRUE(show({400, 120}));
    EXPECT_EQ(harness.geometry("overlayContent"), QRectF(14, 14, 372, 92));
    // Half of 372 - 260 = 112 lies on each side, so the body starts at 14 + 56 = 70.
    EXPECT_EQ(harness.geometry("notchBody"), QRectF(14 + (372 - 260) / 2.0, 14, 260, 38));
    // The idle content keeps its own size, centred at the top of the larger body.
    EXPECT_EQ(harness.geometry("idleNotchContent"), QRectF(200 - 109, 14, 218, 32));
    // The shape fills the body exactly.
    EXPECT_EQ(harness.geometry("notchFill"), harness.geometry("notchBody"));
    harness.grab("overlay-notch-idle-sized");
}

TEST_F(OverlayViewTest, MeasuringInstanceIsNotStretched) {
    dictating(kNoNotch, DictationState::recording);
    model.setShapeSize({400, 90});  // what is on screen; a measurement ignores it
    // The panel of 600 x 300 is far larger than the content, so the checks below can tell what the
    // content needs from what the view was given.
    QQuickItem* view = show({600, 300}, true);
    ASSERT_TRUE(view);
    // Content plus a margin of 14 on each side: 138 wide, and 29 of spacer + 28 of body + 28 of
    // margins = 85 high.
    EXPECT_EQ(view->implicitWidth(), 110 + 28);
    EXPECT_EQ(view->implicitHeight(), 29 + 28 + 28);
    EXPECT_EQ(harness.geometry("overlayContent").size(), QSizeF(110, 57));
    EXPECT_EQ(harness.geometry("notchBody").size(), QSizeF(110, 28));
}

TEST_F(OverlayViewTest, ShapeSizeAnimatesWithTheSpringUnlessSnapping) {
    notch(kNoNotch);
    model.setShapeSize({108, 28});
    ASSERT_TRUE(show({560, 200}));
    EXPECT_EQ(harness.geometry("notchBody").size(), QSizeF(108, 28));
    // The spring without hover. Hovering changes it below to 0.5 and 0.7, which is slower and less
    // damped.
    EXPECT_EQ(number("notchShell", "springResponse"), 0.38);
    EXPECT_EQ(number("notchShell", "springDamping"), 0.88);

    model.setShapeSnap(true);
    model.setShapeSize({300, 90});
    // The animations are not stepped here, so a size that is reached already can only have been
    // set directly.
    harness.settle();
    EXPECT_EQ(harness.geometry("notchBody").size(), QSizeF(300, 90)) << "a snap jumps";

    // The snap must be off before the new size arrives, or the body would jump again. The hover
    // comes before the size too, since it selects the spring that this change is to run with.
    model.setShapeSnap(false);
    model.setIdleHovered(true);
    model.setShapeSize({500, 130});
    harness.settle();
    EXPECT_EQ(number("notchShell", "springResponse"), 0.5);
    EXPECT_EQ(number("notchShell", "springDamping"), 0.7);
    EXPECT_LT(harness.geometry("notchBody").width(), 500) << "on its way";
    // A damping below 1 lets a spring swing past its target, so the exact size is checked only
    // after a step long enough for the body to come to rest.
    animations.step(3000);
    EXPECT_EQ(harness.geometry("notchBody").size(), QSizeF(500, 130));

    // The desktop asks for less motion: the body takes every size at once.
    model.setReduceMotion(true);
    model.setShapeSize({200, 40});
    harness.settle();
    // Snap is still off and the hover still set, so reduced motion alone explains the jump.
    EXPECT_EQ(harness.geometry("notchBody").size(), QSizeF(200, 40));
}

// One application after another, as the tests run: a spring cut off by its view going away
// must not stop the animations of the next application.
TEST(OverlayViewTeardownTest, ASpringCutOffWithItsApplicationLeavesTheNextOneAnimating) {
    const auto showGrowing = [](OverlayModel& model, testing::QmlViewHarness& harness) {
        model.setNotch(true);
        model.setShapeSize({108, 28});
        EXPECT_TRUE(harness.load(overlay::overlayViewUrl(), {{"model", QVariant::fromValue<QObject*>(&model)}},
                                 {560, 200}));
        model.setShapeSize({500, 130});
        harness.settle();
    };
    {
        // The block ends before a second application is created, because Qt allows only one at a
        // time. Leaving it destroys view, model and application in that order while the spring is
        // still running.
        testing::OffscreenGuiApplication app;
        OverlayModel model;
        testing::QmlViewHarness harness;
        showGrowing(model, harness);
        ASSERT_LT(harness.geometry("notchBody").width(), 500) << "still on its way when everything goes";
    }
    // This test has no ManualAnimationDriver: the animations run on their normal timing, which is
    // what has to work again in the second application.
    testing::OffscreenGuiApplication app;
    OverlayModel model;
    testing::QmlViewHarness harness;
    showGrowing(model, harness);
    EXPECT_TRUE(QTest::qWaitFor([&] { return harness.geometry("notchBody").width() == 500; }, 3000));
}

// ---- Hover ------------------------------------------------------------------------------------

TEST_F(OverlayViewTest, FloatingHoverIsReported) {
    floating();
    ASSERT_TRUE(show({128, 68}));
    moveTo({64, 34});
    leave();
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(hovers, (std::vector<bool>{true, false}));
}

TEST_F(OverlayViewTest, NotchHoverFollowsTheBodyNotTheView) {
    // Qt asks an item's containment mask whether a point lies in it, so with the notch shape as
    // mask the body reacts to the pointer within the drawn shape and not in its whole rectangle.
    dictating(kNoNotch, DictationState::idle);
    ASSERT_TRUE(show({300, 120}));
    // The hit shape of the body is the notch shape itself.
    EXPECT_EQ(harness.find("notchBody")->property("containmentMask").value<QObject*>(), harness.find("notchFill"));
    const QRectF body = harness.geometry("notchBody");
    const QRectF spacer = harness.geometry("notchSpacer");
    // Inside the shell's bounds but above the body, in the spacer: nothing.
    moveTo({body.center().x(), spacer.center().y()});
    EXPECT_EQ(notchPointers, 0);
    moveTo(body.center());
    EXPECT_EQ(notchPointers, 1);
    moveTo({body.center().x(), body.bottom() + 6});
    // 6 below the body the pointer has left it, and leaving counts as well, so the count is now 2.
    EXPECT_EQ(notchPointers, 2);
    leave();
    EXPECT_TRUE(hovers.empty()) << "the view reports no hover in notch mode";
}

// ---- Floating layout --------------------------------------------------------------------------

struct FloatingCase {
    const char* name;
    Mode mode;
    bool nudge;
    bool toast;
    bool moving;
    // Swaps width and height of the idle indicator and the drag placeholder: 100 x 40 becomes 40 x
    // 100.
    bool vertical;
    const char* shown;
    QSizeF size;
    const char* chrome;  // the Chrome the view wears, if it is ours
    double radius;
};

class OverlayViewFloatingTest : public OverlayViewTest, public ::testing::WithParamInterface<FloatingCase> {};

TEST_P(OverlayViewFloatingTest, ModeShowsItsSurfaceAtItsSize) {
    const auto& c = GetParam();
    floating();
    model.setMode(c.mode);
    model.setNudgeVisible(c.nudge);
    if (c.toast) model.setToast(kToast);
    model.setMoving(c.moving);
    model.setVertical(c.vertical);
    ASSERT_TRUE(show({480, 200}));
    EXPECT_TRUE(harness.shown(c.shown));
    const QRectF item = harness.geometry(c.shown);
    EXPECT_EQ(item.size(), c.size);
    // In the middle of the panel.
    EXPECT_EQ(item.center(), QPointF(240, 100));
    // The margins of 14 on both sides make 28; the implicit size follows the content although the
    // panel given is 480 x 200.
    EXPECT_EQ(harness.root()->implicitWidth(), c.size.width() + 28);
    EXPECT_EQ(harness.root()->implicitHeight(), c.size.height() + 28);
    // Looks at the first character, so an empty name would skip the chrome checks and a null one
    // is not allowed.
    if (*c.chrome) {
        EXPECT_EQ(number(c.chrome, "radius"), c.radius);
        EXPECT_TRUE(harness.shown("chromeBorder"));
    }
    harness.grab(std::string("overlay-floating-") + c.name);
}

// Some rows set several flags at once to fix the priority: mode active keeps the capsule although
// toast and moving are on, and a nudge stays up while moving. The drag placeholder shows in mode
// idle with the nudge area down.
INSTANTIATE_TEST_SUITE_P(
    Modes, OverlayViewFloatingTest,
    ::testing::Values(
        FloatingCase{"capsule", Mode::active, false, false, false, false, "capsuleChrome", {144, 30}, "capsuleChrome", 9},
        FloatingCase{"capsuleUnderToast", Mode::active, true, true, true, false, "floatingCapsule", {144, 30},
                     "capsuleChrome", 9},
        FloatingCase{"card", Mode::card, false, false, false, false, "cardChrome", {420, 109}, "cardChrome", 14},
        FloatingCase{"toast", Mode::idle, true, true, false, false, "toastHost", {340, 52}, "surfaceChrome", 14},
        FloatingCase{"nudge", Mode::idle, true, false, true, false, "nudgeHost", {300, 36}, "surfaceChrome", 12},
        FloatingCase{"idle", Mode::idle, false, false, false, false, "idleIndicator", {100, 40}, "idleLineChrome", 3},
        FloatingCase{"idleVertical", Mode::idle, false, false, false, true, "idleIndicator", {40, 100},
                     "idleLineChrome", 3},
        FloatingCase{"drag", Mode::idle, false, false, true, false, "dragPlaceholder", {96, 22}, "dragLine", 4},
        FloatingCase{"dragVertical", Mode::idle, false, false, true, true, "dragPlaceholder", {22, 96}, "dragLine",
                     4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OverlayViewTest, FloatingLinesSitInTheMiddleOfTheirFrames) {
    const struct {
        bool moving;
        bool vertical;
        const char* frame;
        const char* line;
        QSizeF size;
    } cases[] = {
        {false, false, "idleIndicator", "idleLine", {56, 6}},
        {false, true, "idleIndicator", "idleLine", {6, 56}},
        {true, false, "dragPlaceholder", "dragLine", {76, 8}},
        {true, true, "dragPlaceholder", "dragLine", {8, 76}},
    };
    for (const auto& c : cases) {
        floating();
        model.setMoving(c.moving);
        model.setVertical(c.vertical);
        ASSERT_TRUE(show({200, 200}));
        EXPECT_EQ(harness.geometry(c.line).size(), c.size) << c.line << c.vertical;
        EXPECT_EQ(harness.geometry(c.line).center(), harness.geometry(c.frame).center()) << c.line << c.vertical;
    }
}

TEST_F(OverlayViewTest, FloatingCardFramesTheResultCard) {
    floating();
    model.setMode(Mode::card);
    // The width is the card's 420 plus margins. The height of 60 is less than the card needs, and
    // it must keep its natural height all the same.
    ASSERT_TRUE(show({448, 60}));
    const QRectF chrome = harness.geometry("cardChrome");
    const double rows = harness.geometry("resultCard").height();
    EXPECT_GT(rows, 0);
    EXPECT_EQ(chrome.size(), QSizeF(420, rows + 24));
    EXPECT_EQ(harness.geometry("resultCard"), QRectF(chrome.x() + 16, chrome.y() + 12, 388, rows));
}

TEST_F(OverlayViewTest, ContentIsOffsetByTheEdgeShiftExceptWhileMoving) {
    floating();
    model.setEdgeShift({6, -4});
    ASSERT_TRUE(show({128, 68}));
    const auto centre = [&] { return QPointF(harness.root()->width() / 2, harness.root()->height() / 2); };
    // Without a shift the 100 x 40 content would lie at 14, 14; the shift of 6, -4 moves it to 20,
    // 10.
    EXPECT_EQ(harness.geometry("overlayContent"), QRectF(20, 10, 100, 40));
    model.setMoving(true);
    harness.settle();
    // The drag placeholder, unshifted.
    EXPECT_EQ(harness.geometry("overlayContent").size(), QSizeF(96, 22));
    EXPECT_EQ(harness.geometry("overlayContent").center(), centre());
    // The shift is still set in the model, so it applies again once the move is over.
    model.setMoving(false);
    harness.settle();
    EXPECT_EQ(harness.geometry("overlayContent").size(), QSizeF(100, 40));
    EXPECT_EQ(harness.geometry("overlayContent").center(), centre() + QPointF(6, -4));
}

TEST_F(OverlayViewTest, AccessibleNameIsTheStatesLabel) {
    model.setState(DictationState::recording);
    ASSERT_TRUE(show({200, 60}));
    // Guards the comparison below, which two empty strings would pass as well.
    EXPECT_FALSE(model.stateLabel().isEmpty());
    EXPECT_EQ(harness.accessibleName(harness.root()), model.stateLabel());
    // Changed with the view already up: the name has to follow the model, not just be read on
    // loading.
    model.setState(DictationState::polishing);
    harness.settle();
    EXPECT_EQ(harness.accessibleName(harness.root()), model.stateLabel());
}

// ---- Chrome and Surface on their own ----------------------------------------------------------

class OverlaySurfaceViewTest : public OverlayViewTest {
protected:
    // A file of our own that wraps an 80 x 30 item in `wrapper`.
    QQuickItem* showWrapped(const QString& wrapper, QSize size) {
        overlay::overlayComponentUrl("Surface.qml");  // registers the native types
        // Each call writes over the same file, which is removed with the temporary directory when
        // the test ends.
        const QString path = dir.filePath("Wrapped.qml");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The wrapper text opens a brace that the template closes, so it must come without its own
        // closing one; it may set properties after the brace. Inside it, parent is the outer Item,
        // whose model is the one passed to load().
        file.write(QStringLiteral("import QtQuick\nimport \"qrc:/qt/qml/Velmar/Overlay\"\n"
                                  "Item {\n  required property QtObject model\n"
                                  "  implicitWidth: wrapped.implicitWidth\n  implicitHeight: wrapped.implicitHeight\n"
                                  "  %1\n    id: wrapped\n    objectName: \"wrapped\"\n"
                                  "    anchors.centerIn: parent\n"
                                  "    Item { objectName: \"inner\"; implicitWidth: 80; implicitHeight: 30 }\n  }\n}\n")
                       .arg(wrapper)
                       .toUtf8());
        file.close();
        return harness.load(QUrl::fromLocalFile(path), {{"model", QVariant::fromValue<QObject*>(&model)}}, size);
    }
    QTemporaryDir dir;
};

TEST_F(OverlaySurfaceViewTest, SurfaceInsetsUnderAHardwareNotchAndWearsChromeFloating) {
    // Only notch mode with a hardware notch insets: 80 + 2 x 9 = 98 wide and 30 + 26 = 56 high.
    // The floating row has a notched screen too, which shows that the screen alone neither insets
    // the content nor takes the chrome away.
    const struct {
        const char* name;
        bool notch;
        NotchScreen screen;
        QSizeF size;
        QPointF inner;
        bool chrome;
    } cases[] = {
        {"notched", true, screen(200, 32), {98, 56}, {9, 26}, false},
        {"notch-without-housing", true, kNoNotch, {80, 30}, {0, 0}, false},
        {"floating", false, kNotched, {80, 30}, {0, 0}, true},
    };
    for (const auto& c : cases) {
        model.setNotch(c.notch);
        model.setNotchScreen(c.screen);
        ASSERT_TRUE(showWrapped("Surface { radius: 12; model: parent.model", {160, 100}));
        const QRectF wrapped = harness.geometry("wrapped");
        EXPECT_EQ(wrapped.size(), c.size) << c.name;
        EXPECT_EQ(harness.geometry("inner"), QRectF(wrapped.topLeft() + c.inner, QSizeF(80, 30))) << c.name;
        EXPECT_EQ(harness.shown("chromeBorder"), c.chrome) << c.name;
        EXPECT_EQ(harness.shown("chromeTint"), c.chrome) << c.name;
        EXPECT_EQ(number("surfaceChrome", "radius"), 12) << c.name;
        harness.grab(std::string("overlay-surface-") + c.name);
    }
}

TEST_F(OverlaySurfaceViewTest, ChromeIsTintedGlassWithAFadingBorderAndAShadow) {
    std::vector<int> insides;
    // The tinted pass comes first and the clear one second; the comparison after the loop relies
    // on this order.
    for (const double opacity : {0.11, 0.0}) {
        OverlayStyle style;
        style.opacity = opacity;
        style.blur = 0.5;
        model.setStyle(style);
        ASSERT_TRUE(showWrapped("Chrome { radius: 9; style: parent.model.style", {160, 100}));
        EXPECT_EQ(harness.geometry("wrapped").size(), QSizeF(80, 30));
        EXPECT_EQ(harness.find("chromeTint")->property("color").value<QColor>(), QColor::fromRgbF(0, 0, 0, opacity));
        EXPECT_EQ(number("chromeTint", "radius"), 9);
        EXPECT_EQ(number("chromeGlass", "radius"), 9);
        EXPECT_EQ(number("chromeGlass", "blur"), 0.5);
        EXPECT_EQ(number("chromeBorder", "lineWidth"), 1);
        EXPECT_EQ(harness.find("chromeBorder")->property("topColor").value<QColor>(), QColor::fromRgbF(1, 1, 1, 0.42));
        EXPECT_EQ(harness.find("chromeBorder")->property("bottomColor").value<QColor>(),
                  QColor::fromRgbF(1, 1, 1, 0.16));
        // The shadow's band: its blur of 9 and its drop of 3 around the surface.
        const QRectF surface = harness.geometry("wrapped");
        // The band reaches 9 + 3 = 12 on all four sides, although the drop adds to the shadow's
        // reach only below.
        EXPECT_EQ(harness.geometry("chromeShadow"), surface.adjusted(-12, -12, 12, 12));
        EXPECT_EQ(number("chromeShadow", "blur"), 9);
        EXPECT_EQ(number("chromeShadow", "offsetY"), 3);
        EXPECT_EQ(harness.find("chromeShadow")->property("color").value<QColor>(), QColor::fromRgbF(0, 0, 0, 0.18));
        const QImage image = harness.grab(opacity > 0 ? "overlay-chrome" : "overlay-chrome-clear");
        const int midX = int(surface.center().x());
        // Reads one pixel, with the coordinate cut to a whole row. bottom() of a QRectF is top
        // plus height, the first row below the surface, hence bottom() - 1 for its lowest border
        // row.
        const auto lightness = [&](double y) { return image.pixelColor(midX, int(y)).lightness(); };
        // The border is brighter at the top than at the bottom, both brighter than the glass.
        EXPECT_GT(lightness(surface.top()), lightness(surface.bottom() - 1));
        EXPECT_GT(lightness(surface.bottom() - 1), lightness(surface.bottom() - 4));
        // Below the surface the shadow darkens the backdrop, fading out.
        EXPECT_LT(lightness(surface.bottom() + 2), lightness(surface.bottom() + 10));
        EXPECT_LT(lightness(surface.bottom() + 2), testing::QmlViewHarness::backdrop.lightness());
        // The glass darkens the inside; the tint darkens it further.
        insides.push_back(lightness(surface.center().y()));
        EXPECT_LT(insides.back(), testing::QmlViewHarness::backdrop.lightness());
    }
    EXPECT_LT(insides[0], insides[1]) << "the tint over the glass";
}

}  // namespace
}  // namespace velmar
