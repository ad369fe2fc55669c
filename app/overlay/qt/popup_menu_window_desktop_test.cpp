#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

#include "app/overlay/qt/popup_menu_window.h"
#include "app/support/testing/xcb_gui_test.h"
#include "platform/desktop/x11/testing/x11_test_keyboard.h"

// Last: Xlib's macros (None, Bool) clash with names of the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace velmar {
namespace {

using overlay::PopupMenuWindow;
using testing::spinQtFor;
using testing::spinQtUntil;

class PopupMenuWindowDesktopTest : public testing::XcbGuiTest {
protected:
    static constexpr QSize kMenu{140, 100};

    void SetUp() override {
        XcbGuiTest::SetUp();
        ASSERT_TRUE(display) << "cannot open the X display";
        ASSERT_TRUE(keyboard.ready()) << keyboard.problem();
        menu.resize(kMenu);
        // What the menu's items stand for: counts the presses that reach its content.
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nMouseArea { anchors.fill: parent; property int presses: 0;"
                          " onPressed: presses++ }",
                          QUrl());
        probe = qobject_cast<QQuickItem*>(component.create());
        ASSERT_TRUE(probe) << component.errorString().toStdString();
        probe->setParent(&menu);
        probe->setParentItem(menu.contentItem());
    }
    void TearDown() override {
        if (display) XCloseDisplay(display);
    }

    // Where the X server has the window (y down, as Qt's).
    QRect serverFrame() {
        XSync(display, False);
        Window root = 0, child = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        if (!XGetGeometry(display, menu.winId(), &root, &x, &y, &width, &height, &border, &depth)) return {};
        XTranslateCoordinates(display, menu.winId(), root, 0, 0, &x, &y, &child);
        return QRect(x, y, int(width), int(height));
    }
    bool open(QPoint at) {
        menu.popupAt(at);
        if (!spinQtUntil([&] { return menu.isExposed(); })) return false;
        // The grabs are taken once the window is mapped.
        spinQtFor(150);
        return true;
    }
    int presses() const { return probe ? probe->property("presses").toInt() : -1; }

    Display* display = XOpenDisplay(nullptr);
    platform::X11TestKeyboard keyboard;
    QQmlEngine engine;
    PopupMenuWindow menu;
    QQuickItem* probe = nullptr;
};

TEST_F(PopupMenuWindowDesktopTest, OpensBesideThePointerAndFlipsAtTheScreensEdges) {
    const struct {
        const char* name;
        QPoint at;
        QPoint origin;
    } cases[] = {
        {"room", {400, 300}, {400, 300}},
        {"rightEdge", {kScreenWidth - 20, 300}, {kScreenWidth - 20 - kMenu.width(), 300}},
        {"bottomEdge", {400, kScreenHeight - 10}, {400, kScreenHeight - 10 - kMenu.height()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(open(c.at));
        EXPECT_EQ(serverFrame(), QRect(c.origin, kMenu));
        menu.hide();
        ASSERT_TRUE(spinQtUntil([&] { return !menu.isVisible(); }));
    }
}

TEST_F(PopupMenuWindowDesktopTest, APressOnItReachesItsItemsAndAPressElsewhereClosesIt) {
    ASSERT_TRUE(open({400, 300}));
    pointer.click(460, 340);
    ASSERT_TRUE(spinQtUntil([&] { return presses() == 1; })) << "the press did not reach the menu's items";
    EXPECT_TRUE(menu.isVisible());
    // Far from the menu, where nothing of ours is: the menu's grab takes the press and closes.
    pointer.click(900, 650);
    ASSERT_TRUE(spinQtUntil([&] { return !menu.isVisible(); })) << "a press outside did not close it";
    EXPECT_EQ(presses(), 1);
}

TEST_F(PopupMenuWindowDesktopTest, EscapeClosesIt) {
    ASSERT_TRUE(open({400, 300}));
    // The pointer over the menu, as after the secondary click that opened it.
    pointer.moveTo(420, 320);
    ASSERT_TRUE(keyboard.press(XK_Escape));
    ASSERT_TRUE(keyboard.release(XK_Escape));
    ASSERT_TRUE(spinQtUntil([&] { return !menu.isVisible(); })) << "Escape did not close it";
    EXPECT_EQ(presses(), 0);
}

}  // namespace
}  // namespace velmar
