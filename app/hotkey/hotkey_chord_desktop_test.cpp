// Typing with the hotkey as AltGr on a Czech keyboard, into a field of our own Qt test program:
// the character arrives and no dictation starts; the key held alone still dictates.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <QProcess>

#include <X11/keysym.h>

#include "app/shell/testing/dictation_rig.h"
#include "platform/desktop/atspi/testing/desktop_app_accessibility.h"
#include "platform/desktop/testing/desktop_app_process.h"
#include "platform/secrets/in_memory_secret_store.h"

namespace velmar {
namespace {

using HotkeyChordDesktopTest = testing::DictationRig;
using testing::spinFor;
using testing::spinUntil;

// The right Alt key of a PC keyboard (evdev), AltGr on a Czech layout.
constexpr unsigned kRightAltKeyCode = 108;

int setKeyboardLayout(const QString& layout) { return QProcess::execute("setxkbmap", {layout}); }

TEST_F(HotkeyChordDesktopTest, AltGrOnACzechKeyboardTypesItsCharacterAndStartsNoDictation) {
    ASSERT_EQ(setKeyboardLayout("cz"), 0) << "setxkbmap cz";
    struct LayoutRestore {
        ~LayoutRestore() { setKeyboardLayout("us"); }
    } restore;

    testsupport::ScriptedSonioxServer server{{.apiKey = std::string(kDeveloperKey)}};
    speechtest::LoopbackConnections connections{server.loopback()};
    auto timers = std::make_shared<platform::ThreadScheduler>();
    KeychainStore keychain(std::make_shared<platform::InMemorySecretStore>());
    keychain.save(kDeveloperKey, "soniox");
    int providersMade = 0;
    DesktopServices::Options options;
    options.keychain = keychain;
    options.makeProvider = [&](STTProviderID id, std::shared_ptr<const CredentialSource> credentials) {
        ++providersMade;
        return std::shared_ptr<STTProvider>(
            STTProviderFactory::make(id, std::move(credentials), connections.factory(), timers));
    };
    options.polishTransport = std::make_shared<testing::RefusingPolishTransport>();
    DesktopServices services(std::move(options));
    ASSERT_EQ(services.settings.hotkey(), HotkeyChoice::rightOption);
    // The key in the keychain above, as a developer's build uses it.
    services.settings.setCredentialMode(CredentialMode::developerKey);

    std::string problem;
    auto target = platform::DesktopAppProcess::start(VELMAR_QT_TEXT_TARGET, problem);
    ASSERT_TRUE(target) << problem;
    const platform::AXElement application =
        platform::awaitAccessibleApplication(services.accessibility, target->pid(), 2);
    ASSERT_TRUE(application) << "the text program never showed its windows on the accessibility bus";
    ASSERT_EQ(target->command("set line "), "ok");
    ASSERT_EQ(target->command("focus line"), "ok");
    ASSERT_TRUE(spinUntil([&] {
        const auto front = services.workspace.frontmostApplication();
        return front && front->processIdentifier == target->pid() &&
               services.context.elementAttribute(application, "AXFocusedUIElement");
    })) << "the text program never came to the front with its field focused";

    AppController controller(services.controllerServices());
    std::vector<std::string> states;
    QObject::connect(&controller, &AppController::stateChanged,
                     [&] { states.emplace_back(rawValue(controller.state())); });
    int overlayShown = 0;
    QObject::connect(&services.overlayController.model(), &OverlayModel::modeChanged, [&] {
        overlayShown += services.overlayController.model().mode() != OverlayModel::Mode::idle ? 1 : 0;
    });
    controller.start();
    ASSERT_TRUE(spinUntil([&] { return controller.hotkeyActive(); })) << controller.lastError().value_or("");

    // AltGr+V as a typist presses it: the modifier leads, the letter follows.
    ASSERT_TRUE(keyboard.sendKeyCode(kRightAltKeyCode, true));
    spinFor(std::chrono::milliseconds(120));
    ASSERT_TRUE(keyboard.press(XK_v));
    ASSERT_TRUE(keyboard.release(XK_v));
    spinFor(std::chrono::milliseconds(60));
    ASSERT_TRUE(keyboard.sendKeyCode(kRightAltKeyCode, false));
    ASSERT_TRUE(spinUntil([&] { return target->command("text line") == "text %40"; }))
        << "the field holds " << target->command("text line");
    // Past the typing window and the double-tap window: nothing shows later either.
    spinFor(std::chrono::milliseconds(static_cast<int>(
        (AppController::typingWindow + AppController::doubleTapWindow) * 1000) + 400));
    EXPECT_EQ(states, std::vector<std::string>{});
    EXPECT_EQ(overlayShown, 0);
    EXPECT_EQ(providersMade, 0);
    EXPECT_FALSE(controller.activeID());
    EXPECT_TRUE(services.history.entries().empty());
    EXPECT_TRUE(services.latency.records().empty());
    EXPECT_FALSE(controller.lastError()) << *controller.lastError();

    // The same key held alone is a dictation: the overlay, the cue's state and the session.
    ASSERT_TRUE(keyboard.sendKeyCode(kRightAltKeyCode, true));
    ASSERT_TRUE(spinUntil([&] { return controller.capturing() && controller.state() == DictationState::recording; }))
        << controller.lastError().value_or("");
    EXPECT_EQ(providersMade, 1);
    EXPECT_GT(overlayShown, 0);
    EXPECT_TRUE(spinUntil([&] { return server.connectionCount() == 1; })) << "the session never reached the service";
    // Escape throws the dictation away while the key is still down.
    ASSERT_TRUE(keyboard.press(XK_Escape) && keyboard.release(XK_Escape));
    ASSERT_TRUE(spinUntil([&] { return !controller.activeID(); }));
    ASSERT_TRUE(keyboard.sendKeyCode(kRightAltKeyCode, false));
    spinFor(std::chrono::milliseconds(200));
    EXPECT_EQ(target->command("text line"), "text %40");
    EXPECT_TRUE(services.history.entries().empty());
    controller.terminate();
}

}  // namespace
}  // namespace velmar
