/*
 * Renders the idle line, its hover buttons and the keep-awake menu offscreen and compares them
 * with the state given to the model. A test sets the model, loads a QML component into the
 * harness, turns the event loop so that animations begin, steps the animation clock by hand, then
 * reads items by objectName or pixels from a grab. Input goes the other way: synthetic events pass
 * through the QML to the model, whose callbacks feed the fixture's counters and lists. The fixture
 * lives for one test, so loops over cases put back the state an earlier round changed.
 */
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "app/overlay/model/overlay_model.h"
#include "app/overlay/qt/overlay_qml.h"
#include "app/support/testing/manual_animation_driver.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/design/design_qml_types.h"

namespace velmar {
namespace {

using testing::QmlViewHarness;
using Duration = KeepAwakePolicy::Duration;

// Counts the pointing hands the buttons push and pop.
class CountingCursors : public CursorStack {
public:
    void pushPointingHand() override { ++pushes; }
    void pop() override { ++pops; }
    // Kept apart from the pops, so that a test can see both that a hand was shown at all and that
    // none was left behind.
    int pushes = 0;
    int pops = 0;
};

// The grey backdrop under white at `opacity`.
int overBackdrop(double opacity) {
    // Plain alpha blending of one channel, rounded as a pixel would be. Over a backdrop of 100,
    // for example, white at 0.18 gives 100 + 155 × 0.18 = 127.9, so 128.
    return int(std::lround(QmlViewHarness::backdrop.red() + (255 - QmlViewHarness::backdrop.red()) * opacity));
}

// Writes a grab of a window that is not the harness's own, as harness.grab does for its view.
void writeToGallery(QQuickWindow* window, const std::string& name) {
    const QImage image = window->grabWindow();
    // An unset variable and an empty one both mean that no picture is written.
    if (const char* folder = std::getenv("VELMAR_GALLERY_DIR"); folder && *folder) {
        QDir().mkpath(folder);
        image.save(QString::fromUtf8(folder) + "/" + QString::fromStdString(name) + ".png");
    }
}

// The item of that objectName among the visual descendants of `item`.
QQuickItem* findBelow(QQuickItem* item, const QString& name) {
    // The search goes depth first, starts with the item itself and returns the first match, or
    // null. It follows childItems, not QObject children, because an item's visual parent need not
    // be its QObject parent.
    if (!item) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findBelow(child, name)) return found;
    return nullptr;
}

class IdleLineViewTest : public ::testing::Test {
protected:
    IdleLineViewTest() {
        OverlayStyle style;
        style.notch = false;
        model.setStyle(style);
        // Hover reports are recorded in every test. The click callbacks are left to callbacks(),
        // because some tests need them unset.
        model.onQuickHover = [this](std::optional<int> index) { quickHovers.push_back(index); };
    }

    void callbacks() {
        model.onTimerClick = [this] { ++timerClicks; };
        model.onMirrorClick = [this] { ++mirrorClicks; };
        model.onAwakeClick = [this] { ++awakeClicks; };
        model.onAwakePick = [this](Duration d) { picks.push_back(d); };
    }

    // The whole overlay, floating, in a panel of the idle indicator's size plus its margin.
    QQuickItem* showOverlay() {
        // The idle zone is 100 × 40 with a margin of 14 on each side: 100 + 28 = 128 and 40 + 28 =
        // 68. The vertical layout swaps the two.
        const QSize size = model.vertical() ? QSize(68, 128) : QSize(128, 68);
        QQuickItem* view = harness.load(overlay::overlayViewUrl(), {{"model", QVariant::fromValue<QObject*>(&model)}}, size);
        // Runs the entrance out, so that a test starts from a view at rest. A test of the entrance
        // itself has to load the view without this helper.
        animations.step(1000);
        return view;
    }
    QQuickItem* loadFace(const QVariantMap& properties) {
        QVariantMap all = properties;
        all.insert("model", QVariant::fromValue<QObject*>(&model));
        QQuickItem* face = harness.load(overlay::overlayComponentUrl("HoverButtonFace.qml"), all, {28, 28});
        // The view takes the face's own size, 20 × 20 in the notch for example, so that grabbed
        // pixels and item geometry count from the face's corner. A failed load is passed on as
        // null for the caller to assert.
        if (face) harness.resize(QSize(int(face->implicitWidth()), int(face->implicitHeight())));
        harness.settle();
        return face;
    }
    double number(const char* name, const char* property) {
        QQuickItem* item = harness.find(name);
        // The -1 of a missing item fails the equality checks. Checks against an upper bound need a
        // lower bound beside them, or -1 would pass.
        return item ? item->property(property).toDouble() : -1;
    }
    // Where the button's centre is in the panel.
    QPoint centreOf(const char* name) { return harness.geometry(name).center().toPoint(); }
    // Animations a change started begin on the next turn of the event loop.
    void settle(int milliseconds = 600) {
        harness.settle();
        // The default of 600 ms outlasts the 0.24-s ease of the buttons and the half-second move
        // of the ring. The dot's spring needs more, so its test passes 1500.
        animations.step(milliseconds);
        harness.settle();
    }
    QQuickWindow* menuWindow() {
        QQuickItem* menu = harness.find("keepAwakeMenu");
        // Null both when the menu item is not found and when it has no window yet, which is its
        // state before the first opening.
        return menu ? qobject_cast<QQuickWindow*>(menu->property("window").value<QObject*>()) : nullptr;
    }

    // The order of the members matters: the application has to exist before any GUI object, the
    // cursors before the model that is given their address, and the harness, with the loaded view,
    // goes before the model that the view uses.
    testing::OffscreenGuiApplication app;
    testing::ManualAnimationDriver animations;
    CountingCursors cursors;
    OverlayModel model{&cursors};
    QmlViewHarness harness;
    std::vector<std::optional<int>> quickHovers;
    int timerClicks = 0;
    int mirrorClicks = 0;
    int awakeClicks = 0;
    std::vector<Duration> picks;
};

// One set of arguments for the face and the look they must give. The name also ends up in the
// test's name and in that of the grabbed picture.
struct FaceCase {
    const char* name;
    bool notch;
    QVariant progress;  // invalid: none
    bool backdrop;
    bool active;
    bool hovered;
    // From here on the fields are expected results; those above are inputs.
    double side;
    bool backdropShown;
    double highlight;
};

// The fixture already derives from Test, so the parameter comes through WithParamInterface;
// TestWithParam would bring in a second Test base.
class HoverButtonFaceViewTest : public IdleLineViewTest, public ::testing::WithParamInterface<FaceCase> {};

TEST_P(HoverButtonFaceViewTest, SizeDiscLightAndRingFollowTheArguments) {
    const FaceCase& c = GetParam();
    model.setNotch(c.notch);
    QVariantMap properties{{"symbol", "timer"}, {"backdrop", c.backdrop}, {"active", c.active}, {"hovered", c.hovered}};
    // Left out rather than passed as an invalid value, so that the component's own default is what
    // gets tested.
    if (c.progress.isValid()) properties.insert("progress", c.progress);
    QQuickItem* face = loadFace(properties);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->implicitWidth(), c.side);
    EXPECT_EQ(face->implicitHeight(), c.side);
    EXPECT_EQ(harness.shown("faceBackdrop"), c.backdropShown);
    EXPECT_NEAR(number("faceHighlight", "opacity"), c.highlight, 1e-9);
    EXPECT_EQ(harness.shown("faceRing"), c.progress.isValid());
    EXPECT_EQ(number("faceGlyph", "pointSize"), c.notch ? 9.5 : 12);
    EXPECT_EQ(harness.geometry("faceGlyph").center(), QPointF(c.side / 2, c.side / 2));
    // The ring's line is centred 1.5 inside the face's edge: RingArc's frame stands out by half
    // of the 2-pt line.
    if (c.progress.isValid()) {
        // A line centred 1.5 inside, less half its width of 2, starts at 0.5. On the 28-pt face
        // the frame is 27 × 27.
        EXPECT_EQ(harness.geometry("faceRing"), QRectF(0.5, 0.5, c.side - 1, c.side - 1));
    }

    const QImage image = harness.grab(std::string("overlay-hover-face-") + c.name);
    // Inside the circle, clear of the glyph and the ring.
    const QColor inside = image.pixelColor(int(c.side / 4), int(c.side / 2));
    // The sample lies a quarter of the way in at half the height: (7, 14) on the 28-pt face, (5,
    // 10) on the 20-pt one.
    if (c.backdropShown) {
        // Black at 72 % over the glass: far darker than the backdrop.
        EXPECT_LT(inside.red(), 60);
    } else {
        EXPECT_NEAR(inside.red(), overBackdrop(c.highlight), 2);
        // Equal channels show that the light is white and adds no tint.
        EXPECT_EQ(inside.red(), inside.blue());
    }
    // Outside the circle, in a corner, nothing is drawn.
    EXPECT_EQ(image.pixelColor(0, 0), QmlViewHarness::backdrop);
}

// An active face has 0.32 whether hovered or not, and hovering alone gives 0.18. At rest a
// floating face has no light, but one in the notch keeps 0.10. The last argument turns the case
// names into test names, so they must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Faces, HoverButtonFaceViewTest,
    ::testing::Values(
        FaceCase{"rest", false, {}, false, false, false, 28, false, 0},
        FaceCase{"hovered", false, {}, false, false, true, 28, false, 0.18},
        FaceCase{"active", false, {}, false, true, false, 28, false, 0.32},
        FaceCase{"activeHovered", false, {}, false, true, true, 28, false, 0.32},
        FaceCase{"timerDisc", false, 0.5, true, false, false, 28, true, 0},
        FaceCase{"notchRest", true, {}, false, false, false, 20, false, 0.10},
        FaceCase{"notchHovered", true, {}, false, false, true, 20, false, 0.18},
        FaceCase{"notchActive", true, {}, false, true, false, 20, false, 0.32},
        // The disc is floating only.
        FaceCase{"notchTimerNoDisc", true, 0.5, true, false, false, 20, false, 0.10}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IdleLineViewTest, RingShowsAStubAtNoonAndTheFullCircleAtOne) {
    // Pixels on the ring's line (radius 12.5 about the 28-pt face's centre), clockwise from noon.
    const QPoint noon(14, 1), three(26, 14), half3(23, 23), seven(5, 22), ten(5, 5);
    // A progress of 0 still draws 7.2 degrees, 2 % of the circle, which is enough to light the
    // pixel at noon.
    const struct {
        const char* name;
        double progress;
        double degrees;
        std::vector<QPoint> lit;
        std::vector<QPoint> dark;
    } cases[] = {
        {"zero", 0, 7.2, {noon}, {three, half3, seven, ten}},
        {"half", 0.5, 180, {noon, three, half3}, {seven, ten}},
        {"full", 1, 360, {noon, three, half3, seven, ten}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(loadFace({{"symbol", "timer"}, {"progress", c.progress}}));
        EXPECT_NEAR(number("faceRingArc", "degrees"), c.degrees, 1e-9);
        const QImage image = harness.grab(std::string("overlay-hover-face-ring-") + c.name);
        // The track is white at 16 %. A lit pixel must stand well above it, by 60, while an unlit
        // one may differ by 12, which leaves room for smoothed edges.
        const int track = overBackdrop(0.16);
        for (const QPoint p : c.lit) EXPECT_GT(image.pixelColor(p).red(), track + 60) << p.x() << "," << p.y();
        // Off the arc only the faint track shows.
        for (const QPoint p : c.dark) EXPECT_NEAR(image.pixelColor(p).red(), track, 12) << p.x() << "," << p.y();
    }
}

TEST_F(IdleLineViewTest, RingProgressMovesLinearlyOverHalfASecond) {
    QQuickItem* face = loadFace({{"symbol", "timer"}, {"progress", 0.5}});
    ASSERT_TRUE(face);
    face->setProperty("progress", 0.25);
    harness.settle();
    animations.step(256);
    // From 180 to 90 degrees in 500 ms: after 256 ms, 0.512 of the way is done, which gives about
    // 133.9. The tolerance of 3 degrees is worth some 17 ms of movement.
    EXPECT_NEAR(number("faceRingArc", "degrees"), 180 - 90 * 0.512, 3);
    // 256 + 300 ms is past the half-second, so the arc must now stand exactly at its end.
    animations.step(300);
    EXPECT_NEAR(number("faceRingArc", "degrees"), 90, 1e-9);
    // No progress: the ring and its track go.
    face->setProperty("progress", QVariant());
    harness.settle();
    EXPECT_FALSE(harness.shown("faceRing"));
}

TEST_F(IdleLineViewTest, EverySymbolOfTheButtonsIsDrawn) {
    for (const char* name : {"timer", "video", "video.fill", "cup.and.saucer", "cup.and.saucer.fill"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(harness.load(design::designComponentUrl("DesignSymbol.qml"),
                                 {{"name", name}, {"pointSize", 48}, {"color", QColor(Qt::white)}}, {48, 48}));
        EXPECT_TRUE(harness.find("symbolImage")->property("ready").toBool());
        const QImage image = harness.grab(std::string("overlay-symbol-") + name);
        int white = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) white += image.pixelColor(x, y) == QColor(Qt::white);
        // Only fully white pixels count, not smoothed edges, out of 48 × 48 = 2304. A symbol that
        // fails to draw would leave none.
        EXPECT_GT(white, 150);
    }
}

TEST_F(IdleLineViewTest, FilledSymbolsFillWhatTheOutlinesLeaveOpen) {
    const struct {
        const char* outline;
        const char* filled;
        QPoint inside;  // inside the body, at 48 × 48
    } cases[] = {{"video", "video.fill", {18, 24}}, {"cup.and.saucer", "cup.and.saucer.fill", {20, 16}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filled);
        ASSERT_TRUE(harness.load(design::designComponentUrl("DesignSymbol.qml"),
                                 {{"name", c.outline}, {"pointSize", 48}, {"color", QColor(Qt::white)}}, {48, 48}));
        // The same pixel is read from both symbols: the outline must leave the backdrop visible
        // there and the filled one must cover it with white.
        EXPECT_EQ(harness.grab(std::string("overlay-symbol-") + c.outline).pixelColor(c.inside), QmlViewHarness::backdrop);
        ASSERT_TRUE(harness.load(design::designComponentUrl("DesignSymbol.qml"),
                                 {{"name", c.filled}, {"pointSize", 48}, {"color", QColor(Qt::white)}}, {48, 48}));
        EXPECT_EQ(harness.grab(std::string("overlay-symbol-") + c.filled).pixelColor(c.inside), QColor(Qt::white));
    }
}

TEST_F(IdleLineViewTest, AtRestOnlyTheLineShowsAndTheButtonsTakeNoClicks) {
    callbacks();
    ASSERT_TRUE(showOverlay());
    EXPECT_TRUE(harness.shown("idleLine"));
    EXPECT_EQ(number("idleLine", "opacity"), 1);
    EXPECT_FALSE(harness.shown("idleButtonsLayer"));
    // Being invisible is not enough: in Qt Quick an item at opacity 0 still receives clicks, so
    // the layer has to be disabled as well.
    EXPECT_FALSE(harness.find("idleButtonsLayer")->isEnabled());
    EXPECT_FALSE(harness.shown("awakeDot"));
    const QImage image = harness.grab("overlay-idle-line-rest");
    // Where the mirror button would be, only the backdrop (the line is 6 high in the middle).
    // (the line's faint shadow may reach there; a button's dark capsule would be far darker)
    EXPECT_NEAR(image.pixelColor(centreOf("idleMirrorButton") + QPoint(0, -10)).red(), QmlViewHarness::backdrop.red(), 3);
    // Hidden buttons keep their geometry, so the clicks land exactly where the buttons would be.
    for (const char* name : {"idleTimerButton", "idleMirrorButton", "idleAwakeButton"})
        QTest::mouseClick(harness.window(), Qt::LeftButton, {}, centreOf(name));
    harness.settle();
    EXPECT_EQ(timerClicks + mirrorClicks + awakeClicks, 0);
    EXPECT_FALSE(model.hoverDictate() || model.hoverInsert() || model.hoverAwake());
}

TEST_F(IdleLineViewTest, HoveringTheZoneBringsOutTheButtonsInPlace) {
    // Along the zone: 6 of padding, the timer's 28, a gap of 4, the pair's 28 + 28 and 6 of
    // padding make 100. That puts the buttons at 6, 38 and 66; the vertical case has the same
    // numbers on the other axis.
    const struct {
        bool vertical;
        QSizeF zone;
        QPointF origins[3];
    } cases[] = {
        {false, {100, 40}, {{6, 6}, {38, 6}, {66, 6}}},
        {true, {40, 100}, {{6, 6}, {6, 38}, {6, 66}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vertical);
        model.setVertical(c.vertical);
        // The model carries over from the previous round, so the hover is taken back before
        // loading; otherwise the second round would start with its buttons already out.
        model.setIdleHovered(false);
        ASSERT_TRUE(showOverlay());
        model.setIdleHovered(true);
        harness.settle();
        // Halfway through the 0.24-s ease, both layers are part-way.
        animations.step(120);
        // The bounds are wide on purpose: they show that the layer is in motion without tying the
        // test to one easing curve.
        EXPECT_GT(number("idleButtonsLayer", "opacity"), 0.1);
        EXPECT_LT(number("idleButtonsLayer", "opacity"), 0.9);
        EXPECT_GT(number("idleButtonsLayer", "scale"), 0.75);
        EXPECT_LT(number("idleButtonsLayer", "scale"), 1);
        settle();
        EXPECT_EQ(number("idleButtonsLayer", "opacity"), 1);
        EXPECT_EQ(number("idleButtonsLayer", "scale"), 1);
        EXPECT_FALSE(harness.shown("idleLine"));
        EXPECT_TRUE(harness.find("idleButtonsLayer")->isEnabled());
        const QRectF zone = harness.geometry("idleButtons");
        EXPECT_EQ(zone.size(), c.zone);
        EXPECT_EQ(zone.topLeft(), QPointF(14, 14));
        const char* names[] = {"idleTimerButton", "idleMirrorButton", "idleAwakeButton"};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(harness.geometry(names[i]), QRectF(zone.topLeft() + c.origins[i], QSizeF(28, 28))) << names[i];
        }
        // The pair shares one capsule; the timer has its own disc.
        EXPECT_EQ(harness.geometry("idlePairBackdrop").size(), c.vertical ? QSizeF(28, 56) : QSizeF(56, 28));
        // Each of the three faces has an item named faceBackdrop, so the search starts from the
        // face in question and not from the whole view.
        EXPECT_TRUE(harness.shown("idleTimerButtonFace") && harness.find("idleTimerButtonFace")->findChild<QQuickItem*>("faceBackdrop")->isVisible());
        EXPECT_FALSE(harness.find("idleMirrorButtonFace")->findChild<QQuickItem*>("faceBackdrop")->isVisible());
        EXPECT_FALSE(harness.find("idleAwakeButtonFace")->findChild<QQuickItem*>("faceBackdrop")->isVisible());
        const QImage image = harness.grab(c.vertical ? "overlay-idle-buttons-vertical" : "overlay-idle-buttons");
        // Between two buttons of the pair the capsule is dark; in the 4-pt gap before it, the backdrop.
        const QPointF gap = c.vertical ? QPointF(zone.x() + 20, zone.y() + 36) : QPointF(zone.x() + 36, zone.y() + 20);
        // 36 is the middle of the gap between the timer's end at 6 + 28 = 34 and the pair's start
        // at 38.
        EXPECT_EQ(image.pixelColor(gap.toPoint()), QmlViewHarness::backdrop);
        // 66 is where the mirror button ends, at 38 + 28, and the keep-awake button begins.
        const QPointF seam = c.vertical ? QPointF(zone.x() + 20, zone.y() + 66) : QPointF(zone.x() + 66, zone.y() + 20);
        EXPECT_LT(image.pixelColor(seam.toPoint()).red(), 60);
    }
}

TEST_F(IdleLineViewTest, ButtonsThatArriveWithTheIndicatorGrowFromNearlyWholeAndFadeIn) {
    model.setIdleHovered(true);
    // Loaded directly, because showOverlay() would step a whole second and the entrance would be
    // over. The hover is set before the load, so the buttons arrive together with the view.
    QQuickItem* view = harness.load(overlay::overlayViewUrl(), {{"model", QVariant::fromValue<QObject*>(&model)}}, {128, 68});
    ASSERT_TRUE(view);
    animations.step(120);
    EXPECT_GT(number("idleButtonsLayer", "opacity"), 0.1);
    EXPECT_LT(number("idleButtonsLayer", "opacity"), 0.9);
    // Halfway through, the scale is already above 0.96, a tighter bound than the 0.75 used when
    // hovering brings the buttons out.
    EXPECT_GT(number("idleButtonsLayer", "scale"), 0.96);
    EXPECT_LT(number("idleButtonsLayer", "scale"), 1);
    settle();
    EXPECT_EQ(number("idleButtonsLayer", "opacity"), 1);
    EXPECT_EQ(number("idleButtonsLayer", "scale"), 1);
}

TEST_F(IdleLineViewTest, CompanionsInUseKeepTheButtonsOutWithoutHovering) {
    const struct {
        const char* name;
        void (OverlayModel::*set)(bool);
        // Only a running timer shows its ring. The progress is 0.3 in every round, so a progress
        // by itself must not bring the ring out.
        bool ring;
    } cases[] = {
        {"timerRunning", &OverlayModel::setTimerRunning, true},
        {"timerOpen", &OverlayModel::setTimerOpen, false},
        {"timerRinging", &OverlayModel::setTimerRinging, false},
        {"mirrorOpen", &OverlayModel::setMirrorOpen, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All four are cleared first, so that only the setter under test can be what brings the
        // buttons out.
        model.setTimerRunning(false);
        model.setTimerOpen(false);
        model.setTimerRinging(false);
        model.setMirrorOpen(false);
        model.setAwakeActive(true);
        model.setTimerProgress(0.3);
        ASSERT_TRUE(showOverlay());
        // Keep-awake is on but does not count as a companion here: the line stays, with its dot,
        // until one of the four is set.
        EXPECT_TRUE(harness.shown("awakeDot"));
        (model.*c.set)(true);
        settle();
        EXPECT_TRUE(harness.shown("idleButtonsLayer"));
        EXPECT_FALSE(harness.shown("idleLine")) << "the line and its dot go";
        QQuickItem* timerFace = harness.find("idleTimerButtonFace");
        EXPECT_EQ(timerFace->findChild<QQuickItem*>("faceRing")->isVisible(), c.ring);
        harness.grab(std::string("overlay-idle-buttons-") + c.name);
    }
}

TEST_F(IdleLineViewTest, FacesAndNamesFollowTheFeatures) {
    model.setIdleHovered(true);
    ASSERT_TRUE(showOverlay());
    // The glyph is looked up below the given face, since all three faces use the same inner names.
    const auto symbol = [&](const char* face) {
        return harness.find(face)->findChild<QQuickItem*>("faceGlyph")->property("name").toString();
    };
    const auto name = [&](const char* button) { return QmlViewHarness::accessibleName(harness.find(button)); };
    EXPECT_EQ(symbol("idleMirrorButtonFace"), "video");
    EXPECT_EQ(name("idleMirrorButton"), "Zrcátko, náhled kamery");
    EXPECT_EQ(symbol("idleAwakeButtonFace"), "cup.and.saucer");
    EXPECT_EQ(name("idleAwakeButton"), "Nespi, počítač nepůjde spát");
    EXPECT_EQ(symbol("idleTimerButtonFace"), "timer");
    EXPECT_EQ(name("idleTimerButton"), "Časovač");

    model.setMirrorOpen(true);
    model.setAwakeActive(true);
    model.setTimerRunning(true);
    model.setTimerProgress(0.6);
    // The wait is longer than the ring's half-second move, so the arc has reached 0.6 × 360 = 216
    // degrees when it is read.
    settle();
    EXPECT_EQ(symbol("idleMirrorButtonFace"), "video.fill");
    EXPECT_EQ(name("idleMirrorButton"), "Zavřít zrcátko");
    EXPECT_EQ(symbol("idleAwakeButtonFace"), "cup.and.saucer.fill");
    EXPECT_EQ(name("idleAwakeButton"), "Nespi je zapnuté, kliknutím ho vypnete");
    EXPECT_EQ(name("idleTimerButton"), "Časovač běží");
    EXPECT_NEAR(harness.find("idleTimerButtonFace")->findChild<QQuickItem*>("faceRingArc")->property("degrees").toDouble(),
                216, 1e-9);
    for (const char* face : {"idleMirrorButtonFace", "idleAwakeButtonFace"})
        EXPECT_NEAR(harness.find(face)->findChild<QQuickItem*>("faceHighlight")->opacity(), 0.32, 1e-9) << face;
    harness.grab("overlay-idle-buttons-active");
}

TEST_F(IdleLineViewTest, ClicksCallTheirCallbacksAndNothingWhenUnset) {
    model.setIdleHovered(true);
    ASSERT_TRUE(showOverlay());
    // Unset: nothing happens (and no warning).
    for (const char* name : {"idleTimerButton", "idleMirrorButton", "idleAwakeButton"})
        QTest::mouseClick(harness.window(), Qt::LeftButton, {}, centreOf(name));
    harness.settle();
    callbacks();
    // The counts are running totals after each click, so a click that also set off another
    // button's callback would show up in its row.
    const struct {
        const char* name;
        int timer, mirror, awake;
    } cases[] = {{"idleTimerButton", 1, 0, 0}, {"idleMirrorButton", 1, 1, 0}, {"idleAwakeButton", 1, 1, 1}};
    for (const auto& c : cases) {
        QTest::mouseClick(harness.window(), Qt::LeftButton, {}, centreOf(c.name));
        harness.settle();
        EXPECT_EQ(timerClicks, c.timer) << c.name;
        EXPECT_EQ(mirrorClicks, c.mirror) << c.name;
        EXPECT_EQ(awakeClicks, c.awake) << c.name;
    }
    // The circle's corner is not the button.
    const QRectF timer = harness.geometry("idleTimerButton");
    // One point in from the corner is 13 from the centre on both axes, a distance of about 18.4
    // and so beyond the radius of 14.
    QTest::mouseClick(harness.window(), Qt::LeftButton, {}, (timer.topLeft() + QPointF(1, 1)).toPoint());
    harness.settle();
    EXPECT_EQ(timerClicks, 1);
}

TEST_F(IdleLineViewTest, HoverReportsEachButtonAndLightsItsFace) {
    model.setIdleHovered(true);
    ASSERT_TRUE(showOverlay());
    // The flags' names do not match the buttons' names: the timer sets hoverDictate with index 0
    // and the mirror sets hoverInsert with index 1.
    const struct {
        const char* button;
        int index;
        bool (OverlayModel::*flag)() const;
    } cases[] = {
        {"idleTimerButton", 0, &OverlayModel::hoverDictate},
        {"idleMirrorButton", 1, &OverlayModel::hoverInsert},
        {"idleAwakeButton", 2, &OverlayModel::hoverAwake},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // Emptied in each round, so that the last report read below must come from this move.
        quickHovers.clear();
        QTest::mouseMove(harness.window(), centreOf(c.button));
        settle(300);
        EXPECT_TRUE((model.*c.flag)());
        ASSERT_FALSE(quickHovers.empty());
        // Only the last report counts; what is sent on the way from one button to the next does
        // not matter.
        EXPECT_EQ(quickHovers.back(), std::optional<int>(c.index));
        const std::string face = std::string(c.button) + "Face";
        EXPECT_NEAR(harness.find(QString::fromStdString(face))->findChild<QQuickItem*>("faceHighlight")->opacity(), 0.18,
                    1e-9);
        harness.grab(std::string("overlay-idle-hover-") + c.button);
    }
    // Off the buttons, in the zone's corner: no button is hovered.
    QTest::mouseMove(harness.window(), QPoint(15, 15));
    settle(300);
    // The zone starts at 14 and its first button at 14 + 6 = 20, so (15, 15) is in the zone but on
    // no button.
    EXPECT_FALSE(model.hoverDictate() || model.hoverInsert() || model.hoverAwake());
    EXPECT_EQ(quickHovers.back(), std::nullopt);
    // Each hand pushed on entering has been popped on leaving; the check below rules out that both
    // counts are zero.
    EXPECT_EQ(cursors.pushes, cursors.pops);
    EXPECT_GE(cursors.pushes, 1);
}

TEST_F(IdleLineViewTest, TheLightEasesWithHoverAndFollowsTheFeatureAtOnce) {
    model.setIdleHovered(true);
    ASSERT_TRUE(showOverlay());
    const auto light = [&] {
        return harness.find("idleMirrorButtonFace")->findChild<QQuickItem*>("faceHighlight")->opacity();
    };
    QTest::mouseMove(harness.window(), centreOf("idleMirrorButton"));
    harness.settle();
    animations.step(110);
    // Half of the 0.22-s ease in and out.
    EXPECT_NEAR(light(), 0.09, 0.02);
    // 110 + 150 = 260 ms is past the 220 ms of the ease, so the light stands exactly at its
    // hovered value.
    animations.step(150);
    EXPECT_NEAR(light(), 0.18, 1e-9);
    // The feature's own change does not wait on the hover's ease.
    model.setMirrorOpen(true);
    // The event loop turns but the animation clock does not move, so a light that eased to 0.32
    // would still read about 0.18 here.
    harness.settle();
    EXPECT_NEAR(light(), 0.32, 1e-9);
    QTest::mouseMove(harness.window(), QPoint(15, 15));
    settle(300);
    EXPECT_NEAR(light(), 0.32, 1e-9) << "on, whether hovered or not";
    model.setMirrorOpen(false);
    harness.settle();
    // Neither hovered nor active now, and again without a step: the light goes out at once, too.
    EXPECT_NEAR(light(), 0, 1e-9);
}

TEST_F(IdleLineViewTest, AwakeDotFloatsPastTheLinesEnd) {
    const struct {
        bool vertical;
        QRectF dot;  // in the line's frame
    } cases[] = {{false, {60, 0.5, 5, 5}}, {true, {0.5, 60, 5, 5}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vertical);
        model.setVertical(c.vertical);
        model.setAwakeActive(false);
        ASSERT_TRUE(showOverlay());
        EXPECT_FALSE(harness.shown("awakeDot"));
        // Turned on only after the view is at rest, so that the dot's appearance is animated and
        // can be caught on its way.
        model.setAwakeActive(true);
        harness.settle();
        animations.step(40);
        // On its spring, from almost nothing.
        EXPECT_GT(number("awakeDot", "scale"), 0);
        EXPECT_LT(number("awakeDot", "scale"), 0.9);
        settle(1500);
        EXPECT_NEAR(number("awakeDot", "scale"), 1, 1e-3);
        const QRectF line = harness.geometry("idleLine");
        // The expected frame counts from the line's corner, so it is moved to where the line lies
        // in the panel.
        EXPECT_EQ(harness.geometry("awakeDot"), c.dot.translated(line.topLeft()));
        const QImage image = harness.grab(c.vertical ? "overlay-idle-line-awake-vertical" : "overlay-idle-line-awake");
        const QPoint centre = harness.geometry("awakeDot").center().toPoint();
        EXPECT_EQ(image.pixelColor(centre), QColor(Qt::white));
        // The 4-pt gap between the line and the dot is lit by the glow only, never the line's glass.
        const QPoint gap = c.vertical ? QPoint(centre.x(), int(line.bottom()) + 2) : QPoint(int(line.right()) + 2, centre.y());
        EXPECT_GT(image.pixelColor(gap).red(), QmlViewHarness::backdrop.red());
        model.setAwakeActive(false);
        settle(1500);
        EXPECT_FALSE(harness.shown("awakeDot"));
    }
}

TEST_F(IdleLineViewTest, SecondaryClickOnKeepAwakeOnlyOpensTheDurations) {
    callbacks();
    model.setIdleHovered(true);
    ASSERT_TRUE(showOverlay());
    for (const char* name : {"idleTimerButton", "idleMirrorButton"}) {
        QTest::mouseClick(harness.window(), Qt::RightButton, {}, centreOf(name));
        harness.settle();
        EXPECT_FALSE(menuWindow()) << name << " has no menu";
    }
    // The corner of its square is outside the button's circle.
    QTest::mouseClick(harness.window(), Qt::RightButton, {},
                      (harness.geometry("idleAwakeButton").bottomRight() - QPointF(2, 2)).toPoint());
    // That point is 12 from the centre on both axes, a distance of about 17, while the circle's
    // radius is 14.
    harness.settle();
    EXPECT_FALSE(menuWindow()) << "outside the circle";
    QTest::mouseClick(harness.window(), Qt::RightButton, {}, centreOf("idleAwakeButton"));
    harness.settle();
    QQuickWindow* menu = menuWindow();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(timerClicks + mirrorClicks + awakeClicks, 0) << "a secondary click is not a click";
    // At the pointer.
    const QPoint pointer = harness.window()->mapToGlobal(centreOf("idleAwakeButton"));
    // One point of difference is allowed for rounding between the button's centre and the menu's
    // whole-number position.
    EXPECT_LE((menu->position() - pointer).manhattanLength(), 1);
}

// Loads the menu component by itself in a 40 × 40 view and opens it at (10, 20) of its root,
// without the overlay and its hover states around it.
class KeepAwakeMenuViewTest : public IdleLineViewTest {
protected:
    QQuickWindow* open(bool withCallback) {
        if (withCallback) model.onAwakePick = [this](Duration d) { picks.push_back(d); };
        QQuickItem* root = harness.load(overlay::overlayComponentUrl("KeepAwakeMenu.qml"),
                                        {{"model", QVariant::fromValue<QObject*>(&model)}}, {40, 40});
        if (!root) return nullptr;
        // Untyped parameters of a QML function are QVariants to the meta-object system, so each
        // argument has to be wrapped as one or the call finds no match.
        QMetaObject::invokeMethod(root, "openAt", Q_ARG(QVariant, QVariant::fromValue<QObject*>(root)), Q_ARG(QVariant, 10),
                                  Q_ARG(QVariant, 20));
        harness.settle();
        QQuickWindow* window = menuWindow();
        // Events and grabs need an exposed window. A null one is returned as it is, for the test
        // to assert.
        if (window) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        }
        return window;
    }
    QQuickItem* entry(QQuickWindow* window, int i) {
        return findBelow(window->contentItem(), QStringLiteral("keepAwakeMenuItem%1").arg(i));
    }
    QPoint entryCentre(QQuickWindow* window, int i) {
        // The entry must exist: unlike entry(), which may return null, this reads the item
        // straight away. The result is in the menu window's own coordinates, as the mouse events
        // expect.
        QQuickItem* item = entry(window, i);
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
};

TEST_F(KeepAwakeMenuViewTest, OpensAsATopLevelWindowOfItsOwnListingTheDurations) {
    QQuickWindow* window = open(true);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    // Being a separate window, the menu is not clipped to the small view it was opened from.
    EXPECT_NE(window, harness.window());
    EXPECT_TRUE(window->isTopLevel());
    EXPECT_TRUE(QGuiApplication::topLevelWindows().contains(window));
    EXPECT_EQ(window->type(), Qt::Popup);
    // Its top-left corner at the point it was opened for.
    EXPECT_EQ(window->position(), harness.root()->mapToGlobal(QPointF(10, 20)).toPoint());
    const QStringList expected{"1 hodina", "2 hodiny", "4 hodiny", "Dokud nevypnu"};
    // Below zero, so that a first entry at the very top also passes the strict comparison.
    double lastY = -1;
    for (int i = 0; i < 4; ++i) {
        QQuickItem* title = findBelow(window->contentItem(), QStringLiteral("keepAwakeMenuTitle%1").arg(i));
        ASSERT_TRUE(title) << i;
        EXPECT_EQ(title->property("text").toString(), expected[i]);
        // Whole, one below the other.
        EXPECT_LE(title->implicitWidth(), entry(window, i)->width() - 10);
        const double y = entry(window, i)->mapToScene({0, 0}).y();
        EXPECT_GT(y, lastY);
        lastY = y;
        EXPECT_EQ(QmlViewHarness::accessibleName(entry(window, i)), expected[i]);
    }
    // Together with the loop this fixes the number of entries at exactly four.
    EXPECT_FALSE(findBelow(window->contentItem(), "keepAwakeMenuItem4"));
    // Only the second entry is hovered; the third stays unlit and serves as the measure for the
    // comparison below.
    QTest::mouseMove(window, entryCentre(window, 1));
    harness.settle();
    writeToGallery(window, "overlay-keep-awake-menu");
    const QImage image = window->grabWindow();
    // Near each entry's right end, clear of its title.
    const auto clear = [&](int i) { return entryCentre(window, i) + QPoint(int(entry(window, i)->width() / 2) - 4, 0); };
    EXPECT_GT(image.pixelColor(clear(1)).red(), image.pixelColor(clear(2)).red() + 20) << "the entry under the pointer is lit";
}

TEST_F(KeepAwakeMenuViewTest, ChoosingADurationPassesItOnAndCloses) {
    // In the order of the menu's entries, since the loop index picks both the entry and the
    // expected duration.
    const Duration expected[] = {Duration::oneHour, Duration::twoHours, Duration::fourHours, Duration::untilOff};
    for (int i = 0; i < 4; ++i) {
        QQuickWindow* window = open(true);
        ASSERT_TRUE(window);
        QTest::mouseClick(window, Qt::LeftButton, {}, entryCentre(window, i));
        harness.settle();
        EXPECT_FALSE(window->isVisible()) << i;
        // The list grows over the rounds, so a size of i + 1 means that each choice was reported
        // exactly once. It is asserted first because back() needs a filled list.
        ASSERT_EQ(picks.size(), std::size_t(i + 1));
        EXPECT_EQ(picks.back(), expected[i]);
    }
}

TEST_F(KeepAwakeMenuViewTest, WithoutACallbackChoosingDoesNothing) {
    // Only the other keep-awake gesture is wired: a choice must not fall through to it.
    model.onAwakeClick = [this] { ++awakeClicks; };
    QQuickWindow* window = open(false);
    ASSERT_TRUE(window);
    QTest::mouseClick(window, Qt::LeftButton, {}, entryCentre(window, 3));
    harness.settle();
    // The menu closes on a choice even when nobody is there to receive it.
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(awakeClicks, 0);
    EXPECT_TRUE(picks.empty());
}

TEST_F(KeepAwakeMenuViewTest, APressOutsideOrEscapeClosesItWithoutAChoice) {
    QQuickWindow* window = open(true);
    ASSERT_TRUE(window);
    // While open the menu holds the pointer, so a press elsewhere arrives outside its bounds.
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(-20, -20));
    harness.settle();
    EXPECT_FALSE(window->isVisible());
    // Opened anew, because the press has already closed the first one; Escape is the second way
    // out.
    window = open(true);
    QTest::keyClick(window, Qt::Key_Escape);
    harness.settle();
    EXPECT_FALSE(window->isVisible());
    // Covers both ways of closing, as the callback was set each time.
    EXPECT_TRUE(picks.empty());
}

}  // namespace
}  // namespace velmar
