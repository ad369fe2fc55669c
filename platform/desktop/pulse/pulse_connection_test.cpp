/*
 * Runs the backends against two kinds of unusable server: a socket path where nothing exists, and
 * a socket that accepts connections but stays silent. Both tests check the answers as well as the
 * time taken, since the callers block while they wait. No real sound server is needed.
 */
#include "platform/desktop/pulse/pulse_connection.h"

#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/audio/testing/test_audio.h"
#include "platform/concurrency/main_queue.h"
#include "platform/desktop/pulse/pulse_audio_device_enumerator.h"
#include "platform/desktop/pulse/pulse_capture_backend.h"
#include "platform/desktop/pulse/pulse_microphone_access.h"
#include "platform/desktop/pulse/pulse_sound_player.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

// Without a sound server every backend falls back at once rather than fail or hang.
TEST(PulseConnection, BackendsWithoutAServerFallBack) {
    testsupport::TempDir folder;
    // The folder is new and holds no such socket, so connecting is refused rather than left
    // waiting.
    auto connection = std::make_shared<PulseConnection>("velmar-test", "unix:" + (folder.path() / "none").string(),
                                                        std::chrono::milliseconds(500));
    auto began = std::chrono::steady_clock::now();

    ManualMainQueue queue;
    PulseAudioDeviceEnumerator devices(connection, queue);
    EXPECT_FALSE(devices.deviceIDs());
    EXPECT_FALSE(devices.defaultInputDeviceID());
    EXPECT_FALSE(devices.inputChannelCount(0));
    EXPECT_FALSE(devices.addListener(AudioSystemProperty::devices,
                                     std::make_shared<const AudioPropertyListener>([](const auto&) {})));

    PulseMicrophoneAccess access(connection);
    EXPECT_EQ(access.status(), MicrophoneAuthorization::denied);
    // Empty until the completion runs, so the comparison below fails both when the answer is true
    // and when no answer came before requestAccess returned.
    std::optional<bool> granted;
    access.requestAccess([&granted](bool answer) { granted = answer; });
    EXPECT_EQ(granted, false);

    PulseCaptureBackend capture(connection);
    EXPECT_FALSE(capture.defaultDevice());
    EXPECT_FALSE(capture.device("velmar_pipe_source"));
    EXPECT_TRUE(capture.discoverDevices().empty());
    EXPECT_FALSE(capture.makeSession()->makeInput(CaptureDevice{"velmar_pipe_source", "Pipe"}));

    auto wav = folder.path() / "cue.wav";
    // A proper file of 4410 samples, a tenth of a second at 44100 Hz, so the refusal below is owed
    // to the missing server and not to the file.
    testaudio::writeAudioFile(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, testaudio::tone(880, 44100, 4410));
    PulseSoundPlayer player(connection);
    EXPECT_FALSE(player.createSound(wav));
    // No sound was created, so this has just to return; no result is checked.
    player.play(1);

    // Shows that the calls do not wait out their time-outs: seven of them at 500 ms each would
    // already take 3.5 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3));
}

// A server that takes the connection and never answers costs each request its time-out.
TEST(PulseConnection, ServerThatDoesNotAnswerTimesOut) {
    testsupport::TempDir folder;
    auto socketPath = folder.path() / "silent";
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Nothing calls accept: the kernel completes a client's connect from the backlog, so the
    // client sends its greeting and waits for an answer that does not come. A backlog of 4 has
    // room for the connection each of the two requests makes.
    ASSERT_EQ(::listen(listener, 4), 0);

    auto connection = std::make_shared<PulseConnection>("velmar-test", "unix:" + socketPath.string(),
                                                        std::chrono::milliseconds(300));
    ManualMainQueue queue;
    PulseAudioDeviceEnumerator devices(connection, queue);
    PulseMicrophoneAccess access(connection);
    // Building a PulseConnection starts its loop but does not contact the server, so the clock
    // starts with the requests.
    auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(devices.deviceIDs());
    EXPECT_EQ(access.status(), MicrophoneAuthorization::denied);
    auto took = std::chrono::steady_clock::now() - began;
    // Two requests at 300 ms each should take about 600 ms. The lower bound leaves 50 ms of slack
    // and still proves that the second request waited as well, instead of reusing the first one's
    // failure.
    EXPECT_GE(took, std::chrono::milliseconds(550));
    EXPECT_LT(took, std::chrono::seconds(3));
    ::close(listener);
}

}  // namespace
}  // namespace platform
