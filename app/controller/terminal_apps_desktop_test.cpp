#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <QGuiApplication>

#include "app/controller/context_engine.h"
#include "app/controller/text_insertion_manager.h"
#include "app/support/qt_main_queue.h"
#include "app/support/qt_pasteboard.h"
#include "app/support/testing/insertion_desktop_rig.h"
#include "app/support/testing/real_applications.h"
#include "app/support/testing/selection_clients.h"
#include "app/support/testing/terminal_applications.h"
#include "platform/concurrency/clock.h"
#include "platform/desktop/atspi/atspi_accessibility.h"
#include "platform/desktop/x11/x11_window_list.h"
#include "platform/desktop/x11/x11_workspace.h"
#include "platform/desktop/x11/xtest_key_event_poster.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testing::spinFor;
using testing::spinUntil;
using testing::TerminalApplication;

struct Terminal {
    const char* name;
    std::function<std::unique_ptr<TerminalApplication>()> make;
    // The role of its focused element on the accessibility bus; absent for a terminal that is
    // not on the bus at all.
    std::optional<std::string> focusedRole;
};

const Terminal kTerminals[] = {
    {"GnomeTerminal", [] { return std::make_unique<testing::GnomeTerminal>(); },
     std::string(ContextEngine::terminalRole)},
    {"Xterm", [] { return std::make_unique<testing::Xterm>(); }, std::nullopt},
};

void PrintTo(const Terminal& terminal, std::ostream* out) { *out << terminal.name; }

// Control characters spelled out, so that a failure shows what the terminal sent.
std::string visible(const std::optional<std::string>& bytes) {
    if (!bytes) return "<nothing recorded>";
    std::string out;
    for (const char c : *bytes) {
        if (c == '\x1b') {
            out += "\\e";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

class TerminalPasteTest : public testing::InsertionDesktopRig, public ::testing::WithParamInterface<Terminal> {};

// Dictating into a terminal: the text is pasted (a terminal's caret cannot tell whether a paste
// arrived, so it is never captured as a field), the program inside receives exactly the text as
// one paste, and the user's CLIPBOARD and PRIMARY come back.
TEST_P(TerminalPasteTest, TheDictationIsPastedAndBothSelectionsComeBack) {
    const Terminal& terminal = GetParam();
    const auto program = terminal.make();
    std::string problem;
    ASSERT_TRUE(program->start(accessibility, problem)) << problem;

    const auto front = workspace.frontmostApplication();
    ASSERT_TRUE(front);
    ASSERT_EQ(front->processIdentifier, program->pid()) << "the terminal is not frontmost";
    const platform::AXElement application = accessibility.createApplication(program->pid());
    if (terminal.focusedRole) {
        ASSERT_TRUE(application) << "the terminal is not on the accessibility bus";
        EXPECT_EQ(context.stringAttribute(context.elementAttribute(application, "AXFocusedUIElement"), "AXRole"),
                  terminal.focusedRole);
    } else {
        EXPECT_FALSE(application) << "the terminal is on the accessibility bus after all";
    }

    const QByteArray userClipboard = "schránka uživatele";
    const QByteArray userPrimary = "vybraný text";
    ASSERT_NO_FATAL_FAILURE(clients.own("clipboard", userClipboard, "UTF8_STRING"));
    ASSERT_NO_FATAL_FAILURE(clients.own("primary", userPrimary, "UTF8_STRING"));
    ASSERT_TRUE(spinUntil([&] { return pasteboard.data(0, "text/plain") == testing::bytesOf(userClipboard); }));
    spinFor(50ms);  // the owner change reaches the change count through the event loop

    const std::string text = "Příliš žluťoučký kůň úpěl ďábelské ódy";
    const testing::InsertionStageOutcome outcome = testing::runInsertionStage(context, manager, text, program->pid());
    EXPECT_EQ(outcome.route, "release blind");
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.result, (InsertionResult{"clipboard-blind", std::nullopt}));

    const std::string pasted = std::string(TerminalApplication::pasteStart) + text +
                               std::string(TerminalApplication::pasteEnd);
    EXPECT_TRUE(spinUntil([&] { return program->received() == pasted; }, 3s)) << visible(program->received());
    EXPECT_EQ(program->fieldText(accessibility), text);
    EXPECT_EQ(testing::SelectionClients::read("clipboard"), userClipboard);
    EXPECT_EQ(testing::SelectionClients::read("primary"), userPrimary);

    program->stop();
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalPasteTest, ::testing::ValuesIn(kTerminals),
                         [](const ::testing::TestParamInfo<Terminal>& info) { return info.param.name; });

}  // namespace
}  // namespace velmar
