/*
 * Runs dictations through a real X server, a PulseAudio session and the Soniox protocol spoken
 * with a loopback server, while the insertion stays a fake that collects the text. Events from
 * outside arrive in real time but the controller lives on a manual clock, so waitFor() drains the
 * main queue and moves that clock along with the real one. Both tests put their key source,
 * microphone and provider in place before make(), then press a key, feed a tone and wait for the
 * text.
 */
#include "app/controller/app_controller.h"

#include <chrono>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>
#include <X11/keysym.h>

#include "app/controller/audio_capture_manager.h"
#include "app/controller/testing/app_controller_harness.h"
#include "platform/concurrency/thread_scheduler.h"
#include "platform/desktop/pulse/pulse_audio_device_enumerator.h"
#include "platform/desktop/pulse/pulse_capture_backend.h"
#include "platform/desktop/pulse/pulse_connection.h"
#include "platform/desktop/pulse/pulse_microphone_access.h"
#include "platform/desktop/pulse/testing/pulse_test_session.h"
#include "platform/desktop/x11/testing/x11_test_keyboard.h"
#include "platform/desktop/x11/x11_key_event_source.h"
#include "speech/providers/stt_provider_factory.h"
#include "speech/testing/loopback_connection.h"
#include "tests/support/scripted_soniox_server.h"

namespace velmar::controllertest {
namespace {

using namespace std::chrono_literals;

// A dictation through the real keyboard, microphone and recognition protocol: the right Option
// key held on the X server through XTest, a tone played into the session's pipe source, the
// Soniox protocol spoken by a loopback server; the text reaches the insertion seam.
class DictationDesktopTest : public AppControllerHarness {
protected:
    // Runs the main queue and moves manual time with real time until `done` or the limit.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        // Each pass drains the queue, tests the condition, sleeps 5 ms and gives the manual clock
        // the real time that has gone by. Moving `last` forward keeps any stretch from being
        // counted twice. The final call to done() catches a condition met during the last sleep;
        // on a timeout the result is false.
        const auto end = std::chrono::steady_clock::now() + limit;
        auto last = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < end) {
            queue.drain();
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
            const auto now = std::chrono::steady_clock::now();
            clock.advance(now - last);
            scheduler.advance(0ns);
            last = now;
        }
        return done();
    }
    void holdFor(std::chrono::milliseconds held) {
        // A condition that never holds makes waitFor() use up the whole time. A plain sleep would
        // leave the main queue and the manual clock standing still while the key is held.
        waitFor([] { return false; }, held);
    }
    // Dictations go to the loopback Soniox stand-in with its key, on the right Option key.
    void dictateThrough(testsupport::ScriptedSonioxServer& server) {
        connections = std::make_unique<speechtest::LoopbackConnections>(server.loopback());
        // The provider comes from the real factory, with connections that lead to the loopback
        // server and timers on a ThreadScheduler instead of the fixture's manual scheduler. The
        // lambda reads `connections` when it is called, so that member has to be set and stay
        // alive.
        providerMaker = [this](STTProviderID id, std::shared_ptr<const CredentialSource> credentials) {
            return std::shared_ptr<STTProvider>(
                STTProviderFactory::make(id, std::move(credentials), connections->factory(), timers));
        };
        KeychainStore(keychainStore).save("soniox-key", "soniox");
        settings->setHotkey(HotkeyChoice::rightOption);
    }

    std::unique_ptr<speechtest::LoopbackConnections> connections;
    std::shared_ptr<platform::ThreadScheduler> timers = std::make_shared<platform::ThreadScheduler>();
};

TEST_F(DictationDesktopTest, AHeldKeyDictatesThroughTheMicrophoneAndTheServiceIntoTheField) {
    ASSERT_EQ(platform::pulsetest::missingSession(), std::nullopt);
    platform::X11TestKeyboard keyboard;
    ASSERT_TRUE(keyboard.ready()) << keyboard.problem();
    // atoi() gives 0 for an empty or non-numeric value. The check below stops the test before the
    // rate is used to size the tone or as a divisor.
    const int pipeRate = std::atoi(platform::pulsetest::sessionVariable("VELMAR_PIPE_SOURCE_RATE").c_str());
    ASSERT_GT(pipeRate, 0);

    platform::X11KeyEventSource keySource(queue);
    hotkeys = std::make_unique<HotkeyManager>(keySource, queue, clock);
    // Capture, microphone access and device listing share this one connection to the sound server.
    auto pulse = std::make_shared<platform::PulseConnection>("velmar-dictation-test");
    platform::PulseMicrophoneAccess access{pulse};
    AudioCaptureManager microphone{std::make_shared<platform::PulseCaptureBackend>(pulse), access,
                                   AudioInputDevices(std::make_shared<platform::PulseAudioDeviceEnumerator>(pulse, queue)),
                                   clock};
    audioOverride = &microphone;

    // The server answers with scripted text whatever it hears, so a plain tone will do in place of
    // speech.
    testsupport::ScriptedSonioxServer server{
        {.script = {.utterances = {{"Dobrý den.", 0.2, 0.6}}}, .apiKey = "soniox-key"}};
    dictateThrough(server);

    make().start();
    // The key is pressed only once the hotkey is active, so that the press cannot come before
    // anything listens for it.
    ASSERT_TRUE(waitFor([&] { return controller->hotkeyActive(); }, 2s));

    // Four seconds of a 440 Hz tone, loud enough to count as sound.
    std::vector<float> tone(static_cast<std::size_t>(pipeRate) * 4);
    // Sample i lies i / pipeRate seconds into the tone. At a rate of 48000, for example, one
    // period takes about 109 samples. The four seconds outlast the 2.5 seconds of holding, which
    // leaves room for a slow start.
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(2 * M_PI * 440.0 * i / pipeRate);
    platform::pulsetest::PipeSourceFeeder feeder(platform::pulsetest::toInt16(tone), pipeRate);

    ASSERT_TRUE(keyboard.press(XK_Alt_R));
    // Waiting for the capture first means that the 2.5 seconds are measured from the start of
    // recording, not from the key press.
    ASSERT_TRUE(waitFor([&] { return controller->capturing(); }, 3s));
    holdFor(2500ms);
    ASSERT_TRUE(keyboard.release(XK_Alt_R));

    ASSERT_TRUE(waitFor([&] { return !insertion.texts.empty(); }, 15s)) << controller->lastError().value_or("");
    EXPECT_EQ(insertion.texts, std::vector<std::string>{"Dobrý den. "});
    // The text reaches the insertion before the run is over, so the history is read only after the
    // active ID has gone.
    EXPECT_TRUE(waitFor([&] { return !controller->activeID(); }, 2s));
    EXPECT_EQ(historyOutcomes(), std::vector<std::string>{"success"});
    EXPECT_EQ(latency->records().front().input_device.empty(), false);
    ASSERT_TRUE(server.waitUntilEnded(0));
    // Read after the connection has ended, so the audio count is final. The lower limit below is
    // 16000 * 2 * 2 = 64000 bytes, two seconds of 16-bit mono sound at 16 kHz; 2.5 seconds would
    // give 80000, so up to half a second may be lost at the edges.
    const auto wire = server.connection(0);
    EXPECT_EQ(wire.configuration->at("api_key"), "soniox-key");
    // About two and a half seconds of 16-bit audio went over the wire.
    EXPECT_GT(wire.audioByteCount(), static_cast<std::size_t>(16000 * 2 * 2));
    EXPECT_FALSE(controller->lastError());
}

TEST_F(DictationDesktopTest, AMissingMicrophoneIsToldAtThePressAndTheNextPressRecordsOnceItIsBack) {
    ASSERT_EQ(platform::pulsetest::missingSession(), std::nullopt);
    platform::X11TestKeyboard keyboard;
    ASSERT_TRUE(keyboard.ready()) << keyboard.problem();
    const int pipeRate = std::atoi(platform::pulsetest::sessionVariable("VELMAR_PIPE_SOURCE_RATE").c_str());
    ASSERT_GT(pipeRate, 0);

    platform::X11KeyEventSource keySource(queue);
    hotkeys = std::make_unique<HotkeyManager>(keySource, queue, clock);
    auto pulse = std::make_shared<platform::PulseConnection>("velmar-unplugged-test");
    // The permission manager built below uses this same access object, so permission and capture
    // ask the same sound server.
    platform::PulseMicrophoneAccess access{pulse};
    // The permission the controller acts on is read from the sound server too.
    permissions = std::make_unique<PermissionManager>(PermissionManager::Services{
        access, accessibility, inputMonitoring, systemSettings, activation, scheduler, queue});
    AudioCaptureManager microphone{std::make_shared<platform::PulseCaptureBackend>(pulse), access,
                                   AudioInputDevices(std::make_shared<platform::PulseAudioDeviceEnumerator>(pulse, queue)),
                                   clock};
    audioOverride = &microphone;
    testsupport::ScriptedSonioxServer server{
        {.script = {.utterances = {{"Dobrý den.", 0.2, 0.6}}}, .apiKey = "soniox-key"}};
    dictateThrough(server);

    // The source is gone before the controller starts, so the first press is what meets the
    // missing microphone.
    platform::pulsetest::UnpluggedPipeSource unplugged;
    make().start();
    ASSERT_TRUE(waitFor([&] { return controller->hotkeyActive(); }, 2s));
    // A missing device is not a refused permission: the permission still reads as granted.
    EXPECT_TRUE(permissions->microphone());

    ASSERT_TRUE(keyboard.press(XK_Alt_R));
    // The error has to appear while the key is still down, not after the release.
    ASSERT_TRUE(waitFor([&] { return controller->lastError().has_value(); }, 3s));
    ASSERT_TRUE(keyboard.release(XK_Alt_R));
    EXPECT_EQ(controller->lastError(), std::string(AudioCaptureManager::noMicrophoneMessage));
    // The permission polls come and go; nothing is uninstalled for a missing input.
    scheduler.advance(30s);
    queue.drain();
    EXPECT_TRUE(permissions->microphone());
    EXPECT_TRUE(controller->hotkeyActive());
    EXPECT_TRUE(insertion.texts.empty());
    // The failed run must be over before the source returns, so that the next press starts a fresh
    // one.
    EXPECT_TRUE(waitFor([&] { return !controller->activeID(); }, 3s));

    unplugged.restore();
    std::vector<float> tone(static_cast<std::size_t>(pipeRate) * 4);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(2 * M_PI * 440.0 * i / pipeRate);
    platform::pulsetest::PipeSourceFeeder feeder(platform::pulsetest::toInt16(tone), pipeRate);
    ASSERT_TRUE(keyboard.press(XK_Alt_R));
    // The same controller and capture manager record again without a restart, which shows that
    // they look for the device anew at the press.
    ASSERT_TRUE(waitFor([&] { return controller->capturing(); }, 3s)) << controller->lastError().value_or("");
    holdFor(2500ms);
    ASSERT_TRUE(keyboard.release(XK_Alt_R));
    ASSERT_TRUE(waitFor([&] { return !insertion.texts.empty(); }, 15s)) << controller->lastError().value_or("");
    EXPECT_EQ(insertion.texts, std::vector<std::string>{"Dobrý den. "});
}

}  // namespace
}  // namespace velmar::controllertest
