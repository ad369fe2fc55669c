// One whole dictation into a field of our own Qt test program, read back from that program.
#include <string>

#include "app/shell/testing/dictation_rig.h"
#include "platform/desktop/atspi/testing/desktop_app_accessibility.h"
#include "platform/desktop/testing/desktop_app_process.h"

namespace velmar {
namespace {

using DictationEndToEndDesktopTest = testing::DictationRig;
using testing::spinUntil;

// What the speaker says and the service hears: a filler and numbers spelled out.
constexpr const char* kSpoken = "Objednal jsem ehm dvacet pět kusů za tři sta korun.";
// The same after the fast polish: the filler gone, the numbers and the currency normalised.
constexpr const char* kPolished = "Objednal jsem 25 kusů za 300 Kč.";
constexpr const char* kUserClipboard = "schránka uživatele";

TEST_F(DictationEndToEndDesktopTest, SpeechWithTheHotkeyHeldLandsPolishedInTheFieldOfAnotherProgram) {
    // The user's clipboard holds a text of another program.
    ASSERT_NO_FATAL_FAILURE(clipboardOwners.own("clipboard", kUserClipboard, "UTF8_STRING"));
    std::optional<platform::DesktopAppProcess> target;
    dictate(
        kSpoken,
        [&](DesktopServices& services) {
            // The field of the other program, empty and focused, its program frontmost.
            std::string problem;
            auto started = platform::DesktopAppProcess::start(VELMAR_QT_TEXT_TARGET, problem);
            ASSERT_TRUE(started) << problem;
            target.emplace(std::move(*started));
            const platform::AXElement application =
                platform::awaitAccessibleApplication(services.accessibility, target->pid(), 2);
            ASSERT_TRUE(application) << "the text program never showed its windows on the accessibility bus";
            ASSERT_EQ(target->command("set line "), "ok");
            ASSERT_EQ(target->command("focus line"), "ok");
            ASSERT_TRUE(spinUntil([&] {
                const auto front = services.workspace.frontmostApplication();
                const auto focused = services.context.elementAttribute(application, "AXFocusedUIElement");
                return front && front->processIdentifier == target->pid() && focused;
            })) << "the text program never came to the front with its field focused";
        },
        [&](DesktopServices&, const testing::DictationRun& run) {
            const std::string reply = target->command("text line");
            ASSERT_EQ(reply.rfind("text ", 0), 0u) << reply;
            EXPECT_EQ(platform::percentDecode(reply.substr(5)), std::string(kPolished) + " ");
            ASSERT_TRUE(run.entry) << run.historyCount << " history entries";
            EXPECT_EQ(run.entry->text, kPolished);
            EXPECT_EQ(run.entry->outcome, "success") << run.entry->method.value_or("");
            EXPECT_FALSE(run.resultCardShown);
            // Nothing of the user's clipboard is lost, whichever way the text went in.
            EXPECT_EQ(testing::SelectionClients::read("clipboard").toStdString(), kUserClipboard);
            EXPECT_FALSE(run.lastError) << *run.lastError;
        });
}

}  // namespace
}  // namespace velmar
