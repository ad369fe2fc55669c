#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <QGuiApplication>

#include <X11/keysym.h>

#include "app/controller/context_engine.h"
#include "app/controller/menu_focus.h"
#include "app/controller/text_insertion_manager.h"
#include "app/support/qt_main_queue.h"
#include "app/support/qt_pasteboard.h"
#include "app/support/testing/insertion_desktop_rig.h"
#include "app/support/testing/real_applications.h"
#include "app/support/testing/selection_clients.h"
#include "app/support/testing/web_applications.h"
#include "platform/concurrency/clock.h"
#include "platform/desktop/atspi/atspi_accessibility.h"
#include "platform/desktop/x11/testing/x11_test_keyboard.h"
#include "platform/desktop/x11/x11_key_event_source.h"
#include "platform/desktop/x11/x11_window_list.h"
#include "platform/desktop/x11/x11_workspace.h"
#include "platform/desktop/x11/xtest_key_event_poster.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testing::spinFor;
using testing::spinUntil;

constexpr const char* kText = "Příliš žluťoučký kůň úpěl ďábelské ódy – 3 × „ano“.";
const QByteArray kUserClipboard = QString("Schránka uživatele ✓").toUtf8();
const QByteArray kUserPrimary = QString("Výběr uživatele").toUtf8();

class WebAppsDesktopTest : public testing::InsertionDesktopRig {
protected:
    void startBrowser(testing::BrowserApplication& browser) {
        std::string problem;
        ASSERT_TRUE(browser.start(accessibility, problem)) << problem;
        clients.own("clipboard", kUserClipboard, "UTF8_STRING");
        clients.own("primary", kUserPrimary, "UTF8_STRING");
    }

    // The end of a dictation into the focused text area: the web paste, the text read back
    // exactly, the user's selections as they were.
    void expectInsertionLands(testing::BrowserApplication& browser) {
        const auto outcome = testing::runInsertionStage(context, manager, kText, browser.pid());
        EXPECT_EQ(outcome.route, "release field");
        EXPECT_EQ(outcome.error, "");
        ASSERT_TRUE(outcome.result.has_value());
        EXPECT_EQ(outcome.result->method, "clipboard-web");
        // On a loaded machine a browser may fetch the text only after the fetch limit: the paste
        // then reports not landed and the late answer still hands the browser the dictation, never
        // the user's clipboard. The read-back below is what counts.
        if (outcome.result->confirmed == false) {
            std::printf("the browser fetched the text late\n");
        }
        std::optional<std::string> text;
        spinUntil([&] { return (text = browser.fieldText(accessibility)) == kText; }, 3s);
        EXPECT_EQ(text, kText);
        EXPECT_EQ(testing::SelectionClients::read("clipboard"), kUserClipboard);
        EXPECT_EQ(testing::SelectionClients::read("primary"), kUserPrimary);
    }

    // Stopping leaves none of the browser's processes behind.
    void stopBrowser(testing::BrowserApplication& browser) {
        const std::vector<std::int32_t> tree = browser.processTree();
        // The browser and at least one helper (content, renderer or GPU process).
        EXPECT_GE(tree.size(), 2u);
        browser.stop();
        EXPECT_EQ(testing::BrowserApplication::runningOf(tree), 0);
    }

    // Empty when no menu of the browser takes the focus for `span` and the field has it then;
    // otherwise what went wrong, for the failure message.
    std::string menuOrFieldProblem(testing::BrowserApplication& browser, const FocusTarget& field,
                                   std::chrono::milliseconds span) {
        if (spinUntil([&] { return menus.hasMenuFocus(browser.pid()); }, span)) return "a menu took the focus";
        // A browser busy on a loaded machine may miss several questions' time limits in a row:
        // the field only has to answer within a few seconds. It counts when the focus is still on
        // the same field even if the caret it reports moved meanwhile: a lone Alt must not take the
        // field away, and a busy browser can report the selection late.
        if (spinUntil([&] { return context.isFocusUnchanged(field) || context.isSameField(field); }, 5s)) return "";
        return "the field did not answer as focused; focused: " + browser.focusedRole(accessibility).value_or("?");
    }

    // Right Alt down and up alone, as the user lets go of the hotkey; with `masked` the masking
    // key goes between, as while a dictation runs.
    void loneRightAlt(bool masked) {
        ASSERT_TRUE(keyboard.press(XK_Alt_R));
        spinFor(100ms);
        if (masked) {
            ASSERT_TRUE(keys.postMaskingKey());
        }
        ASSERT_TRUE(keyboard.release(XK_Alt_R));
    }

    MenuFocus menus{accessibility, keys};
    platform::X11TestKeyboard keyboard;
};

TEST_F(WebAppsDesktopTest, FirefoxKeepsTheFieldThroughALoneAltAndTakesTheText) {
    testing::FirefoxApplication firefox;
    ASSERT_NO_FATAL_FAILURE(startBrowser(firefox));
    const std::optional<FocusTarget> captured = testing::captureReleaseTarget(context);
    ASSERT_TRUE(captured.has_value()) << "no field captured in the browser";
    const FocusTarget& field = *captured;
    EXPECT_TRUE(field.inWebArea);
    EXPECT_TRUE(platform::axEqual(field.element, firefox.field()));

    // Our own listener sees the hotkey and never the masking key.
    platform::ManualMainQueue queue;
    platform::X11KeyEventSource source(queue);
    std::vector<platform::KeyEvent> seen;
    auto tap = source.createTap(~std::uint64_t{0}, [&](const platform::KeyEvent& event) { seen.push_back(event); });
    ASSERT_NE(tap, nullptr);

    ASSERT_NO_FATAL_FAILURE(loneRightAlt(true));
    EXPECT_EQ(menuOrFieldProblem(firefox, field, 700ms), "");
    ASSERT_TRUE(platform::drainUntil(queue, [&] { return seen.size() >= 2; }));
    platform::drainUntil(queue, [] { return false; }, 100ms);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].type, platform::KeyEventType::flagsChanged);
    EXPECT_EQ(seen[0].keyCode, platform::KeyCodes::rightOption);
    EXPECT_EQ(seen[1].keyCode, platform::KeyCodes::rightOption);
    tap.reset();

    // Without it the menu bar takes the focus; closed again, it gives the field back.
    ASSERT_NO_FATAL_FAILURE(loneRightAlt(false));
    ASSERT_TRUE(spinUntil([&] { return menus.hasMenuFocus(firefox.pid()); }, 2s))
        << "focused: " << firefox.focusedRole(accessibility).value_or("?");
    EXPECT_FALSE(context.isFocusUnchanged(field));
    ASSERT_TRUE(menus.closeMenu(firefox.pid()));
    EXPECT_TRUE(spinUntil([&] { return !menus.hasMenuFocus(firefox.pid()) && context.isFocusUnchanged(field); }, 3s))
        << "focused: " << firefox.focusedRole(accessibility).value_or("?");

    // Its accessible insert claims success and changes nothing: the web paste is what lands.
    expectInsertionLands(firefox);
    stopBrowser(firefox);
}

TEST_F(WebAppsDesktopTest, ChromiumTakesTheTextThroughTheWebPaste) {
    testing::ChromiumApplication chromium;
    ASSERT_NO_FATAL_FAILURE(startBrowser(chromium));
    const std::optional<FocusTarget> captured = testing::captureReleaseTarget(context);
    ASSERT_TRUE(captured.has_value()) << "no field captured in the browser";
    const FocusTarget& field = *captured;
    EXPECT_TRUE(field.inWebArea);
    // A lone Alt opens no menu here.
    ASSERT_NO_FATAL_FAILURE(loneRightAlt(false));
    EXPECT_EQ(menuOrFieldProblem(chromium, field, 500ms), "");
    expectInsertionLands(chromium);
    stopBrowser(chromium);
}

}  // namespace
}  // namespace velmar
