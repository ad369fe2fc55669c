/*
 * Loads the recording capsule and the nudge from QML in an offscreen window, bound to an
 * OverlayModel, and checks sizes, positions, texts, callbacks and animations. A test sets the
 * model first; show() then loads the component and runs its entrance to the end, while load()
 * leaves the clock alone for tests that watch the entrance itself. Later model changes need a
 * settle() before anything is read. Parametrised suites repeat the same checks over dictation
 * states, screen edges and nudge actions.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "app/overlay/model/overlay_model.h"
#include "app/overlay/qt/overlay_qml.h"
#include "app/support/testing/manual_animation_driver.h"
#include "app/support/testing/qml_view_harness.h"

namespace velmar {
namespace {

// Compares position and size to within 0.01, since turning an item by 90° and mapping it to the
// scene can leave small rounding errors.
bool near(const QRectF& a, const QRectF& b) {
    const auto close = [](double x, double y) { return std::abs(x - y) < 0.01; };
    return close(a.x(), b.x()) && close(a.y(), b.y()) && close(a.width(), b.width()) && close(a.height(), b.height());
}

// Declaration order matters here: the application is built first and destroyed last, and the model
// outlives the harness whose QML items point at it.
class CapsuleViewTest : public ::testing::Test {
protected:
    // Every transition runs out and Qt's queued timer stops are delivered while the application
    // still lives.
    void TearDown() override {
        // Far longer than the nudge's transitions, which are over by 325 on this clock.
        clock.step(10000);
        harness.settle();
    }

    // Adds the fixture's model to the properties, replacing one passed under the same key;
    // properties is taken by value, so the caller's map stays as it was. The clock is not moved,
    // so transitions are still at their start on return.
    QQuickItem* load(const char* file, QSize size, QVariantMap properties = {}) {
        properties.insert("model", QVariant::fromValue<QObject*>(&model));
        return harness.load(overlay::overlayComponentUrl(file), properties, size);
    }
    // Loaded, with its appearance played to the end.
    QQuickItem* show(const char* file, QSize size, QVariantMap properties = {}) {
        // The step has to come after the load, since a component can start its entrance only once
        // it has been created.
        QQuickItem* root = load(file, size, std::move(properties));
        clock.step(1000);
        harness.settle();
        return root;
    }
    // Three placements are used: neither flag for the bottom edge, vertical alone for the right
    // side, both for the left.
    void place(bool vertical, bool flipVertical) {
        model.setVertical(vertical);
        model.setFlipVertical(flipVertical);
    }
    // Clicks the centre of the item's rectangle in the window, a point that stays right when the
    // item is rotated about its centre.
    void click(const QString& objectName) {
        QTest::mouseClick(harness.window(), Qt::LeftButton, {}, harness.geometry(objectName).center().toPoint());
        harness.settle();
    }
    // The size the component asks for, as opposed to the size of the window it was loaded into.
    QSizeF implicitSize() const {
        return {harness.root()->implicitWidth(), harness.root()->implicitHeight()};
    }
    static QColor colourAt(const QImage& image, QPointF point) { return image.pixelColor(point.toPoint()); }

    testing::OffscreenGuiApplication app;
    testing::ManualAnimationDriver clock;
    OverlayModel model;
    testing::QmlViewHarness harness;
};

// --- The recording capsule --------------------------------------------------------------------

struct IndicatorCase {
    // Also the suffix of the test's name, where googletest accepts only letters, digits and
    // underscores, and a part of the saved picture's name.
    const char* name;
    DictationState state;
    const char* shown;  // the indicator's item
    double barsWidth;   // of the processing bars, 0 when they do not show
    double amplitude;
    bool checkmark;
};

class CapsuleIndicatorViewTest : public CapsuleViewTest, public ::testing::WithParamInterface<IndicatorCase> {};

TEST_P(CapsuleIndicatorViewTest, RowShowsTheStatesIndicator) {
    const auto& c = GetParam();
    // Set before loading, so each run sees the indicator as first drawn, not as switched to.
    model.setState(c.state);
    ASSERT_TRUE(show("FloatingCapsule.qml", {144, 30}));
    // Only the error note lengthens the capsule (below).
    if (c.state != DictationState::error) {
        EXPECT_EQ(implicitSize(), QSizeF(144, 30));
    }
    EXPECT_FALSE(harness.shown("silentWarningButton"));

    // Exactly one of the three rows may show: each is compared with the expected name, so a second
    // one left visible fails too.
    for (const char* name : {"statusLiveBars", "statusBarsRow", "statusErrorRow"})
        EXPECT_EQ(harness.shown(name), std::string(name) == c.shown) << name;
    // The mark is an addition to the bars row, not a row of its own, so it needs its own check.
    EXPECT_EQ(harness.shown("statusCheckmark"), c.checkmark);
    if (c.checkmark) {
        QQuickItem* mark = harness.find("statusCheckmark");
        EXPECT_EQ(mark->property("name").toString(), "checkmark");
        EXPECT_EQ(mark->property("pointSize").toDouble(), 9);
        EXPECT_EQ(mark->property("weight").toInt(), int(QFont::Bold));
        EXPECT_EQ(mark->property("color").value<QColor>(), QColor(95, 164, 106));
        // Six after the bars.
        EXPECT_NEAR(harness.geometry("statusCheckmark").left() - harness.geometry("statusProcessingBars").right(), 6,
                    0.01);
    }
    // 0 marks states without processing bars. On success the bars narrow from 50 to 32; with the
    // gap of 6 that leaves 12 of the box for the mark.
    if (c.barsWidth > 0) {
        QQuickItem* bars = harness.find("statusProcessingBars");
        EXPECT_EQ(bars->property("meterWidth").toDouble(), c.barsWidth);
        EXPECT_EQ(bars->property("meterHeight").toDouble(), 16);
        EXPECT_EQ(bars->property("amplitude").toDouble(), c.amplitude);
        EXPECT_EQ(bars->property("count").toInt(), 8);
        EXPECT_EQ(bars->property("bar").toDouble(), 2.5);
        EXPECT_EQ(bars->property("spacing").toDouble(), 2.5);
        // The bars (and the checkmark after them) stay centred in the status box.
        EXPECT_NEAR(harness.geometry("statusBarsRow").center().x(), harness.geometry("capsuleStatusFrame").center().x(),
                    0.5);
    }
    harness.grab(std::string("capsule-") + c.name);
}

// Arming, finalizing, polishing and observing are expected to look alike: bars across the full 50
// at amplitude 0.42. Success calms them to 0.25, recording swaps in the live bars and error the
// note.
INSTANTIATE_TEST_SUITE_P(
    States, CapsuleIndicatorViewTest,
    ::testing::Values(IndicatorCase{"recording", DictationState::recording, "statusLiveBars", 0, 0, false},
                      IndicatorCase{"arming", DictationState::arming, "statusBarsRow", 50, 0.42, false},
                      IndicatorCase{"finalizing", DictationState::finalizingSTT, "statusBarsRow", 50, 0.42, false},
                      IndicatorCase{"polishing", DictationState::polishing, "statusBarsRow", 50, 0.42, false},
                      IndicatorCase{"observing", DictationState::observingCorrections, "statusBarsRow", 50, 0.42,
                                    false},
                      IndicatorCase{"success", DictationState::success, "statusBarsRow", 32, 0.25, true},
                      IndicatorCase{"error", DictationState::error, "statusErrorRow", 0, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CapsuleViewTest, RecordingBarsFollowThisModelInTheStatusBox) {
    model.setState(DictationState::recording);
    ASSERT_TRUE(show("FloatingCapsule.qml", {144, 30}));
    QQuickItem* bars = harness.find("statusLiveBars");
    ASSERT_TRUE(bars);
    // Compared by address: the meter must listen to the model under test, not to one of its own.
    EXPECT_EQ(bars->property("model").value<QObject*>(), &model);
    EXPECT_EQ(bars->property("meterWidth").toDouble(), 50);
    EXPECT_EQ(bars->property("meterHeight").toDouble(), 16);
    // Eight bars of 2.5 with seven gaps of 2.5 take 20 + 17.5 = 37.5, which fits the box's 50.
    EXPECT_EQ(bars->property("count").toInt(), 8);
    EXPECT_EQ(bars->property("bar").toDouble(), 2.5);
    EXPECT_EQ(bars->property("spacing").toDouble(), 2.5);
    // The state changes under the view: the indicator follows at once.
    model.setState(DictationState::inserting);
    // Only settle(), no step of the clock: the swap of indicators must not wait for a transition.
    harness.settle();
    EXPECT_FALSE(harness.shown("statusLiveBars"));
    EXPECT_TRUE(harness.shown("statusBarsRow"));
}

// One edge of the screen. Rotation in Qt Quick is clockwise in degrees, so −90 makes text read
// upwards and 90 downwards.
struct PlacementCase {
    const char* name;
    bool vertical;
    bool flipVertical;
    double angle;
};

class CapsulePlacementViewTest : public CapsuleViewTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(CapsulePlacementViewTest, SidesStandTheCapsuleUprightAndTurnItsItems) {
    const auto& c = GetParam();
    place(c.vertical, c.flipVertical);
    model.setState(DictationState::polishing);
    // At the sides the capsule has the same measures with width and height exchanged.
    const QSize size = c.vertical ? QSize(30, 144) : QSize(144, 30);
    ASSERT_TRUE(show("FloatingCapsule.qml", size));
    EXPECT_EQ(implicitSize(), QSizeF(size));
    QQuickItem* logo = harness.find("capsuleLogo");
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->property("size").toDouble(), 9.2);
    EXPECT_FALSE(logo->property("compact").toBool());
    EXPECT_EQ(logo->property("tint").value<QColor>(), QColor::fromRgbF(1, 1, 1, 0.92));
    // Logo and status carry the angle separately, so both are checked; if one lagged behind, the
    // pair would no longer read in one direction.
    EXPECT_EQ(logo->rotation(), c.angle);
    EXPECT_EQ(harness.find("capsuleStatus")->rotation(), c.angle);

    // Laid flat, as along the bottom edge: the logo's 48 × 17 frame, 10 apart from the status's
    // 50 × 16, the pair centred in the 144 × 30 capsule (to the whole pixel).
    const auto flat = [&](const QRectF& r) { return c.vertical ? QRectF(r.y(), r.x(), r.height(), r.width()) : r; };
    // flat swaps the axes of an upright rectangle: a 17 × 48 frame at y 18 reads as 48 × 17 with
    // its left at 18. One set of expectations then serves all three edges.
    const QRectF logoFrame = flat(harness.geometry("capsuleLogoFrame"));
    const QRectF statusFrame = flat(harness.geometry("capsuleStatusFrame"));
    EXPECT_EQ(logoFrame.size(), QSizeF(48, 17));
    EXPECT_EQ(statusFrame.size(), QSizeF(50, 16));
    EXPECT_EQ(statusFrame.left() - logoFrame.right(), 10);
    // (144 − 48 − 10 − 50) / 2 = 18 free at each end.
    EXPECT_EQ(logoFrame.left(), 18);
    EXPECT_NEAR(logoFrame.center().y(), 15, 0.5);
    EXPECT_EQ(statusFrame.center().y(), logoFrame.center().y());
    // The 50 × 16 box, turned or not, fills its frame.
    EXPECT_TRUE(near(flat(harness.geometry("capsuleStatus")), statusFrame));

    const QRectF shown = flat(harness.geometry("capsuleLogo"));
    if (c.vertical) {
        // Turned about its centre, it stands centred in its upright frame.
        EXPECT_NEAR(shown.center().x(), logoFrame.center().x(), 0.01);
        EXPECT_NEAR(shown.center().y(), logoFrame.center().y(), 0.01);
        EXPECT_NEAR(shown.width(), logo->width(), 0.01);
    } else {
        // Leading in its frame, pulled 2 left and 1.5 down.
        EXPECT_TRUE(near(shown, QRectF(logoFrame.left() - 2, logoFrame.top() + (17 - logo->height()) / 2 + 1.5,
                                       logo->width(), logo->height())));
    }
    harness.grab(std::string("capsule-") + c.name);
}

TEST_P(CapsulePlacementViewTest, SilentWarningIsALongerCapsuleWithItsLabelAlongTheEdge) {
    const auto& c = GetParam();
    place(c.vertical, c.flipVertical);
    // The warning alone brings up the longer form; the dictation state is left at its default.
    model.setSilentWarning(true);
    const QSize size = c.vertical ? QSize(34, 264) : QSize(264, 34);
    ASSERT_TRUE(show("FloatingCapsule.qml", size));
    EXPECT_EQ(implicitSize(), QSizeF(size));
    EXPECT_FALSE(harness.shown("capsuleContent"));
    EXPECT_TRUE(harness.shown("silentWarningButton"));
    // The button covers the capsule from edge to edge, so a click anywhere on it counts.
    EXPECT_EQ(harness.geometry("silentWarningButton"), QRectF(QPointF(0, 0), QSizeF(size)));

    QQuickItem* label = harness.find("silentLabel");
    EXPECT_EQ(harness.text("silentLabel"), "Neslyším vás – zkontrolujte mikrofon.");
    EXPECT_EQ(label->property("lineCount").toInt(), 1);
    EXPECT_EQ(label->rotation(), c.angle);
    const QRectF pill = harness.geometry("silentPill");
    const QRectF shown = harness.geometry("silentLabel");
    if (c.vertical) {
        // A 15 × 230 frame, centred, 12 and more free at top and bottom; the label turned inside it.
        EXPECT_EQ(pill.size(), QSizeF(15, 230));
        // (264 − 230) / 2 = 17 free above and below the frame.
        EXPECT_EQ(pill.top(), 17);
        EXPECT_NEAR(pill.center().x(), 17, 0.5);
        // The rectangle is taken in the window, after the rotation, so a label along a vertical
        // edge is taller than it is wide.
        EXPECT_GT(shown.height(), shown.width());
        EXPECT_LE(shown.height(), 230.01);
    } else {
        // 132 is half of the length 264, and the 17 below is half of the thickness 34.
        EXPECT_NEAR(pill.center().x(), 132, 0.5);
        EXPECT_NEAR(pill.center().y(), 17, 0.5);
        EXPECT_GE(pill.left(), 12);
        EXPECT_GT(shown.width(), shown.height());
    }
    EXPECT_TRUE(pill.contains(shown.center()));
    harness.grab(std::string("capsule-silent-") + c.name);
}

// The note is wider than the 50-pt box: the capsule grows along its edge so that the dot and the
// whole note stand centred in the status frame, clear of the logo and inside the capsule's padding.
TEST_P(CapsulePlacementViewTest, ErrorIsARedDotAndTheWholeNoteOnOneLine) {
    const auto& c = GetParam();
    place(c.vertical, c.flipVertical);
    model.setState(DictationState::error);
    // Starts at the usual size, as the needed one is known only once the note has been laid out.
    ASSERT_TRUE(show("FloatingCapsule.qml", c.vertical ? QSize(30, 144) : QSize(144, 30)));
    const QSizeF grown = implicitSize();
    // Windows have whole-pixel sizes, so the window is rounded up and the root then gets the
    // exact, possibly fractional size. Rounding down could cut off the capsule's end.
    harness.resize(QSize(std::ceil(grown.width()), std::ceil(grown.height())));
    harness.root()->setSize(grown);
    harness.settle();
    const auto flat = [&](const QRectF& r) { return c.vertical ? QRectF(r.y(), r.x(), r.height(), r.width()) : r; };
    // Brings the upright size into the same terms as the rectangles that flat returns.
    const QSizeF flatSize = c.vertical ? grown.transposed() : grown;
    EXPECT_GT(flatSize.width(), 144) << "longer along the edge";
    EXPECT_EQ(flatSize.height(), 30) << "as thick as ever";

    EXPECT_EQ(harness.text("statusErrorText"), "Nepovedlo se");
    QQuickItem* text = harness.find("statusErrorText");
    EXPECT_EQ(text->property("lineCount").toInt(), 1);
    EXPECT_FALSE(text->property("truncated").toBool());
    // A second check besides truncated: the text's natural width has to fit the width it was
    // given.
    EXPECT_LE(text->implicitWidth(), text->width() + 0.01) << "nothing of the note is cut";
    EXPECT_EQ(text->property("color").value<QColor>(), QColor::fromRgbF(1, 1, 1, 0.8));

    const QRectF dot = harness.geometry("statusErrorDot");
    EXPECT_EQ(dot.size(), QSizeF(5, 5));
    const QRectF row = flat(harness.geometry("statusErrorRow"));
    const QRectF note = flat(harness.geometry("statusErrorText"));
    const QRectF frame = flat(harness.geometry("capsuleStatusFrame"));
    // Turned at the sides, the dot may lead from either end: 5 between the two either way.
    const QRectF flatDot = flat(dot);
    // Of the two differences one is the gap and the other is negative. With the dot at 0 to 5 and
    // the note at 10 to 70 they are 5 and −70, so the larger is the gap whichever comes first.
    EXPECT_NEAR(std::max(note.left() - flatDot.right(), flatDot.left() - note.right()), 5, 0.01);
    EXPECT_NEAR(row.center().x(), frame.center().x(), 1);
    // The plain capsule has 10 between logo and status and 18 at its end; asking for 9 here and 17
    // below leaves one pixel for rounding.
    EXPECT_GE(row.left(), flat(harness.geometry("capsuleLogoFrame")).right() + 9);
    EXPECT_GE(flatSize.width() - row.right(), 17) << "the capsule's own padding after it";

    const QImage image = harness.grab(std::string("capsule-error-") + c.name);
    // Sampled from the picture at the dot's centre, so it checks what is drawn rather than a
    // property. The 0.02 allowed is about five of 255 steps.
    const QColor red = colourAt(image, dot.center());
    EXPECT_NEAR(red.redF(), 0.95, 0.02);
    EXPECT_NEAR(red.greenF(), 0.45, 0.02);
    EXPECT_NEAR(red.blueF(), 0.40, 0.02);
}

// The right and left sides differ only in flipVertical, which turns the sign of the angle.
INSTANTIATE_TEST_SUITE_P(Edges, CapsulePlacementViewTest,
                         ::testing::Values(PlacementCase{"bottom", false, false, 0},
                                           PlacementCase{"right", true, false, -90},
                                           PlacementCase{"left", true, true, 90}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CapsuleViewTest, SilentWarningClickOpensTheSettingsOnce) {
    int taps = 0;
    model.onSilentWarningTap = [&] { ++taps; };
    model.setSilentWarning(true);
    ASSERT_TRUE(show("FloatingCapsule.qml", {264, 34}));
    QQuickItem* button = harness.find("silentWarningButton");
    EXPECT_EQ(button->property("helpText").toString(), "Kliknutím otevřete nastavení mikrofonu");
    EXPECT_EQ(harness.accessibleName(button), "Neslyším vás – zkontrolujte mikrofon. Kliknutím otevřete nastavení.");
    // The label lies inside the button and must not keep the click to itself.
    click("silentLabel");
    EXPECT_EQ(taps, 1);

    // At the side, on the turned label.
    place(true, true);
    // The placement changed under the loaded view, so the window has to follow: in one only 34
    // high, the centre of the upright label would lie outside.
    harness.resize({34, 264});
    click("silentLabel");
    EXPECT_EQ(taps, 2);

    // The capsule row in its place takes no click for the warning.
    model.setSilentWarning(false);
    harness.settle();
    // This point was covered by the warning button before, so a button that stayed active while
    // hidden would raise the count.
    click("capsuleContent");
    EXPECT_EQ(taps, 2);
}

TEST_F(CapsuleViewTest, SilentWarningClickWithoutACallbackDoesNothing) {
    model.setSilentWarning(true);
    ASSERT_TRUE(show("FloatingCapsule.qml", {264, 34}));
    click("silentLabel");
    // onSilentWarningTap was never set. The click must pass without a QML warning and leave the
    // button in place.
    EXPECT_TRUE(harness.warnings().isEmpty());
    EXPECT_TRUE(harness.shown("silentWarningButton"));
}

// --- The nudge ----------------------------------------------------------------------------------

struct NudgeCase {
    const char* name;
    NudgeAction action;
    QString hint;  // empty: none
};

class NudgeHostViewTest : public CapsuleViewTest, public ::testing::WithParamInterface<NudgeCase> {};

TEST_P(NudgeHostViewTest, HintMakesTheTextClickableWithItsTooltipAndLabel) {
    const auto& c = GetParam();
    int dictates = 0;
    model.onNudgeDictate = [&] { ++dictates; };
    model.setNudgeText("Tohle jste mohli diktovat.");
    model.setNudgeAction(c.action);
    ASSERT_TRUE(show("NudgeHost.qml", {300, 40}));
    QQuickItem* button = harness.find("nudgeTextButton");
    ASSERT_TRUE(button);
    const bool hasHint = !c.hint.isEmpty();
    EXPECT_EQ(harness.text("nudgeText"), "Tohle jste mohli diktovat.");
    // The hint decides several things at once: whether the button is enabled, what its tooltip
    // says and whether the accessible name has a second sentence.
    EXPECT_EQ(button->isEnabled(), hasHint);
    EXPECT_EQ(button->property("helpText").toString(), c.hint);
    EXPECT_EQ(harness.accessibleName(button),
              hasHint ? "Tohle jste mohli diktovat. " + c.hint : QString("Tohle jste mohli diktovat."));
    click("nudgeText");
    // Despite its name the callback is expected for each action that has a hint, settings and
    // account included; only none leaves it untouched.
    EXPECT_EQ(dictates, hasHint ? 1 : 0);
    harness.grab(std::string("nudge-") + c.name);
}

// The last case has no hint, which leaves plain text in a disabled button.
INSTANTIATE_TEST_SUITE_P(Actions, NudgeHostViewTest,
                         ::testing::Values(NudgeCase{"dictate", NudgeAction::dictate, "Kliknutím začnete diktovat."},
                                           NudgeCase{"settings", NudgeAction::openSettings,
                                                     "Kliknutím otevřete nastavení."},
                                           NudgeCase{"account", NudgeAction::openAccount,
                                                     "Kliknutím otevřete účet."},
                                           NudgeCase{"none", NudgeAction::none, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CapsuleViewTest, NudgeSurfaceIsTwelveRoundAndItsWidthFollowsNarrow) {
    model.setNudgeText("Krátce");
    ASSERT_TRUE(show("NudgeHost.qml", {300, 40}));
    QQuickItem* surface = harness.find("nudgeSurface");
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->property("radius").toDouble(), 12);
    EXPECT_EQ(surface->property("model").value<QObject*>(), &model);
    // Run after each change of width: the content and the size reported by the root have to move
    // together.
    const auto check = [&](double width) {
        EXPECT_EQ(harness.root()->implicitWidth(), width);
        EXPECT_EQ(harness.geometry("nudgeContent").width(), width);
        // Text and close 8 apart, the pair centred; the close button 20 square.
        const QRectF text = harness.geometry("nudgeTextButton");
        const QRectF close = harness.geometry("nudgeCloseButton");
        const QRectF content = harness.geometry("nudgeContent");
        EXPECT_EQ(close.size(), QSizeF(20, 20));
        EXPECT_NEAR(close.left() - text.right(), 8, 0.01);
        // Allows half a pixel, as centring an odd remainder on whole pixels can be off by that
        // much.
        EXPECT_NEAR((text.left() + close.right()) / 2, content.center().x(), 0.51);
        EXPECT_NEAR(close.center().y(), content.center().y(), 0.51);
        // 8 above and below the taller of the two; the host reports the surface's size.
        EXPECT_NEAR(content.height(), 20 + 16, 0.01);
        EXPECT_EQ(harness.root()->implicitHeight(), content.height());
    };
    check(300);
    model.setNudgeNarrow(true);
    harness.settle();
    check(260);
    harness.grab("nudge-narrow");
    // Back again, to show that the width follows the flag in both directions and not just on the
    // first change.
    model.setNudgeNarrow(false);
    harness.settle();
    check(300);
}

TEST_F(CapsuleViewTest, NudgeLongTextWrapsLeadingBesideTheCloseButton) {
    model.setNudgeText("Tohle jste mohli diktovat a ušetřit čas, protože psaní na klávesnici trvá déle než mluvení.");
    model.setNudgeNarrow(true);
    ASSERT_TRUE(show("NudgeHost.qml", {260, 80}));
    QQuickItem* text = harness.find("nudgeText");
    EXPECT_GT(text->property("lineCount").toInt(), 1);
    // 260 − 2 × 12 of padding − 20 for the button − 8 between them = 208.
    EXPECT_EQ(text->width(), 208);
    EXPECT_EQ(text->property("horizontalAlignment").toInt(), int(Qt::AlignLeft));
    const QRectF content = harness.geometry("nudgeContent");
    EXPECT_NEAR(harness.geometry("nudgeText").left() - content.left(), 12, 0.01);
    // Wrapped over several lines, the text is the taller of the two, so here it sets the height.
    EXPECT_NEAR(content.height(), text->height() + 16, 0.01);
    harness.grab("nudge-long");
}

TEST_F(CapsuleViewTest, NudgeCloseDismissesAndNeverRunsTheAction) {
    int dictates = 0;
    int dismisses = 0;
    model.onNudgeDictate = [&] { ++dictates; };
    model.onNudgeDismiss = [&] { ++dismisses; };
    // With an action set, the text beside the close button is clickable, so a click that also
    // reached it would show in dictates.
    model.setNudgeAction(NudgeAction::dictate);
    ASSERT_TRUE(show("NudgeHost.qml", {300, 40}));
    QQuickItem* close = harness.find("nudgeCloseButton");
    EXPECT_EQ(close->property("helpText").toString(), "Zavřít");
    EXPECT_EQ(harness.accessibleName(close), "Zavřít připomenutí");
    QQuickItem* symbol = harness.find("nudgeCloseSymbol");
    EXPECT_EQ(symbol->property("name").toString(), "xmark");
    EXPECT_EQ(symbol->property("pointSize").toDouble(), 9);
    EXPECT_EQ(symbol->property("weight").toInt(), int(QFont::DemiBold));
    click("nudgeCloseButton");
    EXPECT_EQ(dismisses, 1);
    EXPECT_EQ(dictates, 0);
}

TEST_F(CapsuleViewTest, NudgeGrowsInOnCreationAndShrinksOutWhenLeaving) {
    ASSERT_TRUE(load("NudgeHost.qml", {300, 40}));
    QQuickItem* host = harness.root();
    // The clock has not moved since load(), so the host is still at its start values, small and
    // transparent.
    EXPECT_DOUBLE_EQ(host->scale(), 0.94);
    EXPECT_DOUBLE_EQ(host->opacity(), 0);
    // Part of the way in: scale and opacity have both left the start, and the scale has not
    // arrived yet.
    clock.step(125);
    EXPECT_GT(host->scale(), 0.94);
    EXPECT_LT(host->scale(), 1);
    EXPECT_GT(host->opacity(), 0);
    // 325 in all, past the end of the entrance, so both values must be exactly 1.
    clock.step(200);
    EXPECT_DOUBLE_EQ(host->scale(), 1);
    EXPECT_DOUBLE_EQ(host->opacity(), 1);
    harness.grab("nudge-shown");

    // The host is known here only as a QQuickItem, so its signal is looked up by name with the
    // string form.
    QSignalSpy removed(host, SIGNAL(removalFinished()));
    host->setProperty("leaving", true);
    harness.settle();
    clock.step(125);
    EXPECT_LT(host->opacity(), 1);
    // Not reported yet: an owner that removed the host on this signal now would cut the transition
    // short.
    EXPECT_EQ(removed.count(), 0);
    clock.step(200);
    EXPECT_DOUBLE_EQ(host->scale(), 0.94);
    EXPECT_DOUBLE_EQ(host->opacity(), 0);
    // Reported once, with the host back at the values it started from.
    EXPECT_EQ(removed.count(), 1);
}

TEST_F(CapsuleViewTest, NudgeShownAgainGrowsInAgain) {
    ASSERT_TRUE(show("NudgeHost.qml", {300, 40}));
    QQuickItem* host = harness.root();
    host->setVisible(false);
    harness.settle();
    EXPECT_DOUBLE_EQ(host->opacity(), 1) << "hiding plays nothing";
    host->setVisible(true);
    harness.settle();
    // Showing puts the host back to its start values and plays the entrance from there, although
    // it was fully opaque when hidden.
    EXPECT_DOUBLE_EQ(host->scale(), 0.94);
    EXPECT_DOUBLE_EQ(host->opacity(), 0);
    clock.step(300);
    EXPECT_DOUBLE_EQ(host->scale(), 1);
    EXPECT_DOUBLE_EQ(host->opacity(), 1);
}

TEST_F(CapsuleViewTest, NudgeMeasuringInstanceNeitherGrowsInNorWaitsToLeave) {
    ASSERT_TRUE(load("NudgeHost.qml", {300, 40}, {{"measuring", true}}));
    QQuickItem* host = harness.root();
    // Holds without any step of the clock: this instance has its full scale from the start, so it
    // can be measured at once.
    EXPECT_EQ(host->scale(), 1);
    EXPECT_EQ(host->opacity(), 1);
    QSignalSpy removed(host, SIGNAL(removalFinished()));
    host->setProperty("leaving", true);
    // No settle() and no step in between: with no transition to wait for, the signal comes while
    // the property is being set.
    EXPECT_EQ(removed.count(), 1);
}

}  // namespace
}  // namespace velmar
