// Insert-last as the user meets it: after one whole dictation, Super+Shift+V pressed through XTest
// in the Qt and GTK text programs, in xterm and in Chromium, and each field read back from its
// program.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <X11/keysym.h>

#include "app/shell/testing/dictation_rig.h"
#include "app/support/testing/real_applications.h"
#include "app/support/testing/selection_clients.h"
#include "app/support/testing/terminal_applications.h"
#include "app/support/testing/web_applications.h"
#include "platform/desktop/atspi/testing/desktop_app_accessibility.h"
#include "platform/desktop/testing/desktop_app_process.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testing::spinFor;
using testing::spinUntil;

constexpr const char* kSpoken = "Objednal jsem ehm dvacet pět kusů za tři sta korun.";
constexpr const char* kPolished = "Objednal jsem 25 kusů za 300 Kč.";

class InsertLastDesktopTest : public testing::DictationRig {
protected:
    // Super+Shift+V as a user presses it: Super first, V last, released in the other order, Super
    // and Shift a moment after V (the paste must not arrive with them).
    void pressInsertLast() {
        for (const std::uint32_t key : {XK_Super_L, XK_Shift_L, XK_v}) ASSERT_TRUE(keyboard.press(key)) << key;
        ASSERT_TRUE(keyboard.release(XK_v));
        spinFor(500ms);
        for (const std::uint32_t key : {XK_Shift_L, XK_Super_L}) ASSERT_TRUE(keyboard.release(key)) << key;
    }

    // Waits until `read` gives `expected`, then a moment more: a V typed late would show by then.
    static ::testing::AssertionResult holdsExactly(const std::function<std::optional<std::string>()>& read,
                                                   const std::string& expected) {
        std::optional<std::string> seen;
        spinUntil([&] { return (seen = read()) == expected; }, 5s);
        spinFor(300ms);
        seen = read();
        if (seen == expected) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the field holds " << (seen ? "\"" + *seen + "\"" : "nothing readable");
    }
};

// One of the text programs, once it shows its windows on the accessibility bus.
std::optional<platform::DesktopAppProcess> startTextProgram(const char* program, DesktopServices& services) {
    std::string problem;
    auto started = platform::DesktopAppProcess::start(program, problem);
    EXPECT_TRUE(started) << problem;
    if (started && !platform::awaitAccessibleApplication(services.accessibility, started->pid(), 2)) {
        ADD_FAILURE() << program << " never showed its windows on the accessibility bus";
        started.reset();
    }
    return started;
}

TEST_F(InsertLastDesktopTest, SuperShiftVTypesExactlyTheLastDictationInEachProgram) {
    std::optional<platform::DesktopAppProcess> qt;
    const auto focusLine = [](platform::DesktopAppProcess& program, DesktopServices& services) {
        ASSERT_EQ(program.command("set line "), "ok");
        ASSERT_EQ(program.command("focus line"), "ok");
        ASSERT_TRUE(spinUntil([&] {
            if (!testing::focusWindowOf(program.pid())) return false;
            const auto front = services.workspace.frontmostApplication();
            const platform::AXElement application = services.accessibility.createApplication(program.pid());
            return front && front->processIdentifier == program.pid() &&
                   services.context.elementAttribute(application, "AXFocusedUIElement");
        })) << "the program never came to the front with its line focused";
    };
    const auto lineOf = [](platform::DesktopAppProcess& program) -> std::optional<std::string> {
        const std::string reply = program.command("text line");
        if (reply.rfind("text ", 0) != 0) return std::nullopt;
        return platform::percentDecode(reply.substr(5));
    };
    const std::string payload = std::string(kPolished) + " ";
    dictate(
        kSpoken,
        [&](DesktopServices& services) {
            if (auto started = startTextProgram(VELMAR_QT_TEXT_TARGET, services)) qt.emplace(std::move(*started));
            ASSERT_TRUE(qt);
            ASSERT_NO_FATAL_FAILURE(focusLine(*qt, services));
        },
        [&](DesktopServices& services, const testing::DictationRun& run) {
            ASSERT_TRUE(run.entry) << run.historyCount << " history entries";
            ASSERT_EQ(run.entry->text, kPolished);
            ASSERT_TRUE(holdsExactly([&] { return lineOf(*qt); }, payload)) << "the dictation itself";
            const QByteArray userClipboard = QString("Schránka uživatele ✓").toUtf8();
            const QByteArray userPrimary = QString("Výběr uživatele").toUtf8();
            clipboardOwners.own("clipboard", userClipboard, "UTF8_STRING");
            clipboardOwners.own("primary", userPrimary, "UTF8_STRING");

            // The Qt program's line, emptied: the key types the dictation, and no V.
            ASSERT_EQ(qt->command("set line "), "ok");
            ASSERT_NO_FATAL_FAILURE(pressInsertLast());
            EXPECT_TRUE(holdsExactly([&] { return lineOf(*qt); }, payload)) << "Qt";

            // The GTK program.
            std::optional<platform::DesktopAppProcess> gtk = startTextProgram(VELMAR_GTK_TEXT_TARGET, services);
            ASSERT_TRUE(gtk);
            ASSERT_NO_FATAL_FAILURE(focusLine(*gtk, services));
            ASSERT_NO_FATAL_FAILURE(pressInsertLast());
            EXPECT_TRUE(holdsExactly([&] { return lineOf(*gtk); }, payload)) << "GTK";

            // xterm shows no field over accessibility: the text goes in as one paste, as a
            // dictation's does. Pressed again, the key pastes again.
            testing::Xterm xterm;
            std::string problem;
            ASSERT_TRUE(xterm.start(services.accessibility, problem)) << problem;
            const std::string pasted = std::string(testing::TerminalApplication::pasteStart) + payload +
                                       std::string(testing::TerminalApplication::pasteEnd);
            ASSERT_NO_FATAL_FAILURE(pressInsertLast());
            EXPECT_TRUE(holdsExactly([&] { return xterm.received(); }, pasted)) << "xterm";
            ASSERT_NO_FATAL_FAILURE(pressInsertLast());
            EXPECT_TRUE(holdsExactly([&] { return xterm.received(); }, pasted + pasted)) << "xterm, again";
            xterm.stop();

            // A browser's text area takes Control+V, and no Control+Shift+Super+V.
            testing::ChromiumApplication chromium;
            ASSERT_TRUE(chromium.start(services.accessibility, problem)) << problem;
            ASSERT_NO_FATAL_FAILURE(pressInsertLast());
            EXPECT_TRUE(holdsExactly([&] { return chromium.fieldText(services.accessibility); }, payload))
                << "Chromium";
            chromium.stop();

            // The user's selections are as they were.
            EXPECT_EQ(testing::SelectionClients::read("clipboard"), userClipboard);
            EXPECT_EQ(testing::SelectionClients::read("primary"), userPrimary);

            // The history keeps the dictation once: insert-last types it again, it says nothing new.
            EXPECT_EQ(services.history.entries().size(), 1u);
        });
}

}  // namespace
}  // namespace velmar
