#pragma once

// One whole dictation through the application's own composition, with nothing faked below the
// controller: the developer key stored by scripts/set-developer-key in the session's keyring, the
// right Alt key held through XTest, Czech speech from espeak-ng through the session's pipe source
// and PulseAudio, and the Soniox protocol spoken by a loopback server. The test supplies the
// field: another program, started and focused before the hotkey goes down.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QApplication>

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "app/controller/app_controller.h"
#include "app/shell/desktop_services.h"
#include "app/shell/testing/dictation_inputs.h"
#include "app/support/testing/selection_clients.h"
#include "platform/concurrency/thread_scheduler.h"
#include "platform/desktop/pulse/testing/pulse_test_session.h"
#include "platform/desktop/x11/testing/x11_test_keyboard.h"
#include "speech/providers/stt_provider_factory.h"
#include "speech/testing/loopback_connection.h"
#include "tests/support/scripted_soniox_server.h"
#include "tests/support/temp_dir.h"

namespace velmar::testing {

// The language-model polish has no business in a fast-mode dictation of the direct style; should
// it be asked, the request is refused here rather than sent anywhere and the call is counted.
class RefusingPolishTransport final : public PolishTransport {
public:
    PolishReply send(const platform::HttpRequest&, double, std::stop_token) const override {
        ++calls;
        throw std::runtime_error("no language-model service in this test");
    }
    mutable std::atomic<int> calls{0};
};

// What one dictation left behind.
struct DictationRun {
    std::optional<HistoryEntry> entry;   // the one history entry, when there is exactly one
    std::size_t historyCount = 0;
    std::optional<std::string> lastError;
    bool resultCardShown = false;
    std::string apiKey;                  // what the service was told
    std::size_t audioBytes = 0;          // what it heard
    std::vector<std::string> violations; // protocol faults the service saw
    int polishCalls = 0;
};

class DictationRig : public ::testing::Test {
protected:
    static constexpr const char* kDeveloperKey = "soniox-developer-key-e2e";

    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs with-desktop-session";
        ASSERT_EQ(platform::pulsetest::missingSession(), std::nullopt);
        ASSERT_TRUE(keyboard.ready()) << keyboard.problem();
        // The settings, the history and the stores of this run live in folders of its own.
        for (const char* folder : {"config", "data"}) std::filesystem::create_directories(root.path() / folder);
        ::setenv("XDG_CONFIG_HOME", (root.path() / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root.path() / "data").c_str(), 1);
        // The overlay draws with Qt Quick's software renderer: Mesa's GL driver is unloaded before
        // the sanitizer build's leak check, which then cannot tell the driver's own memory from ours.
        ::setenv("QT_QUICK_BACKEND", "software", 1);
    }

    // Speaks `spoken` into the microphone with the hotkey held, while the service hears `spoken`
    // over the stretch that holds the voice. `focus` starts and focuses the field once the
    // application's services exist; `inspect` looks at the outcome while they still do.
    void dictate(const std::string& spoken, const std::function<void(DesktopServices&)>& focus,
                 const std::function<void(DesktopServices&, const DictationRun&)>& inspect) {
        const int rate = std::atoi(platform::pulsetest::sessionVariable("VELMAR_PIPE_SOURCE_RATE").c_str());
        ASSERT_GT(rate, 0);
        const std::vector<std::int16_t> voice = czechSpeech(spoken, rate, root.path());
        const double seconds = static_cast<double>(voice.size()) / rate;
        ASSERT_GT(seconds, 2.0) << "espeak-ng gave almost nothing";
        ASSERT_NO_FATAL_FAILURE(storeDeveloperKey(kDeveloperKey));

        testsupport::ScriptedSonioxServer server{
            {.script = {.utterances = {{spoken, 0.3, seconds - 0.7}}}, .apiKey = std::string(kDeveloperKey)}};
        speechtest::LoopbackConnections connections{server.loopback()};
        auto timers = std::make_shared<platform::ThreadScheduler>();
        auto polish = std::make_shared<RefusingPolishTransport>();

        DesktopServices::Options options;
        options.makeProvider = [&](STTProviderID id, std::shared_ptr<const CredentialSource> credentials) {
            return std::shared_ptr<STTProvider>(
                STTProviderFactory::make(id, std::move(credentials), connections.factory(), timers));
        };
        options.polishTransport = polish;
        DesktopServices services(std::move(options));
        ASSERT_EQ(services.settings.credentialMode(), CredentialMode::developerKey);
        ASSERT_EQ(services.settings.provider(), STTProviderID::soniox);
        ASSERT_EQ(services.settings.hotkey(), HotkeyChoice::rightOption);

        ASSERT_NO_FATAL_FAILURE(focus(services));

        AppController controller(services.controllerServices());
        controller.start();
        ASSERT_TRUE(spinUntil([&] { return controller.hotkeyActive(); }, std::chrono::seconds(5)))
            << controller.lastError().value_or("");

        ASSERT_TRUE(keyboard.press(XK_Alt_R));
        ASSERT_TRUE(spinUntil([&] { return controller.capturing(); }, std::chrono::seconds(8)))
            << controller.lastError().value_or("");
        {
            platform::pulsetest::PipeSourceFeeder microphone(voice, rate);
            ASSERT_TRUE(spinUntil([&] { return microphone.done(); },
                                  std::chrono::milliseconds(static_cast<int>(seconds * 1000) + 5000)));
            spinFor(std::chrono::milliseconds(300));  // what the sound server still buffers reaches the capture
        }
        ASSERT_TRUE(keyboard.release(XK_Alt_R));

        ASSERT_TRUE(spinUntil([&] { return !services.history.entries().empty() && !controller.activeID(); },
                              std::chrono::seconds(20)))
            << "the dictation did not end: " << controller.lastError().value_or("");

        DictationRun run;
        run.historyCount = services.history.entries().size();
        if (run.historyCount == 1) run.entry = services.history.entries().front();
        run.lastError = controller.lastError();
        run.resultCardShown = services.overlayController.isPresentingResult();
        EXPECT_TRUE(server.waitUntilEnded(0));
        const auto wire = server.connection(0);
        if (wire.configuration && wire.configuration->contains("api_key")) {
            run.apiKey = wire.configuration->at("api_key").get<std::string>();
        }
        run.audioBytes = wire.audioByteCount();
        run.violations = server.violations();
        run.polishCalls = polish->calls;
        inspect(services, run);
        // The service heard the speech with the stored key.
        EXPECT_EQ(run.apiKey, kDeveloperKey);
        EXPECT_GT(run.audioBytes, static_cast<std::size_t>(seconds * 0.8 * rate * 2));
        EXPECT_EQ(run.violations, std::vector<std::string>{});
        EXPECT_EQ(run.polishCalls, 0);
        controller.terminate();
    }

    static inline int argc = 1;
    static inline char name[] = "tests";
    static inline char* argv[] = {name, nullptr};
    QApplication app{argc, argv};
    platform::X11TestKeyboard keyboard;
    testsupport::TempDir root;
    SelectionClients clipboardOwners;
};

}  // namespace velmar::testing
