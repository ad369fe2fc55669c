/*
 * Loads the nook's QML components into an offscreen window and checks their geometry, texts,
 * colours, tooltips, animations and clicks. The base fixture owns the application, a hand-stepped
 * animation clock, the overlay model, scripted companions and the QML harness, and its loaders
 * pass the model or companions to one QML file as properties. A test then changes the model or a
 * companion, or sends mouse events, lets the harness settle, steps the clock, and reads item
 * properties, scene rectangles or grabbed pixels. Derived fixtures add loaders for a single
 * component or parameters for a table of cases. Animated values move on only through
 * animations.step, so a test has to step past a transition before it checks the end state.
 */
#include <cmath>
#include <optional>
#include <tuple>
#include <string>

#include <QColor>
#include <QDateTime>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantAnimation>
#include <QVariantMap>

#include <gtest/gtest.h>

#include "app/overlay/model/overlay_model.h"
#include "app/overlay/qt/notch_companions.h"
#include "app/overlay/qt/overlay_qml.h"
#include "app/support/testing/manual_animation_driver.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/support/testing/scripted_notch_companions.h"
#include "app/workspace/design/design_qml_types.h"

namespace velmar {
namespace {

using testing::QmlViewHarness;
using testing::ScriptedAgentMonitor;
using testing::ScriptedCameraMirror;
using testing::ScriptedLineTimer;
using testing::ScriptedNowPlaying;

using velmar::testing::findIn;

// A picture in three upright bands: red, green, blue from left to right.
QImage bands(QSize size) {
    // Whatever the division by three leaves over goes to the middle band: 640 wide gives 213, 214
    // and 213, 300 gives 100 each. The outer bands stay equal, so the picture's centre is in the
    // green one, which the cropping tests rely on.
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    const int third = size.width() / 3;
    painter.fillRect(0, 0, third, size.height(), Qt::red);
    painter.fillRect(third, 0, size.width() - 2 * third, size.height(), Qt::green);
    painter.fillRect(size.width() - third, 0, third, size.height(), Qt::blue);
    return image;
}

// Compares channel by channel and ignores alpha. The mirror tests widen the tolerance to 40, which
// still tells the bands apart, since pure red, green and blue differ by 255 in two channels.
bool near(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The pixel height a text item's font draws at, whether it was set in pixels or points.
double fontPixels(QQuickItem* text) {
    // QFont reports a pixel size of -1 when the size was set in points, hence the test for a
    // positive value. Points are 1/72 inch, so 7.5 pt at 96 dots per inch is 10 pixels. Pixel
    // sizes are whole numbers, so a height such as 10.5 can only come through the point branch.
    const QFont font = text->property("font").value<QFont>();
    if (font.pixelSize() > 0) return font.pixelSize();
    return font.pointSizeF() * QGuiApplication::primaryScreen()->logicalDotsPerInchY() / 72;
}

// The colour of a lit icon. Lit glyphs are compared with it exactly, alpha included, so it has to
// change together with the colour the QML uses.
const QColor kGreen(95, 164, 106);
const QColor kDimWhite(204, 204, 204);  // white at 80 % over black

// Every pixel of `square` is black, `drawn` or a blend of the two, and the glyph comes close to
// its full colour somewhere.
void expectGlyphIn(const QImage& image, const QRect& square, const QColor& drawn, const std::string& what) {
    double strongest = 0;
    // QRect's bottom() and right() are the last row and column inside the rectangle, so both loops
    // include them.
    for (int y = square.top(); y <= square.bottom(); ++y) {
        for (int x = square.left(); x <= square.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The green channel gives the share of the full colour, and red and blue must follow
            // it. With kGreen a pixel whose green is 82 has f = 0.5, so its red must be near 47.5
            // and its blue near 53. This needs a `drawn` colour whose green isn't zero.
            const double f = double(c.green()) / drawn.green();
            // A failed ASSERT leaves this helper at the first stray pixel, which keeps a wrong
            // picture from reporting hundreds of failures. The calling test carries on.
            ASSERT_NEAR(c.red(), f * drawn.red(), 3) << what << " " << x << "," << y;
            ASSERT_NEAR(c.blue(), f * drawn.blue(), 3) << what << " " << x << "," << y;
            strongest = std::max(strongest, f);
        }
    }
    // An all-black square passes the blend checks with f = 0 throughout, so this bound is what
    // notices a glyph that wasn't drawn. The upper bound leaves room for rounding only: with
    // kDimWhite, opaque white would come to 255 / 204 = 1.25.
    EXPECT_GT(strongest, 0.7) << what;
    EXPECT_LT(strongest, 1.02) << what;
}

// GoogleTest builds a new fixture for each test, so model state, callbacks and scripted data start
// fresh. The exception is the shared NotchCompanions object, which outlives the fixture and is
// cleared in TearDown.
class NookViewTest : public ::testing::Test {
protected:
    // A countdown under way and both agents connected, one of them at work.
    NookViewTest() {
        timer.progress = 0.4;
        timer.remaining = 240;
        agents.claude = {{"state", "working"}, {"cwd", "/home/alena/velmar"}, {"fiveHourLeft", 64}};
        agents.claudeConnected = true;
        agents.codexInstalled = true;
        agents.codexConnected = true;
    }
    void TearDown() override {
        // Five seconds outlast the 1500 to 2000 ms the tests allow a transition, so what a test
        // left running can finish while the model and companions still exist.
        animations.step(5000);
        harness.settle();
        // One test registers this fixture's own members with the shared object. They have to be
        // taken out here, before the fixture is destroyed, or the next test would find pointers to
        // objects that are gone.
        overlay::NotchCompanions::shared().clear();
        // Stopped only after the long step above, which still needs the manual clock to be the one
        // in force.
        keepClock.stop();
        animations.step(16);
    }

    // May be called several times in one test: start() does nothing on an animation that is
    // already running. The 100 ms step and the settling let the component get through its first
    // frames before the test looks at it.
    QQuickItem* load(const char* file, const QVariantMap& properties, QSize size) {
        // While Qt's animation timer has nothing to run it stops the driver and counts wall-clock
        // time instead, which the next animation would take as a jump; one endless animation
        // keeps every step of the test on the manual clock.
        keepClock.setDuration(1000);
        // A loop count of -1 repeats until stop(), so the duration of 1000 ms sets no limit and
        // the animation is still running after a step of 2000 or 5000.
        keepClock.setLoopCount(-1);
        keepClock.start();
        QQuickItem* root = harness.load(overlay::overlayComponentUrl(file), properties, size);
        animations.step(100);
        harness.settle();
        return root;
    }
    // The nook over the test's model and companions, in a window of its natural size on black,
    // as the notch body shows it.
    QQuickItem* loadNook(double notchWidth, double topHeight) {
        NotchScreen screen;
        screen.notchWidth = notchWidth;
        screen.topHeight = topHeight;
        // The screen goes into the model before the load, so the nook's first layout already has
        // the notch's width and height.
        model.setNotchScreen(screen);
        QQuickItem* nook = load("NotchNook.qml",
                                {{"model", object(&model)},
                                 {"now", object(&now)},
                                 {"timer", object(&timer)},
                                 {"mirror", object(&mirror)},
                                 {"agents", object(&agents)}},
                                {1, 1});
        if (!nook) return nullptr;
        // The natural size is known only once the nook is loaded, so it starts in a 1 × 1 window
        // that is then resized. Rounding up keeps a fractional size from losing its last row or
        // column. With a housing of 200 × 38 the window becomes 536 × 142.
        harness.resize(QSize(int(std::ceil(nook->implicitWidth())), int(std::ceil(nook->implicitHeight()))));
        harness.window()->setColor(Qt::black);
        return nook;
    }
    // The companions have different classes. Turning each into a plain QObject* first makes the
    // variant hold the type that properties such as CameraPreview's `mirror` are declared with,
    // and the tests read it back as the same type.
    static QVariant object(QObject* o) { return QVariant::fromValue<QObject*>(o); }

    QQuickItem* item(const QString& name) const { return harness.find(name); }
    // mapToScene applies the item's position and scale, and those of its parents, so a click lands
    // on the item where it shows at that moment.
    QPointF sceneCentre(QQuickItem* it) const { return it->mapToScene(QPointF(it->width() / 2, it->height() / 2)); }
    void moveTo(QPointF point) {
        // toPoint() rounds to the nearest whole pixel, halves upwards for the positive coordinates
        // used here. Settling straight afterwards means hover state and cursor can be read as soon
        // as the helper returns.
        QTest::mouseMove(harness.window(), point.toPoint());
        harness.settle();
    }
    void click(QPointF point, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(harness.window(), button, {}, point.toPoint());
        harness.settle();
    }
    void clickIcon(const QString& name) { click(sceneCentre(item(name))); }
    // Without a symbol the result is an invalid colour, which reads as black. A colour check on it
    // then fails with a message instead of the test crashing on a null item.
    QColor symbolColour(const QString& icon) const {
        QQuickItem* symbol = findIn(item(icon), "nookIconSymbol");
        return symbol ? symbol->property("color").value<QColor>() : QColor();
    }

    // Members are built from top to bottom and destroyed in reverse. The application has to exist
    // before anything that uses windows or animations, and the harness goes first at the end,
    // ahead of the model and companions that its QML was given as plain pointers. Keep this order
    // when adding members.
    testing::OffscreenGuiApplication app;
    testing::ManualAnimationDriver animations;
    QVariantAnimation keepClock;
    OverlayModel model;
    ScriptedNowPlaying now;
    ScriptedLineTimer timer;
    ScriptedCameraMirror mirror;
    ScriptedAgentMonitor agents;
    testing::QmlViewHarness harness;
};

// --- The nook's frame ---------------------------------------------------------------------------

struct NookFrameCase {
    // Becomes part of the test's name as well as the grabbed picture's, so it must be unique and
    // made of letters, digits and underscores only.
    const char* name;
    double notchWidth;
    double topHeight;
    double width;        // the nook's own frame
    double outerMargin;  // on each side of it
    // In the cases below it follows the top height from 38 on, while a top height of 24 still
    // gives 34.
    double iconRowHeight;
    // The least width of the gap between the left and right icons: the notch's own width where
    // there is one, 10 without.
    double spacerMinimum;
};

// NookViewTest already derives from the plain Test class, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class NookFrameViewTest : public NookViewTest, public ::testing::WithParamInterface<NookFrameCase> {};

TEST_P(NookFrameViewTest, FrameIconRowAndContentRowFollowTheHousing) {
    const auto& c = GetParam();
    QQuickItem* nook = loadNook(c.notchWidth, c.topHeight);
    ASSERT_TRUE(nook);
    EXPECT_EQ(nook->implicitWidth(), c.width + 2 * c.outerMargin);
    // 92 is the content row and 12 the margin beneath it, written as 104 below. Without a housing
    // that makes 34 + 104 = 138, the height the test of the shared companions gives its window.
    EXPECT_EQ(nook->implicitHeight(), c.iconRowHeight + 92 + 12);

    const QRectF frame = harness.geometry("nookFrame");
    EXPECT_EQ(frame, QRectF(c.outerMargin, 0, c.width, c.iconRowHeight + 104));
    EXPECT_EQ(harness.geometry("nookIconRow"), QRectF(c.outerMargin, 0, c.width, c.iconRowHeight));

    // Logo 12 in, the screenshot 2 further than the row's spacing; the right group 6 from the edge.
    const QRectF logo = harness.geometry("nookLogo");
    EXPECT_EQ(logo.left(), c.outerMargin + 12);
    // The icons start at 6 and are 24 high, so their centre is at 18. A logo 12.8 high would start
    // at 11.6; placed on a whole pixel, 12, its centre is 18.4, which the tolerance of half a
    // pixel allows.
    EXPECT_NEAR(logo.center().y(), 6 + 12, 0.5) << "centred on the icons, to the pixel";
    EXPECT_NEAR(logo.height(), 12.8, 0.01);
    const QRectF screenshot = harness.geometry("nookScreenshotIcon");
    EXPECT_NEAR(screenshot.left(), logo.right() + 6 + 2, 0.01);
    EXPECT_EQ(screenshot.top(), 6);
    const QString right[] = {"nookTimerIcon", "nookMirrorIcon", "nookAwakeIcon", "nookSettingsIcon"};
    for (int i = 0; i < 4; ++i) {
        const QRectF icon = harness.geometry(right[i]);
        EXPECT_EQ(icon.size(), QSizeF(24, 24)) << right[i].toStdString();
        EXPECT_EQ(icon.top(), 6) << right[i].toStdString();
        // Counted from the right edge: 6 of margin, then 30 for each further icon, 24 of its own
        // and 6 of gap. In a frame 518 wide the settings icon ends at 512 and the timer, three
        // places to its left, at 422. The names in `right` must therefore stay in their order on
        // screen.
        EXPECT_EQ(icon.right(), frame.right() - 6 - (3 - i) * 30) << right[i].toStdString();
    }
    const QRectF spacer = harness.geometry("nookIconSpacer");
    // The spacer takes what the icons and the logo leave over, so its width has only a lower bound
    // here. The two checks below tie its ends to the neighbouring icons, 6 away on either side.
    EXPECT_GE(spacer.width(), c.spacerMinimum);
    EXPECT_NEAR(spacer.left(), screenshot.right() + 6, 0.01);
    EXPECT_NEAR(spacer.right(), harness.geometry("nookTimerIcon").left() - 6, 0.01);

    // The content row: fixed panes centred in the row, 12 in from the sides, 12 over the bottom.
    const QRectF row = harness.geometry("nookContentRow");
    EXPECT_EQ(row, QRectF(c.outerMargin + 12, c.iconRowHeight, c.width - 24, 92));
    const QRectF pane = harness.geometry("nookNowPlaying");
    const QRectF divider = harness.geometry("nookDivider");
    const QRectF rightPane = harness.geometry("nookRightPane");
    // 494 is the panes' fixed total: 232, a divider of 1 with 16.5 on both sides, and 228. A frame
    // of 518 leaves a row of exactly 494 and an offset of 0; the frame of 540 leaves 516 and an
    // offset of 11. Rounding keeps the panes on whole pixels.
    const double panesLeft = row.left() + std::round((row.width() - 494) / 2);
    EXPECT_EQ(pane, QRectF(panesLeft, row.top(), 232, 92));
    EXPECT_EQ(divider, QRectF(panesLeft + 232 + 16.5, row.top() + 14, 1, 64));
    EXPECT_EQ(rightPane, QRectF(panesLeft + 266, row.top(), 228, 92));
    // The agents and the timer slide sideways through this pane. Without clipping, the one leaving
    // to the left would be drawn over the divider and the now-playing pane.
    EXPECT_TRUE(item("nookRightPane")->clip());
    harness.grab(std::string("overlay-nook-frame-") + c.name);
}

// Housing300 is the case in which the notch makes the frame wider than 518. ShortMenuBar pairs a
// housing with a low top height, so the icon row stays at its 34 while the outer margins and the
// wide spacer still apply.
INSTANTIATE_TEST_SUITE_P(Screens, NookFrameViewTest,
                         ::testing::Values(NookFrameCase{"NoHousing", 0, 24, 518, 0, 34, 10},
                                           NookFrameCase{"Housing200", 200, 38, 518, 9, 38, 200},
                                           NookFrameCase{"Housing300", 300, 38, 540, 9, 38, 300},
                                           NookFrameCase{"ShortMenuBar", 200, 24, 518, 9, 34, 200}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The icons -----------------------------------------------------------------------------------

struct IconStateCase {
    const char* name;
    bool nookTimer, mirrorOpen, awakeActive;
    // timer, mirror, keep-awake: symbol and tooltip
    const char* timerHelp;
    // The timer has no such field, because its glyph is the same in both states and only its
    // colour and tooltip change.
    const char* mirrorSymbol;
    const char* mirrorHelp;
    const char* awakeSymbol;
    const char* awakeHelp;
};

class NookIconStateViewTest : public NookViewTest, public ::testing::WithParamInterface<IconStateCase> {};

TEST_P(NookIconStateViewTest, IconsShowTheirStateInGlyphColourAndTooltip) {
    const auto& c = GetParam();
    // Set before the load, so the icons start in their final colours. A change made afterwards
    // would fade for longer than the 100 ms that loading steps through, and the exact colour
    // checks would catch it halfway.
    model.setNookTimer(c.nookTimer);
    model.setMirrorOpen(c.mirrorOpen);
    model.setAwakeActive(c.awakeActive);
    ASSERT_TRUE(loadNook(200, 38));

    struct Expected {
        QString icon, symbol, help;
        bool lit;
    };
    const Expected expected[] = {
        {"nookScreenshotIcon", "camera.viewfinder", "Snímek celé obrazovky", false},
        {"nookTimerIcon", "timer", c.timerHelp, c.nookTimer},
        {"nookMirrorIcon", c.mirrorSymbol, c.mirrorHelp, c.mirrorOpen},
        {"nookAwakeIcon", c.awakeSymbol, c.awakeHelp, c.awakeActive},
        {"nookSettingsIcon", "gearshape", "Nastavení", false},
    };
    const QImage image = harness.grab(std::string("overlay-nook-icons-") + c.name);
    for (const auto& e : expected) {
        QQuickItem* icon = item(e.icon);
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->property("symbol").toString(), e.symbol) << e.icon.toStdString();
        EXPECT_EQ(icon->property("help").toString(), e.help) << e.icon.toStdString();
        // The help text has to travel from the icon to the button inside it, both as the tooltip
        // and as the name read out by assistive technology, so all three are compared with the
        // same string.
        QQuickItem* button = findIn(icon, "nookIconButton");
        EXPECT_EQ(button->property("helpText").toString(), e.help) << "tooltip of " << e.icon.toStdString();
        EXPECT_EQ(QmlViewHarness::accessibleName(button), e.help) << e.icon.toStdString();
        const QColor colour = symbolColour(e.icon);
        if (e.lit) {
            EXPECT_EQ(colour.rgba(), kGreen.rgba()) << e.icon.toStdString();
        } else {
            // rgb() leaves the alpha out, so the white is compared exactly and the opacity on its
            // own with a tolerance, as 0.8 isn't stored exactly.
            EXPECT_EQ(colour.rgb(), QColor(Qt::white).rgb()) << e.icon.toStdString();
            EXPECT_NEAR(colour.alphaF(), 0.8, 0.01) << e.icon.toStdString();
        }
    }
    // The two icons that are never lit draw their glyphs white at 80 %.
    for (const char* icon : {"nookScreenshotIcon", "nookSettingsIcon"})
        expectGlyphIn(image, harness.geometry(icon).toAlignedRect(), kDimWhite, icon);
}

// With only the all-off and all-on cases, an icon bound to another icon's flag would go unnoticed.
// MirrorOnly sets one flag alone and shows such a mix-up.
INSTANTIATE_TEST_SUITE_P(
    States, NookIconStateViewTest,
    ::testing::Values(IconStateCase{"AllOff", false, false, false, "Časovač", "video", "Zrcátko", "cup.and.saucer",
                                    "Nespi, počítač nepůjde spát"},
                      IconStateCase{"AllOn", true, true, true, "Zpět na agenty", "video.fill", "Zavřít zrcátko",
                                    "cup.and.saucer.fill", "Nespi je zapnuté"},
                      IconStateCase{"MirrorOnly", false, true, false, "Časovač", "video.fill", "Zavřít zrcátko",
                                    "cup.and.saucer", "Nespi, počítač nepůjde spát"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NookViewTest, LitColourFadesOverAFifthOfASecond) {
    ASSERT_TRUE(loadNook(0, 24));
    model.setAwakeActive(true);
    harness.settle();
    // 96 ms is about halfway through a fade of 200, so red must lie between white's 255 and the 95
    // of kGreen. The 160 ms that follow bring the total to 256, past the end, where the colour has
    // to match exactly.
    animations.step(96);
    const QColor midway = symbolColour("nookAwakeIcon");
    EXPECT_GT(midway.red(), kGreen.red() + 10) << "still on its way from white";
    EXPECT_LT(midway.red(), 250);
    animations.step(160);
    EXPECT_EQ(symbolColour("nookAwakeIcon").rgba(), kGreen.rgba());
}

TEST_F(NookViewTest, IconsCallTheModelsCallbacks) {
    // One counter for each callback, so a click that reaches the wrong one, or fires twice, shows
    // up. The timer icon is covered by the pane-switching test, which looks at model.nookTimer()
    // instead.
    int screenshots = 0, mirrors = 0, awakes = 0, settings = 0;
    model.onScreenshot = [&] { ++screenshots; };
    model.onMirrorClick = [&] { ++mirrors; };
    model.onAwakeClick = [&] { ++awakes; };
    model.onOpenSettings = [&] { ++settings; };
    ASSERT_TRUE(loadNook(200, 38));
    clickIcon("nookScreenshotIcon");
    clickIcon("nookMirrorIcon");
    clickIcon("nookAwakeIcon");
    clickIcon("nookSettingsIcon");
    EXPECT_EQ(screenshots, 1);
    EXPECT_EQ(mirrors, 1);
    EXPECT_EQ(awakes, 1);
    EXPECT_EQ(settings, 1);
}

TEST_F(NookViewTest, ClicksInTheTransparentCornersOfAnIconCount) {
    int settings = 0;
    model.onOpenSettings = [&] { ++settings; };
    ASSERT_TRUE(loadNook(0, 24));
    // The icon covers 488 to 512 across and 6 to 30 down. After rounding, the four clicks land at
    // x = 489 or 511 and y = 7 or 29, just inside the square and well away from the glyph. The
    // click in the gap lands at x = 485, between the keep-awake icon's right edge at 482 and this
    // one.
    const QRectF icon = harness.geometry("nookSettingsIcon");
    for (const QPointF corner : {icon.topLeft() + QPointF(0.5, 0.5), icon.topRight() + QPointF(-1.5, 0.5),
                                 icon.bottomLeft() + QPointF(0.5, -1.5), icon.bottomRight() + QPointF(-1.5, -1.5)})
        click(corner);
    EXPECT_EQ(settings, 4);
    // Just outside the square (in the 6-pt gap to the keep-awake icon) nothing happens.
    click(icon.topLeft() + QPointF(-3, 12));
    EXPECT_EQ(settings, 4);
}

// --- The right pane ------------------------------------------------------------------------------

TEST_F(NookViewTest, TimerIconSwitchesTheRightPaneWithASlide) {
    ASSERT_TRUE(loadNook(200, 38));
    QQuickItem* agentsPane = item("nookAgentsPane");
    QQuickItem* timerPane = item("nookTimerPane");
    // `active` is true for the pane on show and, during a slide, for the one leaving as well.
    // Reading it on both tells resting and sliding apart without pixels.
    EXPECT_TRUE(agentsPane->property("active").toBool());
    EXPECT_FALSE(timerPane->property("active").toBool());
    harness.grab("overlay-nook-agents-notch");

    clickIcon("nookTimerIcon");
    EXPECT_TRUE(model.nookTimer());
    // Two frames into the slide, early enough for both panes to be partly visible. The checks that
    // follow are bounds rather than exact values, so the easing can change a little without
    // breaking them.
    animations.step(32);
    // Both on their way: the agents leave to the left, the timer comes in from the right.
    EXPECT_TRUE(agentsPane->property("active").toBool());
    EXPECT_TRUE(timerPane->property("active").toBool());
    EXPECT_LT(agentsPane->x(), -5);
    EXPECT_GT(agentsPane->opacity(), 0.01);
    EXPECT_GT(timerPane->x(), 5);
    EXPECT_LT(timerPane->opacity(), 0.99);
    harness.grab("overlay-nook-sliding");

    animations.step(2000);
    EXPECT_FALSE(agentsPane->property("active").toBool()) << "the agents are gone once the timer is in";
    EXPECT_TRUE(timerPane->property("active").toBool());
    // Compared exactly, since a slide that stopped near its goal would leave the pane off the
    // pixel grid or slightly see-through.
    EXPECT_EQ(timerPane->x(), 0);
    EXPECT_EQ(timerPane->opacity(), 1);
    QQuickItem* timerView = findIn(timerPane, "notchTimerView");
    ASSERT_TRUE(timerView);
    EXPECT_EQ(timerView->property("timer").value<QObject*>(), &timer);
    EXPECT_EQ(QSizeF(timerView->width(), timerView->height()), QSizeF(228, 92));
    EXPECT_EQ(item("nookTimerIcon")->property("help").toString(), "Zpět na agenty");
    // The pane is the way in to the timer's panel, where a countdown is started.
    int timerClicks = 0;
    // Set after the load, so the click also shows that the model looks up the callback when it is
    // used.
    model.onTimerClick = [&] { ++timerClicks; };
    EXPECT_EQ(harness.text("notchTimerViewHint"), "Nastavit časovač");
    click(sceneCentre(timerView));
    EXPECT_EQ(timerClicks, 1);
    EXPECT_TRUE(model.nookTimer()) << "the pane stays on the timer";
    EXPECT_EQ(symbolColour("nookTimerIcon").rgba(), kGreen.rgba());
    harness.grab("overlay-nook-timer-notch");

    clickIcon("nookTimerIcon");
    EXPECT_FALSE(model.nookTimer());
    animations.step(32);
    EXPECT_GT(timerPane->x(), 5) << "the timer leaves to the right";
    EXPECT_LT(agentsPane->x(), -5) << "the agents come back from the left";
    animations.step(2000);
    EXPECT_FALSE(timerPane->property("active").toBool());
    EXPECT_EQ(agentsPane->x(), 0);
    QQuickItem* agentsView = findIn(agentsPane, "notchAgents");
    ASSERT_TRUE(agentsView);
    EXPECT_EQ(agentsView->property("monitor").value<QObject*>(), &agents);
    EXPECT_EQ(QSizeF(agentsView->width(), agentsView->height()), QSizeF(228, 92));
}

TEST_F(NookViewTest, NookOpensOnThePaneShownLast) {
    // The choice is made before the nook exists, so there is no switch to animate: the timer pane
    // has to be in place after loading, without the long step a slide would need.
    model.setNookTimer(true);
    ASSERT_TRUE(loadNook(0, 24));
    EXPECT_TRUE(item("nookTimerPane")->property("active").toBool());
    EXPECT_FALSE(item("nookAgentsPane")->property("active").toBool());
    EXPECT_EQ(item("nookTimerPane")->x(), 0);
    harness.grab("overlay-nook-timer-plain");
}

TEST_F(NookViewTest, NookWithoutHousingShowsTheAgents) {
    now.play("Spotify", "Blinding Lights", "The Weeknd", true);
    ASSERT_TRUE(loadNook(0, 24));
    EXPECT_TRUE(item("nookAgentsPane")->property("active").toBool());
    EXPECT_TRUE(harness.shown("nowPlayingDetails"));
    harness.grab("overlay-nook-agents-plain");
}

TEST_F(NookViewTest, WithoutCompanionsFromTheHostTheNookTakesTheSharedOnes) {
    auto& companions = overlay::NotchCompanions::shared();
    companions.setAgentMonitor(&agents);
    companions.setLineTimer(&timer);
    companions.setNowPlaying(&now);
    companions.setCameraMirror(&mirror);
    now.play("Spotify", "Blinding Lights", "The Weeknd", true);
    // Only the model is passed. The nook gets no `now`, `timer`, `mirror` or `agents`, so it has
    // to fetch all four from the shared object. The window has the nook's natural size without a
    // housing.
    QQuickItem* nook = load("NotchNook.qml", {{"model", object(&model)}}, {518, 138});
    ASSERT_TRUE(nook);
    EXPECT_EQ(nook->property("mirror").value<QObject*>(), &mirror);
    EXPECT_EQ(item("notchAgents")->property("monitor").value<QObject*>(), &agents);
    EXPECT_EQ(harness.text("nowPlayingTitle"), "Blinding Lights");
    // The timer's view is looked up only after its pane has been switched in; before that the pane
    // isn't active.
    model.setNookTimer(true);
    animations.step(2000);
    EXPECT_EQ(item("notchTimerView")->property("timer").value<QObject*>(), &timer);

    // A companion that goes away leaves its pane empty rather than broken.
    companions.setNowPlaying(nullptr);
    harness.settle();
    EXPECT_TRUE(harness.shown("nowPlayingPlaceholder"));
}

// --- The keep-awake menu -------------------------------------------------------------------------

QQuickWindow* popupBeside(QQuickWindow* main) {
    // The list of top-level windows can also hold hidden ones, such as a menu that has been
    // closed, hence the visibility check. The first match wins, so the tests open one menu at a
    // time. Null means that no popup is open.
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window != main && window->isVisible())
            if (auto* quick = qobject_cast<QQuickWindow*>(window)) return quick;
    return nullptr;
}

QQuickItem* itemWithText(QQuickItem* item, const QString& text) {
    if (!item) return nullptr;
    // The parent is tried before its children, so a menu entry is found rather than a label inside
    // it carrying the same text. Items without a `text` property give an empty string, which can't
    // match the titles searched for.
    if (item->property("text").toString() == text) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = itemWithText(child, text)) return found;
    return nullptr;
}

TEST_F(NookViewTest, SecondaryClickOnKeepAwakeOffersTheDurations) {
    // Empty until a pick arrives, which keeps \"nothing was picked\" apart from any real duration.
    std::optional<KeepAwakePolicy::Duration> picked;
    int clicks = 0;
    model.onAwakePick = [&](KeepAwakePolicy::Duration d) { picked = d; };
    model.onAwakeClick = [&] { ++clicks; };
    ASSERT_TRUE(loadNook(200, 38));
    EXPECT_FALSE(popupBeside(harness.window()));
    click(sceneCentre(item("nookAwakeIcon")), Qt::RightButton);
    QQuickWindow* menu = popupBeside(harness.window());
    ASSERT_TRUE(menu) << "the menu opens in a window of its own";
    // The right button must only open the menu. If it also counted as an ordinary click,
    // keep-awake would be toggled before a duration was chosen.
    EXPECT_EQ(clicks, 0);
    for (const char* title : {"1 hodina", "2 hodiny", "4 hodiny", "Dokud nevypnu"})
        EXPECT_TRUE(itemWithText(menu->contentItem(), QString::fromUtf8(title))) << title;

    QQuickItem* entry = itemWithText(menu->contentItem(), "4 hodiny");
    ASSERT_TRUE(entry);
    // The position is in the menu window's own coordinates, so the click below is sent to `menu`
    // and not to the harness's window.
    const QPointF at = entry->mapToScene(QPointF(entry->width() / 2, entry->height() / 2));
    QTest::mouseClick(menu, Qt::LeftButton, {}, at.toPoint());
    harness.settle();
    ASSERT_TRUE(picked);
    EXPECT_EQ(*picked, KeepAwakePolicy::Duration::fourHours);
    EXPECT_EQ(clicks, 0);
}

TEST_F(NookViewTest, ChosenDurationWithoutACallbackDoesNothing) {
    // onAwakePick stays unset in this test, so choosing an entry has no receiver and the pick has
    // to be dropped quietly.
    ASSERT_TRUE(loadNook(0, 24));
    click(sceneCentre(item("nookAwakeIcon")), Qt::RightButton);
    QQuickWindow* menu = popupBeside(harness.window());
    ASSERT_TRUE(menu);
    QQuickItem* entry = itemWithText(menu->contentItem(), "Dokud nevypnu");
    ASSERT_TRUE(entry);
    QTest::mouseClick(menu, Qt::LeftButton, {}, entry->mapToScene(QPointF(4, 4)).toPoint());
    harness.settle();
    EXPECT_FALSE(menu->isVisible()) << "the menu closes; the pick goes nowhere";
}

// --- The icon on its own -------------------------------------------------------------------------

class NookIconViewTest : public NookViewTest {
protected:
    QQuickItem* loadIcon(bool lit = false) {
        // The icon 20 in from the window's corner, so its enlargement shows in full.
        QQuickItem* root = load("NookIcon.qml", {{"symbol", "gearshape"}, {"lit", lit}, {"help", "Nastavení"}}, {64, 64});
        if (!root) return nullptr;
        root->setSize({24, 24});
        // The icon now covers 20 to 44 in both directions. Its centre is (32, 32), the point the
        // tests hover over and press, while (2, 2) is well outside.
        root->setPosition({20, 20});
        harness.window()->setColor(Qt::black);
        // The pointer starts outside the icon, wherever the last test left it.
        moveTo(QPointF(2, 2));
        // If the pointer did start over the icon, its hover spring has run out by now, so the
        // tests measure from a resting icon.
        animations.step(1500);
        return root;
    }
    // Hovering scales the label and pressing scales the face, two separate items. Either effect
    // can thus be measured alone, and shownSymbol() gives their product.
    double labelScale() const { return item("nookIconLabel")->scale(); }
    double pressScale() const { return item("nookPressFace")->scale(); }
    // The symbol as it shows, every scale applied.
    QRectF shownSymbol() const { return harness.geometry("nookIconSymbol"); }
};

TEST_F(NookIconViewTest, HoverLiftsAndEnlargesTheGlyphWithASpring) {
    QQuickItem* icon = loadIcon();
    ASSERT_TRUE(icon);
    EXPECT_EQ(labelScale(), 1);
    EXPECT_EQ(item("nookIconLabel")->y(), 0);
    const QRectF resting = shownSymbol();
    EXPECT_EQ(resting.size(), QSizeF(12, 12));

    moveTo(QPointF(32, 32));
    EXPECT_TRUE(icon->property("hovered").toBool());
    EXPECT_EQ(harness.window()->cursor().shape(), Qt::PointingHandCursor);
    animations.step(64);
    EXPECT_GT(labelScale(), 1.01) << "on its way";
    double highest = 0;
    // The peak of the spring lies somewhere within the motion, so these 480 ms are sampled frame
    // by frame; one long step would show only where it comes to rest. The goal is 1.18, so a value
    // above 1.19 can only come from overshooting.
    for (int i = 0; i < 30; ++i) {
        animations.step(16);
        highest = std::max(highest, labelScale());
    }
    EXPECT_GT(highest, 1.19) << "the spring overshoots a little";
    animations.step(1500);
    EXPECT_NEAR(labelScale(), 1.18, 0.005);
    EXPECT_NEAR(item("nookIconLabel")->y(), -1, 0.01);
    const QRectF lifted = shownSymbol();
    EXPECT_NEAR(lifted.width(), 12 * 1.18, 0.1);
    EXPECT_NEAR(lifted.center().x(), resting.center().x(), 0.01);
    // The centre rises by exactly 1. Scaling happens about the glyph's centre and leaves the lift
    // alone; a lift that was scaled as well would come to 1.18 and miss the tolerance.
    EXPECT_NEAR(lifted.center().y(), resting.center().y() - 1, 0.01);
    harness.grab("overlay-nook-icon-hovered");

    moveTo(QPointF(2, 2));
    EXPECT_NE(harness.window()->cursor().shape(), Qt::PointingHandCursor);
    animations.step(1500);
    EXPECT_NEAR(labelScale(), 1, 0.005);
    EXPECT_NEAR(item("nookIconLabel")->y(), 0, 0.01);
}

TEST_F(NookIconViewTest, PressingShrinksTheHoveredGlyphAndReleaseSpringsBack) {
    QQuickItem* icon = loadIcon(true);
    ASSERT_TRUE(icon);
    expectGlyphIn(harness.grab("overlay-nook-icon-lit"), QRect(20, 20, 24, 24), kGreen, "lit icon");
    // `activated` is declared in QML and `icon` is known here only as a QQuickItem, so there is no
    // member pointer to connect to and the signal is named by its string.
    QSignalSpy activated(icon, SIGNAL(activated()));
    moveTo(QPointF(32, 32));
    animations.step(1500);
    // Press and release are sent separately, so the held state can be measured in between. The
    // signal count stays at 0 until the release.
    QTest::mousePress(harness.window(), Qt::LeftButton, {}, QPoint(32, 32));
    harness.settle();
    animations.step(1500);
    EXPECT_NEAR(pressScale(), 0.88, 0.005);
    // 1.18 × 0.88 is about 1.038, so the 12-wide symbol shows at about 12.46 while it is held,
    // still a little larger than at rest.
    EXPECT_NEAR(shownSymbol().width(), 12 * 1.18 * 0.88, 0.1) << "the press multiplies the hover's scale";
    harness.grab("overlay-nook-icon-pressed");
    EXPECT_EQ(activated.count(), 0);

    QTest::mouseRelease(harness.window(), Qt::LeftButton, {}, QPoint(32, 32));
    harness.settle();
    EXPECT_EQ(activated.count(), 1);
    animations.step(16);
    EXPECT_LT(pressScale(), 0.99) << "springs back, not at once";
    animations.step(1500);
    EXPECT_NEAR(pressScale(), 1, 0.005);
    EXPECT_NEAR(shownSymbol().width(), 12 * 1.18, 0.1);
}

// --- The symbols ---------------------------------------------------------------------------------

TEST_F(NookViewTest, TheNookAndPaneSymbolsAreDrawn) {
    const char* names[] = {"camera.viewfinder", "gearshape", "music.note", "backward.fill", "play.fill",
                           "pause.fill", "forward.fill"};
    for (const char* name : names) {
        ASSERT_TRUE(harness.load(design::designComponentUrl("DesignSymbol.qml"),
                                 {{"name", name}, {"pointSize", 48}, {"weight", QFont::DemiBold}, {"color", QColor(Qt::white)}},
                                 {48, 48}));
        EXPECT_TRUE(item("symbolImage")->property("ready").toBool()) << name;
        harness.window()->setColor(Qt::black);
        const QImage image = harness.grab(std::string("overlay-symbol-") + name);
        int lit = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x) lit += image.pixelColor(x, y).red() > 200;
        // The two bounds tell a real symbol from the two ways it can go wrong: an empty picture
        // lights no pixels, and a solid square would light all 2304, above the limit of about
        // 1613.
        EXPECT_GT(lit, 60) << name;
        EXPECT_LT(lit, 48 * 48 * 0.7) << name;
    }
}

// --- The reveal ----------------------------------------------------------------------------------

class NookRevealViewTest : public NookViewTest {
protected:
    // A white 200 x 100 block inside a reveal at `k`.
    QImage revealed(double k, const std::string& gallery) {
        const QString path = folder.filePath("Reveal.qml");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // arg() writes the number with a decimal point whatever the system's language, so 0.5
        // stays valid QML.
        file.write(QStringLiteral("import QtQuick\nimport Velmar.Overlay\n"
                                  "NookReveal { k: %1; Rectangle { objectName: \"block\"; width: 200; height: 100; "
                                  "color: \"white\" } }\n")
                       .arg(k)
                       .toUtf8());
        // Closing flushes the text to disk before the engine reads the file by its path.
        file.close();
        // The module's address registers the native types the file's imports need.
        (void)overlay::overlayComponentUrl("NookReveal.qml");
        // A failed load gives a null image, which the tests check for before they read pixels.
        if (!harness.load(QUrl::fromLocalFile(path), {}, {200, 100})) return {};
        harness.window()->setColor(Qt::black);
        return harness.grab(gallery);
    }
    QTemporaryDir folder;
};

TEST_F(NookRevealViewTest, HalfwayIsHalfOpaqueAndHangsAt98PercentFromTheTop) {
    const QImage image = revealed(0.5, "overlay-nook-reveal-half");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(harness.root()->opacity(), 0.5) << "the reveal itself fades, so its host can read how far";
    // 200 × 0.98 = 196 wide about the centre: 2 cut on each side; 98 high from the top.
    const auto grey = [&](int x, int y) { return image.pixelColor(x, y).red(); };
    // The shrunk block covers x from 2 to 198 and y from 0 to 98. The samples sit just inside and
    // just outside these edges: 3 and 196 are grey, 0 and 199 black; row 96 is grey, row 99 black.
    EXPECT_NEAR(grey(100, 50), 128, 2) << "half of white over black";
    EXPECT_NEAR(grey(100, 1), 128, 2) << "the top edge stays";
    EXPECT_NEAR(grey(3, 50), 128, 2);
    EXPECT_NEAR(grey(196, 50), 128, 2);
    EXPECT_EQ(grey(0, 50), 0);
    EXPECT_EQ(grey(199, 50), 0);
    EXPECT_EQ(grey(100, 99), 0) << "shrunk upward";
    EXPECT_NEAR(grey(100, 96), 128, 2);
}

TEST_F(NookRevealViewTest, EndsAreHiddenAndUnchanged) {
    const QImage hidden = revealed(0, "overlay-nook-reveal-hidden");
    ASSERT_FALSE(hidden.isNull());
    EXPECT_EQ(hidden.pixelColor(100, 50).red(), 0);
    // White in all four corner pixels means that neither the scaling nor the fade has any effect
    // left at k = 1. Even the smallest shrinking would uncover the last row.
    const QImage shown = revealed(1, "overlay-nook-reveal-shown");
    ASSERT_FALSE(shown.isNull());
    for (const QPoint p : {QPoint(0, 0), QPoint(199, 0), QPoint(0, 99), QPoint(199, 99), QPoint(100, 50)})
        EXPECT_EQ(shown.pixelColor(p), QColor(Qt::white)) << p.x() << "," << p.y();
}

// --- The diagonal sheen --------------------------------------------------------------------------

TEST_F(NookRevealViewTest, DiagonalSheenRunsCornerToCornerInAnyShape) {
    const QString path = folder.filePath("Sheen.qml");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("import QtQuick\nimport Velmar.Overlay.Native\n"
               "DiagonalGradient { startColor: \"white\"; endColor: \"black\" }\n");
    file.close();
    (void)overlay::overlayComponentUrl("NotchCover.qml");
    // Odd sides give the picture a true centre pixel, (151, 50). The 3 : 1 shape matters too,
    // since in a square the two kinds of gradient compared below would look the same.
    ASSERT_TRUE(harness.load(QUrl::fromLocalFile(path), {}, {303, 101}));
    const QImage image = harness.grab("overlay-diagonal-sheen");
    const auto grey = [&](int x, int y) { return image.pixelColor(x, y).red(); };
    EXPECT_NEAR(grey(0, 0), 255, 3);
    EXPECT_NEAR(grey(302, 100), 0, 3);
    // Halfway along the gradient at the other two corners and the centre alike, as a gradient
    // stretched with its box; one at right angles to the long diagonal would not be.
    EXPECT_NEAR(grey(151, 50), 128, 3);
    // Stretched with the box, pixel (272, 10) is at (272.5 / 303 + 10.5 / 101) / 2, about 0.50 of
    // the way, so it is mid-grey. A gradient at right angles to the long diagonal would be about
    // 0.82 of the way there, a dark grey near 46.
    EXPECT_NEAR(grey(272, 10), grey(31, 90), 2);
    EXPECT_NEAR(grey(272, 10), 128, 3);
}

// --- The cover -----------------------------------------------------------------------------------

TEST_F(NookViewTest, CoverWithoutArtworkIsAFaintTileWithAScaledNote) {
    for (const auto& [size, note, gallery] :
         {std::tuple{92.0, 34.96, "overlay-cover-placeholder-92"}, std::tuple{19.0, 7.22, "overlay-cover-placeholder-19"}}) {
        QQuickItem* cover = load("NotchCover.qml", {{"now", object(&now)}, {"size", size}, {"radius", size > 50 ? 16 : 5}},
                                 {int(size), int(size)});
        ASSERT_TRUE(cover);
        EXPECT_EQ(cover->implicitWidth(), size);
        EXPECT_FALSE(harness.shown("notchCoverArt"));
        EXPECT_TRUE(harness.shown("notchCoverPlaceholder"));
        QQuickItem* glyph = item("notchCoverNote");
        // The note is 0.38 of the cover's size: 92 × 0.38 = 34.96 and 19 × 0.38 = 7.22.
        EXPECT_NEAR(glyph->property("pointSize").toDouble(), note, 1e-9);
        EXPECT_NEAR(glyph->width(), note, 1e-9);
        EXPECT_EQ(glyph->property("name").toString(), "music.note");
        harness.window()->setColor(Qt::black);
        const QImage image = harness.grab(gallery);
        if (size > 50) {
            // White 22 % fading to 6 % along the diagonal, over black; the corner cut round.
            const int last = int(size) - 1;
            EXPECT_EQ(image.pixelColor(0, 0).red(), 0);
            EXPECT_EQ(image.pixelColor(last, last).red(), 0);
            // At a pixel's centre the gradient has run (x + y + 1) / (2 × size) of its way.
            const double edge = size;
            // For two equal coordinates the share of the way is (at + 0.5) / 92. At 12 the white
            // is 0.22 - 0.16 × 12.5 / 92, about 0.198, or 51 of 255; at 79 it is about 0.082, or
            // 21. The size is copied into `edge` first because a structured binding can't be
            // captured by a lambda in C++17.
            const auto expected = [edge](int at) { return 255 * (0.22 - 0.16 * (at + 0.5) / edge); };
            EXPECT_NEAR(image.pixelColor(12, 12).red(), expected(12), 4);
            EXPECT_NEAR(image.pixelColor(last - 12, last - 12).red(), expected(last - 12), 4);
            EXPECT_EQ(image.pixelColor(last - 12, 12).red(), image.pixelColor(12, last - 12).red())
                << "the gradient runs along the diagonal";
        }
    }
}

TEST_F(NookViewTest, WideArtworkFillsTheSquareCroppedAtTheSides) {
    // To cover the 92 × 92 square the picture is scaled to 276 × 92, so 92 columns are cut on
    // either side. That is exactly the red and the blue band, and what stays is all green.
    now.artwork = bands({300, 100});
    ASSERT_TRUE(load("NotchCover.qml", {{"now", object(&now)}, {"size", 92}, {"radius", 16}}, {92, 92}));
    EXPECT_TRUE(harness.shown("notchCoverArt"));
    EXPECT_FALSE(harness.shown("notchCoverPlaceholder"));
    const QImage image = harness.grab("overlay-cover-artwork-wide");
    // Only the middle (green) band shows, edge to edge and top to bottom: no bars, no red or blue.
    for (const QPoint p : {QPoint(46, 46), QPoint(2, 46), QPoint(89, 46), QPoint(46, 1), QPoint(46, 90)})
        EXPECT_EQ(image.pixelColor(p), QColor(Qt::green)) << p.x() << "," << p.y();
    // The window keeps the harness's own backdrop in this test, so the corner pixels must match it
    // exactly: nothing of the picture reaches them.
    EXPECT_EQ(image.pixelColor(0, 0), QmlViewHarness::backdrop) << "the corner is round";
    EXPECT_EQ(image.pixelColor(91, 91), QmlViewHarness::backdrop);
}

TEST_F(NookViewTest, ArtworkArrivingReplacesTheTile) {
    ASSERT_TRUE(load("NotchCover.qml", {{"now", object(&now)}, {"size", 92}, {"radius", 16}}, {92, 92}));
    EXPECT_TRUE(harness.shown("notchCoverPlaceholder"));
    QImage artwork(64, 64, QImage::Format_RGB32);
    artwork.fill(Qt::magenta);
    now.artwork = artwork;
    // Assigning the scripted service's field tells nobody. The cover reads the artwork again when
    // `changed` is emitted, so the two belong together here and below.
    emit now.changed();
    harness.settle();
    EXPECT_FALSE(harness.shown("notchCoverPlaceholder"));
    const QImage image = harness.grab("overlay-cover-artwork-arrived");
    EXPECT_EQ(image.pixelColor(46, 46), QColor(Qt::magenta));
    // A null image means no artwork: FilledImageItem then reports hasImage as false, and the tile
    // is shown in its place.
    now.artwork = QImage();
    emit now.changed();
    harness.settle();
    EXPECT_TRUE(harness.shown("notchCoverPlaceholder")) << "the tile is back when the artwork goes";
}

TEST_F(NookViewTest, CoverOfAServiceThatGoesAwayFallsBackToTheTile) {
    // Created on the heap because the test deletes it while the cover still refers to it.
    auto* service = new ScriptedNowPlaying;
    service->artwork = bands({90, 90});
    ASSERT_TRUE(load("NotchCover.qml", {{"now", object(service)}, {"size", 92}, {"radius", 16}}, {92, 92}));
    EXPECT_TRUE(harness.shown("notchCoverArt"));
    harness.window()->setColor(Qt::black);
    // `now` isn't reset first, so the cover has to notice the deletion by itself. Its pointer to
    // the source is a QPointer, which turns null, but the picture is held in a member of its own
    // and has to be dropped as well.
    delete service;
    harness.settle();
    EXPECT_TRUE(harness.shown("notchCoverPlaceholder"));
    EXPECT_FALSE(harness.shown("notchCoverArt"));
    const QImage image = harness.grab("overlay-cover-service-gone");
    // The point is 67 / 184, about 0.364, of the way along the gradient, so its red is about 41.
    // In the old picture this spot lay in the green band, where red is 0, which keeps the two
    // apart.
    EXPECT_NEAR(image.pixelColor(46, 20).red(), 255 * (0.22 - 0.16 * (46.5 + 20.5) / 184), 4) << "the faint tile, not the picture";
}

TEST_F(NookViewTest, CoverWithoutNowPlayingShowsTheTile) {
    ASSERT_TRUE(load("NotchCover.qml", {{"size", 19}, {"radius", 5}}, {19, 19}));
    EXPECT_TRUE(harness.shown("notchCoverPlaceholder"));
}

// --- The mirror tile -----------------------------------------------------------------------------

class NookMirrorViewTest : public NookViewTest {
protected:
    // 494 is the combined width of the nook's two panes and their divider, and 278 is that width
    // at 16 : 9, rounded up from 277.9.
    QQuickItem* loadTile(QSize size = {494, 278}) {
        QQuickItem* tile = load("NotchMirrorTile.qml", {{"mirror", object(&mirror)}, {"radius", 16}}, size);
        if (tile) harness.window()->setColor(Qt::black);
        return tile;
    }
    double opacityOf(const char* layer) const { return item(layer)->opacity(); }
    bool layerShown(const char* layer) const { return harness.shown(layer); }
};

TEST_F(NookMirrorViewTest, RevealingShowsOnlyTheGlassAndItsBorder) {
    // This phase shows none of the three layers, so the tile is down to the parts it has without
    // any content.
    mirror.to("revealing");
    ASSERT_TRUE(loadTile());
    for (const char* layer : {"mirrorSpinnerLayer", "mirrorPreviewLayer", "mirrorNoticeLayer"})
        EXPECT_FALSE(layerShown(layer)) << layer;
    EXPECT_TRUE(harness.shown("mirrorGlass"));
    EXPECT_TRUE(harness.shown("mirrorBorder"));
    const QImage image = harness.grab("overlay-mirror-revealing");
    EXPECT_EQ(image.pixelColor(0, 0).red(), 0) << "round corner";
    EXPECT_GT(image.pixelColor(247, 139).red(), 20) << "the glass and its sheen";
    EXPECT_GT(image.pixelColor(20, 20).red(), image.pixelColor(473, 257).red()) << "brighter at the top left";
}

TEST_F(NookMirrorViewTest, StartingSpinsAndGivesWayToThePictureWithAFade) {
    mirror.to("starting");
    // A frame is there from the beginning, yet the preview has to stay hidden: the phase decides
    // what shows, not whether a picture exists.
    mirror.frame = bands({640, 360});
    ASSERT_TRUE(loadTile());
    EXPECT_TRUE(layerShown("mirrorSpinnerLayer"));
    EXPECT_FALSE(layerShown("mirrorPreviewLayer"));
    QQuickItem* spinner = item("mirrorSpinner");
    EXPECT_EQ(QSizeF(spinner->width(), spinner->height()), QSizeF(16, 16));
    EXPECT_NEAR(harness.geometry("mirrorSpinner").center().x(), 247, 0.5);
    const double turn = spinner->property("turn").toDouble();
    animations.step(250);
    EXPECT_NE(spinner->property("turn").toDouble(), turn) << "it turns";
    harness.grab("overlay-mirror-starting");

    mirror.to("live");
    harness.settle();
    animations.step(112);
    EXPECT_GT(opacityOf("mirrorPreviewLayer"), 0.3) << "ease-out: more than halfway at 45 %";
    EXPECT_LT(opacityOf("mirrorPreviewLayer"), 0.95);
    EXPECT_GT(opacityOf("mirrorSpinnerLayer"), 0.05);
    // 112 ms was about 45 % of a fade of some 250, and these 160 take the total to 272. The
    // preview must then be fully opaque and the spinner gone.
    animations.step(160);
    EXPECT_EQ(opacityOf("mirrorPreviewLayer"), 1);
    EXPECT_FALSE(layerShown("mirrorSpinnerLayer"));
    const QImage image = harness.grab("overlay-mirror-live");
    // 640 × 360 is a little wider than the tile: the picture fills it, cut at the sides.
    EXPECT_TRUE(near(image.pixelColor(247, 2), Qt::green, 40));
    EXPECT_TRUE(near(image.pixelColor(247, 139), Qt::green, 40));
    // Scaled by 278 / 360, the bands are about 164, 165 and 164 wide, so x = 100, 247 and 400 each
    // fall well inside one of them. Red on the left also shows that the tile doesn't flip the
    // picture.
    EXPECT_TRUE(near(image.pixelColor(100, 139), Qt::red, 40));
    EXPECT_TRUE(near(image.pixelColor(400, 139), Qt::blue, 40));
    EXPECT_TRUE(near(image.pixelColor(247, 276), Qt::green, 40)) << "no bar along the bottom";
}

TEST_F(NookMirrorViewTest, NewFramesRedrawThePreview) {
    mirror.to("live");
    mirror.frame = bands({494, 278});
    ASSERT_TRUE(loadTile());
    EXPECT_TRUE(near(harness.grab("overlay-mirror-frame-1").pixelColor(247, 139), Qt::green, 40));
    QImage next(494, 278, QImage::Format_RGB32);
    next.fill(Qt::magenta);
    mirror.frame = next;
    // The preview reads `frame` again when this signal arrives, and without it the first picture
    // would stay on show.
    emit mirror.frameChanged();
    EXPECT_TRUE(near(harness.grab("overlay-mirror-frame-2").pixelColor(247, 139), Qt::magenta, 40));
}

struct NoticeCase {
    // Also serves as the test's name and as part of the picture's file name, so it has to stay a
    // plain word.
    const char* phase;
    const char* text;
};

class NookMirrorNoticeViewTest : public NookMirrorViewTest, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(NookMirrorNoticeViewTest, NoticeWrapsOntoCentredLinesInsideTheTile) {
    const auto& c = GetParam();
    mirror.to(c.phase);
    // Narrow enough to force the text to wrap. With 10 of margin on every side, the notice gets
    // the 100 × 70 rectangle checked below.
    ASSERT_TRUE(loadTile({120, 90}));
    EXPECT_TRUE(layerShown("mirrorNoticeLayer"));
    EXPECT_FALSE(layerShown("mirrorSpinnerLayer"));
    EXPECT_FALSE(layerShown("mirrorPreviewLayer"));
    QQuickItem* notice = item("mirrorNotice");
    EXPECT_EQ(notice->property("text").toString(), QString::fromUtf8(c.text));
    EXPECT_GT(notice->property("lineCount").toInt(), 1) << "wrapped, not cut";
    EXPECT_FALSE(notice->property("truncated").toBool());
    EXPECT_EQ(harness.geometry("mirrorNotice"), QRectF(10, 10, 100, 70));
    EXPECT_LE(notice->property("contentWidth").toDouble(), 100);
    EXPECT_EQ(notice->property("horizontalAlignment").toInt(), int(Qt::AlignHCenter));
    const QColor colour = notice->property("color").value<QColor>();
    EXPECT_NEAR(colour.alphaF(), 0.6, 0.01);
    EXPECT_NEAR(fontPixels(notice), 10.5, 0.01);
    EXPECT_EQ(notice->property("font").value<QFont>().weight(), QFont::Normal);
    harness.grab(std::string("overlay-mirror-") + c.phase + "-narrow");
    // The same tile is resized rather than loaded again, so the notice has to lay itself out anew
    // and `notice` still points to the item on show.
    harness.resize({494, 278});
    EXPECT_EQ(notice->property("lineCount").toInt(), 1) << "one line where it fits";
    harness.grab(std::string("overlay-mirror-") + c.phase);
}

INSTANTIATE_TEST_SUITE_P(Phases, NookMirrorNoticeViewTest,
                         ::testing::Values(NoticeCase{"denied", "Povolte kameru v nastavení soukromí"},
                                           NoticeCase{"noCamera", "Kamera není k dispozici"}),
                         [](const auto& info) { return std::string(info.param.phase); });

TEST_F(NookMirrorViewTest, WithoutAMirrorTheTileIsEmptyGlass) {
    ASSERT_TRUE(load("NotchMirrorTile.qml", {{"radius", 16}}, {200, 120}));
    for (const char* layer : {"mirrorSpinnerLayer", "mirrorPreviewLayer", "mirrorNoticeLayer"})
        EXPECT_FALSE(layerShown(layer)) << layer;
}

// --- The now-playing pane ------------------------------------------------------------------------

class NowPlayingPaneViewTest : public NookViewTest {
protected:
    QQuickItem* loadPane() {
        // The size the pane has inside the nook, so positions measured here hold there too.
        QQuickItem* pane = load("NowPlayingPane.qml", {{"now", object(&now)}}, {232, 92});
        if (pane) harness.window()->setColor(Qt::black);
        return pane;
    }
    void clickButton(const QString& name) { click(harness.geometry(name).center()); }
};

struct PlayerCase {
    const char* name;
    // The application's name as the service reports it, and below it the name the pane shows. Only
    // `Music` has a Czech name among these cases; the others pass through unchanged, including one
    // the pane has no special rule for.
    const char* app;
    const char* shown;
};

class NowPlayingPlayerViewTest : public NowPlayingPaneViewTest, public ::testing::WithParamInterface<PlayerCase> {};

TEST_P(NowPlayingPlayerViewTest, TrackShowsTitleArtistAndPlayer) {
    const auto& c = GetParam();
    now.play(QString::fromUtf8(c.app), "Hey Jude", "The Beatles", false);
    ASSERT_TRUE(loadPane());
    EXPECT_TRUE(harness.shown("nowPlayingDetails"));
    EXPECT_FALSE(harness.shown("nowPlayingPlaceholder"));
    EXPECT_EQ(harness.text("nowPlayingTitle"), "Hey Jude");
    EXPECT_EQ(harness.text("nowPlayingArtist"), "The Beatles");
    EXPECT_EQ(harness.text("nowPlayingPlayer"), QString::fromUtf8(c.shown));
    harness.grab(std::string("overlay-now-playing-") + c.name);
}

INSTANTIATE_TEST_SUITE_P(Players, NowPlayingPlayerViewTest,
                         ::testing::Values(PlayerCase{"spotify", "Spotify", "Spotify"},
                                           PlayerCase{"music", "Music", "Hudba"},
                                           PlayerCase{"other", "Doppler", "Doppler"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NowPlayingPaneViewTest, RowOfCoverAndTextsWithTheTransportBelow) {
    now.play("Spotify", "Blinding Lights", "The Weeknd", true);
    ASSERT_TRUE(loadPane());
    const QRectF cover = harness.geometry("nowPlayingCover");
    EXPECT_EQ(cover, QRectF(0, 0, 92, 92));
    const QRectF details = harness.geometry("nowPlayingDetails");
    // The cover's 92 plus a gap of 12. The same 104 is the left edge of the transport row further
    // down.
    EXPECT_EQ(details.left(), 104);
    EXPECT_NEAR(details.center().y(), 46, 0.5) << "centred beside the cover";
    const QRectF title = harness.geometry("nowPlayingTitle");
    const QRectF artist = harness.geometry("nowPlayingArtist");
    const QRectF player = harness.geometry("nowPlayingPlayer");
    const QRectF transport = harness.geometry("nowPlayingTransport");
    EXPECT_EQ(artist.top(), title.bottom() + 2);
    EXPECT_EQ(player.top(), artist.bottom() + 2);
    // The column's usual spacing of 2 plus 8 more that set the buttons apart from the texts.
    EXPECT_EQ(transport.top(), player.bottom() + 2 + 8);
    EXPECT_EQ(transport.left(), 104);
    EXPECT_EQ(transport.height(), 18);
    const QRectF previous = harness.geometry("nowPlaying_previous");
    const QRectF middle = harness.geometry("nowPlaying_playPause");
    const QRectF next = harness.geometry("nowPlaying_next");
    EXPECT_EQ(previous.size(), QSizeF(18, 18));
    // Squares of 18 with gaps of 16 put the buttons' left edges at 104, 138 and 172. The row ends
    // at 190, inside the pane's 232.
    EXPECT_EQ(middle.left(), previous.right() + 16);
    EXPECT_EQ(next.left(), middle.right() + 16);
    QQuickItem* titleText = item("nowPlayingTitle");
    EXPECT_EQ(titleText->property("font").value<QFont>().pixelSize(), 13);
    EXPECT_EQ(titleText->property("font").value<QFont>().weight(), QFont::Bold);
    EXPECT_NEAR(item("nowPlayingArtist")->property("color").value<QColor>().alphaF(), 0.55, 0.01);
    EXPECT_NEAR(item("nowPlayingPlayer")->property("color").value<QColor>().alphaF(), 0.35, 0.01);
    EXPECT_NEAR(fontPixels(item("nowPlayingArtist")), 11.5, 0.01);
    EXPECT_NEAR(fontPixels(item("nowPlayingPlayer")), 10, 0.01);
    for (const char* button : {"previous", "playPause", "next"}) {
        QQuickItem* symbol = item(QString("nowPlayingSymbol_") + button);
        EXPECT_EQ(symbol->property("pointSize").toDouble(), 11) << button;
        EXPECT_EQ(symbol->property("weight").toInt(), QFont::DemiBold) << button;
        EXPECT_EQ(harness.geometry(QString("nowPlayingSymbol_") + button).center(),
                  harness.geometry(QString("nowPlaying_") + button).center())
            << "centred in its square: " << button;
    }
}

TEST_F(NowPlayingPaneViewTest, PlayPauseButtonFollowsPlayingAndEveryButtonSendsItsCommand) {
    now.play("Spotify", "Blinding Lights", "The Weeknd", true);
    ASSERT_TRUE(loadPane());
    // Kept across the change from playing to paused further down, so the button has to update in
    // place and not be replaced by another one.
    QQuickItem* middle = item("nowPlaying_playPause");
    EXPECT_EQ(item("nowPlayingSymbol_playPause")->property("name").toString(), "pause.fill");
    EXPECT_EQ(middle->property("helpText").toString(), "Pozastavit");
    EXPECT_EQ(QmlViewHarness::accessibleName(middle), "Pozastavit");
    EXPECT_EQ(QmlViewHarness::accessibleName(item("nowPlaying_previous")), "Předchozí");
    EXPECT_EQ(QmlViewHarness::accessibleName(item("nowPlaying_next")), "Další");
    harness.grab("overlay-now-playing-playing");

    for (const char* button : {"nowPlaying_previous", "nowPlaying_playPause", "nowPlaying_next"}) {
        moveTo(harness.geometry(button).center());
        EXPECT_EQ(harness.window()->cursor().shape(), Qt::PointingHandCursor) << button;
    }
    clickButton("nowPlaying_previous");
    clickButton("nowPlaying_playPause");
    clickButton("nowPlaying_next");
    // The whole 18 × 18 square is the button, not only the glyph.
    click(harness.geometry("nowPlaying_next").topLeft() + QPointF(0.5, 0.5));
    // Four commands because the next button was clicked twice, at its centre and in its corner.
    // Their order shows that a click reaches its own button and is sent once. The middle button
    // sends the same toggle whether the track is playing or paused.
    EXPECT_EQ(now.commands, QStringList({"previous track", "playpause", "next track", "next track"}));

    now.play("Spotify", "Blinding Lights", "The Weeknd", false);
    harness.settle();
    EXPECT_EQ(item("nowPlayingSymbol_playPause")->property("name").toString(), "play.fill");
    EXPECT_EQ(middle->property("helpText").toString(), "Přehrát");
    clickButton("nowPlaying_playPause");
    EXPECT_EQ(now.commands.last(), "playpause");
    harness.grab("overlay-now-playing-paused");
}

TEST_F(NowPlayingPaneViewTest, LongTitleAndArtistStayOnOneLineCut) {
    // The texts start at 104 in a pane of 232, which leaves them 128 pixels, far too few for
    // either string.
    now.play("Spotify", "Symphony No. 9 in D minor, Op. 125 \"Choral\": IV. Presto – Allegro assai",
             "Berliner Philharmoniker, Herbert von Karajan", true);
    ASSERT_TRUE(loadPane());
    for (const char* line : {"nowPlayingTitle", "nowPlayingArtist"}) {
        QQuickItem* text = item(line);
        EXPECT_EQ(text->property("lineCount").toInt(), 1) << line;
        EXPECT_TRUE(text->property("truncated").toBool()) << line;
        EXPECT_LE(harness.geometry(line).right(), 232) << line;
    }
    harness.grab("overlay-now-playing-long");
}

TEST_F(NowPlayingPaneViewTest, NoTrackShowsTheDimmedPlaceholderThatDoesNothing) {
    ASSERT_TRUE(loadPane());
    EXPECT_FALSE(harness.shown("nowPlayingDetails"));
    ASSERT_TRUE(harness.shown("nowPlayingPlaceholder"));
    EXPECT_EQ(QmlViewHarness::accessibleName(item("nowPlayingRow")), "Nic nehraje");
    EXPECT_EQ(harness.text("nowPlayingPlaceholderPlayers"), "Spotify nebo Rhythmbox");
    EXPECT_EQ(harness.geometry("nowPlayingPlaceholderTitle").size(), QSizeF(96, 9));
    EXPECT_EQ(harness.geometry("nowPlayingPlaceholderArtist").size(), QSizeF(64, 8));
    const QRectF dimmed = harness.geometry("nowPlayingPlaceholderTransport");
    EXPECT_EQ(dimmed.top(), harness.geometry("nowPlayingPlaceholderPlayers").bottom() + 6 + 2);
    // Three squares of 18 and two gaps of 16 make 86, the same measure as the real transport, so
    // the row keeps its size when a track arrives.
    EXPECT_EQ(dimmed.size(), QSizeF(3 * 18 + 2 * 16, 18));
    const QImage image = harness.grab("overlay-now-playing-placeholder");
    // The symbols are white at a quarter over black.
    int brightest = 0;
    // The search is for the brightest pixel because the edges of a glyph are blended and darker. A
    // quarter of 255 is 63.75, so a brightest value near 64 gives the symbols' opacity and also
    // shows that they are drawn at all.
    const QRect area = dimmed.toAlignedRect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) brightest = std::max(brightest, image.pixelColor(x, y).red());
    EXPECT_NEAR(brightest, 64, 3);
    for (const char* symbol : {"backward.fill", "play.fill", "forward.fill"}) {
        const QPointF centre = harness.geometry(QString("nowPlayingPlaceholder_") + symbol).center();
        moveTo(centre);
        EXPECT_NE(harness.window()->cursor().shape(), Qt::PointingHandCursor) << "not a button: " << symbol;
        click(centre);
    }
    EXPECT_TRUE(now.commands.isEmpty());
}

TEST_F(NowPlayingPaneViewTest, TrackGoingAwaySwitchesToThePlaceholder) {
    now.play("Music", "Clair de lune", "Claude Debussy", true);
    now.artwork = bands({120, 120});
    ASSERT_TRUE(loadPane());
    EXPECT_TRUE(harness.shown("nowPlayingDetails"));
    // Only the track is cleared and the artwork stays, so the texts and the cover have to decide
    // separately what they show.
    now.track = {};
    emit now.changed();
    harness.settle();
    EXPECT_TRUE(harness.shown("nowPlayingPlaceholder"));
    EXPECT_FALSE(harness.shown("nowPlayingDetails"));
    EXPECT_TRUE(harness.shown("notchCoverArt")) << "the cover keeps the artwork the service still has";
    harness.grab("overlay-now-playing-placeholder-artwork");
}

TEST_F(NowPlayingPaneViewTest, WithoutNowPlayingThePlaceholderShows) {
    // `now` isn't passed at all, and the pane has to treat that like a service without a track.
    ASSERT_TRUE(load("NowPlayingPane.qml", {}, {232, 92}));
    EXPECT_TRUE(harness.shown("nowPlayingPlaceholder"));
}

}  // namespace
}  // namespace velmar

