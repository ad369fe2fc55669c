// The overlay's panels, and the companions' beside it, on an X server without a compositing
// manager (the desktop session has none): over a window of one solid colour, the screen shows
// that colour right beside every shape the panels draw, never the black of their transparent
// margins, and a click beside a shape reaches the window below while a click on it reaches the
// overlay.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include "app/companions/mirror/mirror_panel.h"
#include "app/companions/mirror/testing/fake_mirror_capture_session.h"
#include "app/companions/timer/line_timer.h"
#include "app/overlay/overlay_controller.h"
#include "app/overlay/qt/overlay_panel.h"
#include "app/overlay/qt/panel_shaper.h"
#include "app/overlay/qt/qt_markers_window.h"
#include "app/overlay/qt/qt_tooltip_window.h"
#include "app/overlay/testing/desktop_overlay_services.h"
#include "app/settings/testing/recording_defaults.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/support/testing/xcb_gui_test.h"
#include "platform/desktop/testing/fake_looping_sound_player.h"
#include "platform/desktop/testing/fake_media_players.h"
#include "platform/desktop/testing/fake_output_volume.h"
#include "platform/desktop/testing/fake_system_settings.h"

// Last: Xlib's macros clash with names of the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace velmar {
namespace {

using testing::DesktopOverlayServices;
using testing::spinQtFor;
using testing::spinQtUntil;

const QRgb kBelow = qRgb(40, 150, 210);

// Counts the presses that reach a window.
class PressCounter : public QObject {
public:
    int presses = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) ++presses;
        return false;
    }
};

// Where an item is on the X screen (y down).
QRect screenRect(const QQuickItem& item) {
    const QRectF scene = item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
    return scene.translated(item.window()->position()).toAlignedRect();
}

class PanelShapeDesktopTest : public testing::XcbGuiTest {
protected:
    void SetUp() override {
        XcbGuiTest::SetUp();
        ASSERT_TRUE(display) << "cannot open the X display";
        // Another client's window of one colour over the whole screen, under everything of ours.
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = kBelow & 0xFFFFFF;
        attributes.event_mask = ButtonPressMask;
        below = XCreateWindow(display, DefaultRootWindow(display), 0, 0, kScreenWidth, kScreenHeight, 0,
                              CopyFromParent, InputOutput, CopyFromParent,
                              CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
        XMapWindow(display, below);
        XSync(display, False);
        pointer.moveTo(kScreenWidth - 2, kScreenHeight - 2);
    }
    void TearDown() override {
        controller.reset();
        if (!display) return;
        if (below) XDestroyWindow(display, below);
        XCloseDisplay(display);
    }

    // The presses on the window below since the last look.
    int pressesBelow() {
        XSync(display, False);
        int presses = 0;
        XEvent event;
        while (XCheckWindowEvent(display, below, ButtonPressMask, &event)) ++presses;
        return presses;
    }

    // What the screen shows in `area` (y down).
    QImage screenshot(const QRect& area) {
        XSync(display, False);
        XImage* image = XGetImage(display, DefaultRootWindow(display), area.x(), area.y(), unsigned(area.width()),
                                  unsigned(area.height()), AllPlanes, ZPixmap);
        if (!image) return {};
        QImage shot(area.size(), QImage::Format_RGB32);
        const auto channel = [](unsigned long pixel, unsigned long mask) {
            int shift = 0;
            while (mask && !(mask & 1)) {
                mask >>= 1;
                ++shift;
            }
            return int((pixel >> shift) & mask);
        };
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                shot.setPixel(x, y, qRgb(channel(pixel, image->red_mask), channel(pixel, image->green_mask),
                                         channel(pixel, image->blue_mask)));
            }
        XDestroyImage(image);
        return shot;
    }
    void keep(const QImage& shot, const std::string& name) {
        if (const char* folder = std::getenv("VELMAR_GALLERY_DIR"); folder && *folder) {
            QDir().mkpath(folder);
            shot.save(QString::fromUtf8(folder) + "/" + QString::fromStdString(name) + ".png");
        }
    }

    // Every pixel of `frame` more than a pixel away from the shapes shows the window below; the
    // shapes' corners show it too (they are rounded) and their insides never do.
    void expectOnlyShapesDrawn(const QImage& shot, const QRect& frame, const std::vector<QRect>& shapes,
                               const std::string& what) {
        int stray = 0;
        std::optional<QPoint> firstStray;
        for (int y = frame.top(); y <= frame.bottom(); ++y)
            for (int x = frame.left(); x <= frame.right(); ++x) {
                const QPoint p(x, y);
                if (std::any_of(shapes.begin(), shapes.end(),
                                [&](const QRect& s) { return s.adjusted(-1, -1, 1, 1).contains(p); }))
                    continue;
                if (shot.pixel(p - frame.topLeft()) == kBelow) continue;
                ++stray;
                if (!firstStray) firstStray = p;
            }
        EXPECT_EQ(stray, 0) << what << ": pixels beside the shapes hide the window below, the first at "
                            << firstStray.value_or(QPoint()).x() << "," << firstStray.value_or(QPoint()).y();
        for (const QRect& s : shapes) {
            // A shape cut by the screen's edge is straight there.
            if (frame.contains(s)) {
                for (const QPoint corner : {s.topLeft(), s.topRight(), s.bottomLeft(), s.bottomRight()})
                    EXPECT_EQ(shot.pixel(corner - frame.topLeft()), kBelow)
                        << what << ": the corner " << corner.x() << "," << corner.y() << " is not cut round";
            }
            // Inside, away from the rounded corners: the overlay all through. A pixel in from half
            // the short side is inside even a capsule, and leaves a 16-wide box two columns.
            const int inset = std::min(s.height(), s.width()) / 2 - 1;
            const QRect inside = s.adjusted(inset, 2, -inset, -2).intersected(frame);
            int showingThrough = 0;
            for (int y = inside.top(); y <= inside.bottom(); ++y)
                for (int x = inside.left(); x <= inside.right(); ++x)
                    if (shot.pixel(QPoint(x, y) - frame.topLeft()) == kBelow) ++showingThrough;
            EXPECT_EQ(showingThrough, 0) << what << ": the window below shows through the shape";
            EXPECT_GT(inside.width() * inside.height(), 0) << what;
        }
    }

    // A global rectangle (y up) on the X screen (y down).
    static QRect onScreen(const QRectF& global) {
        return QRectF(global.x(), kScreenHeight - global.y() - global.height(), global.width(), global.height())
            .toAlignedRect();
    }

    // The panel's region settled at `shape` (screen pixels) for a moment.
    bool settledAt(const overlay::PanelShaper& shaper, QQuickWindow& window, const QRect& shape) {
        const auto there = [&] { return shaper.region().boundingRect().translated(window.position()) == shape; };
        if (!spinQtUntil(there)) return false;
        spinQtFor(250);
        return there();
    }

    Display* display = XOpenDisplay(nullptr);
    Window below = 0;
    DesktopOverlayServices real;
    std::optional<OverlayController> controller;
};

struct ShapeCase {
    const char* name;
    bool notch;
    bool card;
};

void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.name; }

class OverlayShapeDesktopTest : public PanelShapeDesktopTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(OverlayShapeDesktopTest, TheScreenShowsTheWindowBelowBesideTheShapeAndClicksThereReachIt) {
    const ShapeCase& c = GetParam();
    controller.emplace(real.services());
    OverlayStyle style;
    style.notch = c.notch;
    controller->setStyle(style);
    controller->showIdle();
    if (c.card) {
        controller->showResult("Dobrý den, tohle je nadiktovaný text, který se na kartě zalomí do více řádků.");
    } else {
        controller->showRecording(DictationState::recording, 0.5f, false);
    }
    auto& panel = static_cast<OverlayPanel&>(controller->panel());
    QQuickWindow& window = *panel.window();
    ASSERT_TRUE(spinQtUntil([&] { return window.isExposed(); }));
    const QRect shape = onScreen(c.notch ? controller->notchShapeRect() : controller->anchorFrame());
    ASSERT_TRUE(settledAt(panel.shaper(), window, shape)) << "the shape never settled where the layout put it";
    const QRect frame = window.geometry();
    const QPoint beside(shape.left() - 8, shape.center().y());
    ASSERT_TRUE(frame.contains(shape) && frame.contains(beside)) << "room beside the shape";

    const QImage shot = screenshot(frame);
    keep(shot, std::string("panel-shape-") + c.name);
    expectOnlyShapesDrawn(shot, frame, {shape}, c.name);

    // Clicks, with the pointer over the shape first: in notch mode the panel takes the mouse only
    // then. Nothing runs the event loop between a move and its click.
    PressCounter overlay;
    window.installEventFilter(&overlay);
    const QPoint on(shape.left() + std::min(shape.height() / 2, 20), shape.center().y());
    pointer.moveTo(on.x(), on.y());
    ASSERT_TRUE(spinQtUntil([&] { return !panel.ignoresMouseEvents(); })) << "the panel never took the mouse";
    pressesBelow();
    pointer.click(beside.x(), beside.y());
    spinQtFor(150);
    EXPECT_EQ(pressesBelow(), 1) << "a click beside the shape did not reach the window below";
    EXPECT_EQ(overlay.presses, 0) << "the overlay took a click beside its shape";

    pointer.moveTo(on.x(), on.y());
    ASSERT_TRUE(spinQtUntil([&] { return !panel.ignoresMouseEvents(); }));
    pointer.click(on.x(), on.y());
    EXPECT_TRUE(spinQtUntil([&] { return overlay.presses == 1; })) << "a click on the shape did not reach it";
    EXPECT_EQ(pressesBelow(), 0) << "a click on the shape went through it";
    window.removeEventFilter(&overlay);
}

INSTANTIATE_TEST_SUITE_P(States, OverlayShapeDesktopTest,
                         ::testing::Values(ShapeCase{"notchRecording", true, false}, ShapeCase{"notchCard", true, true},
                                           ShapeCase{"floatingRecording", false, false},
                                           ShapeCase{"floatingCard", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The shapes the server has for a window, as a region.
QRegion serverShape(Display* display, Window window, int kind) {
    XSync(display, False);
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display, window, kind, &count, &ordering);
    QRegion region;
    for (int i = 0; i < count; ++i) region += QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
    if (rects) XFree(rects);
    return region;
}

TEST_F(PanelShapeDesktopTest, ACompositingManagerGetsTheWholeWindowAndClicksStayCut) {
    controller.emplace(real.services());
    controller->setStyle(OverlayStyle{});
    controller->showIdle();
    auto& panel = static_cast<OverlayPanel&>(controller->panel());
    QQuickWindow& window = *panel.window();
    ASSERT_TRUE(spinQtUntil([&] { return window.isExposed(); }));
    ASSERT_TRUE(settledAt(panel.shaper(), window, onScreen(controller->notchShapeRect())));
    const Window id = window.winId();
    const QRegion whole(0, 0, window.width(), window.height());
    const QRegion shapes = panel.shaper().region();
    ASSERT_FALSE(shapes.isEmpty());
    // Over the shape, so that the notch panel takes the mouse at all.
    const QPoint on = shapes.boundingRect().center() + window.position();
    pointer.moveTo(on.x(), on.y());
    ASSERT_TRUE(spinQtUntil([&] { return !panel.ignoresMouseEvents(); }));
    const auto same = [](const QRegion& a, const QRegion& b) { return (a ^ b).isEmpty(); };
    EXPECT_TRUE(same(serverShape(display, id, ShapeBounding), shapes)) << "cut without a compositing manager";

    // A compositing manager arrives: it shows translucency, so the window is whole again; the
    // pointer still passes beside the shapes.
    const Atom selection = XInternAtom(display, ("_NET_WM_CM_S" + std::to_string(DefaultScreen(display))).c_str(), False);
    Window manager = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, selection, manager, CurrentTime);
    ASSERT_TRUE(spinQtUntil([&] { return same(serverShape(display, id, ShapeBounding), whole); }))
        << "the window stayed cut under a compositing manager";
    EXPECT_FALSE(panel.shaper().cut());
    EXPECT_TRUE(same(serverShape(display, id, ShapeInput), shapes));

    // And leaves: cut again.
    XDestroyWindow(display, manager);
    ASSERT_TRUE(spinQtUntil([&] { return same(serverShape(display, id, ShapeBounding), shapes); }))
        << "the window was not cut again when the compositing manager left";
    EXPECT_TRUE(same(serverShape(display, id, ShapeInput), shapes));
}

TEST_F(PanelShapeDesktopTest, TheMarkersAndTheTooltipShowOnlyWhatTheyDraw) {
    auto services = real.services();
    services.markersWindowFactory = qtMarkersWindowFactory();
    controller.emplace(services);
    OverlayStyle floating;
    floating.notch = false;
    controller->setStyle(floating);
    controller->showIdle();
    controller->showMarkers();
    auto* markers = static_cast<QtMarkersWindow*>(controller->existingMarkersPanel());
    ASSERT_TRUE(markers);
    ASSERT_TRUE(spinQtUntil([&] { return markers->window()->isExposed(); }));
    std::vector<QRect> drawn;
    for (const char* placement : {"bottomCenter", "topCenter", "leftCenter", "rightCenter"}) {
        for (const QString& part : {QStringLiteral("markerBox-"), QStringLiteral("markerLabel-")}) {
            QQuickItem* item = testing::findIn(markers->rootItem(), part + placement);
            ASSERT_TRUE(item) << part.toStdString() << placement;
            drawn.push_back(screenRect(*item));
        }
    }
    // The overlay panel stands above the markers; its own cut is checked above.
    controller->panel().orderOut();
    spinQtFor(200);
    const QRect area = markers->window()->geometry();
    const QImage shot = screenshot(area);
    keep(shot, "panel-shape-markers");
    expectOnlyShapesDrawn(shot, area, drawn, "markers");

    QtTooltipWindow tooltip;
    const QSizeF size = tooltip.setText("Časovač");
    ASSERT_GT(size.width(), size.height());
    const QRectF global(300, 300, std::ceil(size.width()), std::ceil(size.height()));
    tooltip.setFrame(global);
    tooltip.orderFrontRegardless();
    ASSERT_TRUE(spinQtUntil([&] { return tooltip.window()->isExposed(); }));
    spinQtFor(150);
    const QRect capsule = onScreen(global);
    const QRect around = capsule.adjusted(-10, -10, 10, 10);
    const QImage tip = screenshot(around);
    keep(tip, "panel-shape-tooltip");
    expectOnlyShapesDrawn(tip, around, {capsule}, "tooltip");
}

// The notch's companions open from its nook: each panel stands 4 below the nook, centred on it,
// and the screen shows the card it draws and nothing of its transparent margin.
TEST_F(PanelShapeDesktopTest, TheCompanionPanelsShowOnlyTheirCardsRightBelowTheNook) {
    controller.emplace(real.services());
    controller->setStyle(OverlayStyle{});
    controller->setPlacement(OverlayPlacement::topCenter);
    controller->showIdle();
    auto& overlayPanel = static_cast<OverlayPanel&>(controller->panel());
    ASSERT_TRUE(spinQtUntil([&] { return overlayPanel.window()->isExposed(); }));
    const QRect nook = onScreen(controller->notchShapeRect());
    ASSERT_TRUE(settledAt(overlayPanel.shaper(), *overlayPanel.window(), nook));

    // The panel's window and its card, once the reveal has settled.
    const auto expectCardAlone = [&](QQuickWindow& window, const overlay::PanelShaper& shaper, const char* card,
                                     QSize size, const std::string& name) {
        ASSERT_TRUE(spinQtUntil([&] { return window.isExposed(); })) << name;
        const QRectF global = controller->notchShapeRect();
        const QRectF below(global.center().x() - size.width() / 2.0, global.top() - 4 - size.height(), size.width(),
                           size.height());
        EXPECT_EQ(window.geometry(), onScreen(below)) << name << ": right below the nook, centred on it";
        QQuickItem* drawn = testing::findIn(window.contentItem(), QString::fromUtf8(card));
        ASSERT_TRUE(drawn) << name;
        // Where the card stands once it has grown to its full size.
        const QRect shape = QRectF(drawn->parentItem()->mapToScene(drawn->position()), drawn->size())
                                .translated(window.position())
                                .toAlignedRect();
        ASSERT_TRUE(settledAt(shaper, window, shape)) << name << ": the window is not cut to the card";
        EXPECT_TRUE(shaper.cut()) << name;
        const QRect frame = window.geometry();
        const QImage shot = screenshot(frame);
        keep(shot, "panel-shape-" + name);
        expectOnlyShapesDrawn(shot, frame, {shape}, name);
    };

    settingstest::RecordingDefaults defaults;
    platform::FakeMediaPlayers players;
    platform::FakeOutputVolume output;
    platform::FakeLoopingSoundPlayer sounds;
    LineTimer timer{LineTimer::Services{defaults, real.clock, real.scheduler, real.mainQueue,
                                        LineTimerAlarm::Services{players, output, sounds, {}},
                                        qtLineTimerPanelFactory(), real.screens, real.pointerSource,
                                        real.pointerEvents}};
    timer.open(controller->anchorFrame(), OverlayPlacement::topCenter);
    auto* timerPanel = dynamic_cast<QtLineTimerPanel*>(timer.existingPanel());
    ASSERT_TRUE(timerPanel);
    expectCardAlone(timerPanel->window(), timerPanel->shaper(), "lineTimerCard", QSize(440, 150), "timer");
    timer.close();
    ASSERT_TRUE(spinQtUntil([&] { return !timerPanel->isVisible(); }));

    platform::FakeSystemSettings settings;
    auto* session = new testing::FakeMirrorCaptureSession;  // owned by the mirror
    CameraMirror mirror{CameraMirror::Services{
        real.clock, real.scheduler, real.mainQueue, std::unique_ptr<mirror::MirrorCaptureSession>(session),
        anchoredMirrorPanelFactory(
            {qtMirrorPanelWindowFactory(settings), real.screens, real.pointerSource, real.pointerEvents, real.mainQueue})}};
    mirror.open([this] { return controller->anchorFrame(); }, OverlayPlacement::topCenter, "");
    auto* mirrorPanel = dynamic_cast<AnchoredMirrorPanel*>(mirror.existingPanel());
    ASSERT_TRUE(mirrorPanel);
    auto& mirrorWindow = *dynamic_cast<QtMirrorPanel*>(mirrorPanel->window());
    expectCardAlone(mirrorWindow.window(), mirrorWindow.shaper(), "mirrorCard", QSize(384, 282), "mirror");
    mirror.close();
    ASSERT_TRUE(spinQtUntil([&] { return !mirrorWindow.isVisible(); }));
}

}  // namespace
}  // namespace velmar
