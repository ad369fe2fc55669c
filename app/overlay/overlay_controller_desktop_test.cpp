// The overlay controller over the real panel, screens, pointer, measurer and clipboard, on the
// session's X server: what the user sees lands where the layout says, and the focused field of
// another program keeps its focus throughout.
#include <optional>
#include <string>

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include "app/overlay/overlay_controller.h"
#include "app/overlay/testing/desktop_overlay_services.h"
#include "app/support/testing/xcb_gui_test.h"
#include "platform/desktop/testing/desktop_app_process.h"

// Last: Xlib's macros clash with names of the headers above.
#include <X11/Xlib.h>

namespace velmar {
namespace {

using testing::DesktopOverlayServices;
using testing::spinQtFor;
using testing::spinQtUntil;

class OverlayControllerDesktopTest : public testing::XcbGuiTest {
protected:
    void SetUp() override {
        XcbGuiTest::SetUp();
        ASSERT_TRUE(display) << "cannot open the X display";
        std::string problem;
        auto started = platform::DesktopAppProcess::start(VELMAR_QT_TEXT_TARGET, problem);
        ASSERT_TRUE(started) << problem;
        target.emplace(std::move(*started));
        ASSERT_EQ(target->command("focus line"), "ok");
        ASSERT_TRUE(spinQtUntil([&] { return inputFocus() != focusBefore && inputFocus() > 1; }));
        focusBefore = inputFocus();
    }
    void TearDown() override {
        controller.reset();
        if (display) XCloseDisplay(display);
    }

    Window inputFocus() {
        XSync(display, False);
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        return focus;
    }
    // Where the X server has the panel, in global coordinates (y up).
    QRectF serverFrame() { return testing::panelServerFrame(display, *controller, kScreenHeight); }
    void makeController() {
        controller.emplace(real.services());
    }

    Display* display = XOpenDisplay(nullptr);
    std::optional<platform::DesktopAppProcess> target;
    Window focusBefore = 0;

    DesktopOverlayServices real;
    std::optional<OverlayController> controller;
};

TEST_F(OverlayControllerDesktopTest, TheNotchOverlayHangsFromTheTopAndNeverTakesTheFocus) {
    makeController();
    controller->setStyle(OverlayStyle{});  // notch on: the application's start-up style
    controller->showIdle();
    ASSERT_TRUE(spinQtUntil([&] { return controller->panel().isVisible(); }));
    spinQtFor(200);
    // No top panel in the session: the menu bar counts as 22 pt, the body hangs 5 pt below it,
    // and the panel keeps the size of the largest idle content (546 x 379), centred at the top.
    EXPECT_EQ(serverFrame(), QRectF(367, 421, 546, 379));
    EXPECT_EQ(controller->model().shapeSize(), QSizeF(108, 28));
    EXPECT_EQ(inputFocus(), focusBefore);

    controller->showRecording(DictationState::recording, 0.4f, false);
    spinQtFor(100);
    EXPECT_EQ(controller->model().mode(), OverlayModel::Mode::active);
    EXPECT_EQ(controller->model().shapeSize(), QSizeF(110, 28));
    EXPECT_EQ(inputFocus(), focusBefore);

    // The card's height comes from the real view laid out around the text.
    controller->showResult("Dobrý den, tohle je nadiktovaný text, který se na kartě zalomí do více řádků.");
    spinQtFor(200);
    const QSizeF card = controller->model().shapeSize();
    EXPECT_EQ(card.width(), 420);
    EXPECT_GE(card.height(), 30);
    EXPECT_LE(card.height(), 360);
    EXPECT_EQ(serverFrame().width(), 546);
    EXPECT_EQ(inputFocus(), focusBefore) << "the card may take the keyboard only when the user clicks it";

    controller->copyResult();
    ASSERT_TRUE(spinQtUntil([&] {
        return QGuiApplication::clipboard()->text() ==
               QString::fromUtf8("Dobrý den, tohle je nadiktovaný text, který se na kartě zalomí do více řádků.");
    }));
    controller->dismissResult();
    EXPECT_EQ(controller->model().mode(), OverlayModel::Mode::idle);
    EXPECT_EQ(inputFocus(), focusBefore);
}

TEST_F(OverlayControllerDesktopTest, TheFloatingIdleLineSitsAtTheBottomEdge) {
    makeController();
    controller->setPlacement(OverlayPlacement::bottomCenter);
    OverlayStyle floating;
    floating.notch = false;
    controller->setStyle(floating);
    controller->showIdle();
    ASSERT_TRUE(spinQtUntil([&] { return controller->panel().isVisible(); }));
    spinQtFor(200);
    // Stopped by the screen's bottom edge, the line moves down inside the panel instead.
    EXPECT_EQ(serverFrame(), QRectF(576, 0, 128, 68));
    EXPECT_EQ(controller->model().edgeShift(), QSizeF(0, 25));
    EXPECT_EQ(inputFocus(), focusBefore);
}

}  // namespace
}  // namespace velmar
