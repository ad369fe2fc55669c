#include "app/companions/mirror/mirror_panel.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QWindow>

#include "app/companions/mirror/testing/scripted_mirror.h"
#include "app/overlay/qt/qt_panel_window.h"
#include "app/overlay/qt/qt_pointer_source.h"
#include "app/overlay/qt/qt_screen_list.h"
#include "app/overlay/qt/x11_pointer_event_monitor.h"
#include "app/support/qt_main_queue.h"
#include "app/support/testing/xcb_gui_test.h"
#include "platform/desktop/testing/fake_system_settings.h"

namespace velmar {
namespace {

// The scripted mirror as the panel's owner: opened and closed by the test, closed by the panel.
class Host final : public MirrorPanelHost {
public:
    mirrortest::ScriptedMirror mirror;
    int generationValue = 0;
    std::function<void()> onClose;

    QObject& panelModel() override { return mirror; }
    void setShown(bool shown) override { mirror.show(shown); }
    void setGrowsFrom(QPointF growsFrom) override {
        mirror.growsFrom = growsFrom;
        mirror.publish();
    }
    int generation() const override { return generationValue; }
    bool isClosed() const override { return mirror.phase == "closed"; }
    void closeMirror() override {
        mirror.close();
        ++generationValue;
        if (onClose) onClose();
    }
};

// The panel on the session's X server, with the real screens, pointer and press monitor.
class MirrorPanelDesktopTest : public testing::XcbGuiTest {
protected:
    MirrorPanelDesktopTest() {
        // What the mirror does with its panel as it closes, the order-out a moment later.
        host.onClose = [this] {
            panel.removeClickMonitors();
            host.setShown(false);
            scheduler.schedule(std::chrono::milliseconds(300), [this] { panel.orderOut(); });
        };
        host.mirror.attach("jabra", "Jabra Evolve");
        host.mirror.offer({{"builtin", "Interní mikrofon"}, {"jabra", "Jabra Evolve"}});
    }

    void open(QRectF anchor, OverlayPlacement placement) {
        host.mirror.to("starting");
        ++host.generationValue;
        panel.show(anchor, placement);
    }
    QtMirrorPanel& window() { return *dynamic_cast<QtMirrorPanel*>(panel.window()); }

    QtScheduler scheduler;
    QtMainQueue mainQueue;
    QtScreenList screens;
    QtPointerSource pointerSource;
    X11PointerEventMonitor pointerEvents{mainQueue};
    platform::FakeSystemSettings settings;
    Host host;
    AnchoredMirrorPanel panel{
        AnchoredMirrorPanel::Services{qtMirrorPanelWindowFactory(settings), screens, pointerSource, pointerEvents, mainQueue},
        host};
};

TEST_F(MirrorPanelDesktopTest, OpensAboveTheOverlayAndClosesOnAPressOutsideEveryPanel) {
    // The overlay at the bottom centre: a panel of the application itself (y up: 20 from the bottom).
    const QRectF overlayFrame(590, 20, 100, 30);
    auto overlay = overlay::makePanelWindow(false);
    overlay->setGeometry(590, kScreenHeight - 50, 100, 30);
    overlay->show();
    QWindow other;
    other.setGeometry(40, 40, 200, 150);
    other.show();
    ASSERT_TRUE(testing::spinQtUntil([&] { return overlay->isExposed() && other.isExposed(); }));

    open(overlayFrame, OverlayPlacement::bottomCenter);
    ASSERT_NE(panel.window(), nullptr);
    ASSERT_TRUE(testing::spinQtUntil([&] { return window().window().isExposed() && host.mirror.shown; }));
    EXPECT_EQ(window().window().geometry(), QRect(448, kScreenHeight - 54 - 282, 384, 282));
    EXPECT_EQ(window().frame(), QRectF(448, 54, 384, 282));
    EXPECT_EQ(host.mirror.growsFrom, companion_panel::bottom);
    EXPECT_TRUE(window().window().flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    ASSERT_NE(window().content(), nullptr);
    EXPECT_EQ(window().content()->objectName(), "mirrorView");

    // Presses into the mirror's panel and into the overlay's leave it open.
    pointer.click(640, kScreenHeight - 200);
    pointer.click(640, kScreenHeight - 35);
    testing::spinQtFor(300);
    EXPECT_EQ(host.mirror.closes, 0);

    // One into another window of the application closes it; the panel goes a moment later.
    pointer.click(100, 100);
    EXPECT_TRUE(testing::spinQtUntil([&] { return host.mirror.closes == 1; }));
    EXPECT_EQ(panel.clickMonitorCount(), 0u);
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(testing::spinQtUntil([&] { return !window().isVisible(); }));

    // And so does one onto the desktop.
    open(overlayFrame, OverlayPlacement::bottomCenter);
    ASSERT_TRUE(testing::spinQtUntil([&] { return window().window().isExposed(); }));
    pointer.click(1000, 100);
    EXPECT_TRUE(testing::spinQtUntil([&] { return host.mirror.closes == 2; }));
}

TEST_F(MirrorPanelDesktopTest, APressOnTheMicrophoneMenuKeepsTheMirrorOpen) {
    host.mirror.to("live");
    open(QRectF(590, 20, 100, 30), OverlayPlacement::bottomCenter);
    ASSERT_TRUE(testing::spinQtUntil([&] { return window().window().isExposed() && host.mirror.shown; }));
    testing::spinQtFor(600);
    QQuickItem* chip = nullptr;
    std::function<QQuickItem*(QQuickItem*)> find = [&](QQuickItem* item) -> QQuickItem* {
        if (item->objectName() == "mirrorMicChooser") return item;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* found = find(child)) return found;
        return nullptr;
    };
    chip = find(window().content());
    ASSERT_NE(chip, nullptr);
    const QPoint centre = chip->mapToGlobal(QPointF(chip->width() / 2, chip->height() / 2)).toPoint();
    pointer.click(centre.x(), centre.y());
    QWindow* menu = nullptr;
    ASSERT_TRUE(testing::spinQtUntil([&] {
        menu = qobject_cast<QWindow*>(chip->property("menuWindow").value<QObject*>());
        return menu && menu->isExposed();
    }));
    // The first entry, above the checked one under the pointer.
    const QPoint first = menu->geometry().topLeft() + QPoint(40, 5 + 11);
    pointer.click(first.x(), first.y());
    EXPECT_TRUE(testing::spinQtUntil([&] { return host.mirror.picked == QStringList{"builtin"}; }));
    testing::spinQtFor(300);
    EXPECT_EQ(host.mirror.closes, 0);
}

TEST_F(MirrorPanelDesktopTest, StaysInsideTheScreenAndRelayoutBringsItBackAfterAMove) {
    const struct {
        OverlayPlacement placement;
        QRectF anchor;
        QRect geometry;  // Qt's, y down
    } cases[] = {
        {OverlayPlacement::topCenter, QRectF(0, 770, 60, 30), QRect(6, 34, 384, 282)},
        {OverlayPlacement::rightCenter, QRectF(1250, 0, 30, 60), QRect(862, 800 - 6 - 282, 384, 282)},
        {OverlayPlacement::leftCenter, QRectF(0, 350, 30, 100), QRect(34, 800 - 259 - 282, 384, 282)},
    };
    for (const auto& c : cases) {
        open(c.anchor, c.placement);
        ASSERT_TRUE(testing::spinQtUntil([&] { return window().window().isExposed(); }));
        EXPECT_EQ(window().window().geometry(), c.geometry);
        window().window().setPosition(c.geometry.topLeft() + QPoint(200, 150));
        ASSERT_TRUE(testing::spinQtUntil([&] { return window().window().position() != c.geometry.topLeft(); }));
        panel.relayout();
        EXPECT_TRUE(testing::spinQtUntil([&] { return window().window().geometry() == c.geometry; }));
        host.closeMirror();
        ASSERT_TRUE(testing::spinQtUntil([&] { return !window().isVisible(); }));
    }
}

}  // namespace
}  // namespace velmar
