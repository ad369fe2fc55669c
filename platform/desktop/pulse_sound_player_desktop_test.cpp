/*
 * Plays a short sound through the session's sound server and counts the streams that appear, to
 * show that play returns early and that a repeated play gets a stream of its own. The counting
 * runs on a second connection, which subscribes before the first play so that no start is missed.
 * Files that are missing or hold no audio must give no sound.
 */
#include "platform/desktop/pulse_sound_player.h"

#include <gtest/gtest.h>

#include <pulse/pulseaudio.h>
#include <sndfile.h>

#include <atomic>

#include "platform/audio/testing/test_audio.h"
#include "platform/desktop/testing/pulse_test_session.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

TEST(PulseSoundPlayer, PlaysEachTimeWithoutWaitingForTheSoundToEnd) {
    if (auto missing = pulsetest::missingSession()) {
        FAIL() << *missing;
    }
    testsupport::TempDir folder;
    auto wav = folder.path() / "cue.wav";
    // 8820 samples at 44100 Hz last 200 ms, so even one play that waited for the end would break
    // the 150 ms bound below.
    testaudio::writeAudioFile(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, testaudio::tone(880, 44100, 8820, 0.3f));
    auto text = folder.path() / "notes.wav";
    testaudio::writeBytes(text, {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'});

    // Every play of a cached sample shows up as a new stream into a sink.
    PulseConnection watcher("velmar-test-watcher");
    std::atomic<int> streams{0};
    ASSERT_TRUE(watcher.addSubscriber(PA_SUBSCRIPTION_MASK_SINK_INPUT, [&streams](std::uint32_t type, std::uint32_t) {
        if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_NEW) {
            ++streams;
        }
    }));

    PulseSoundPlayer player(std::make_shared<PulseConnection>("velmar-test"));
    EXPECT_FALSE(player.createSound(text));
    EXPECT_FALSE(player.createSound(folder.path() / "missing.wav"));
    auto sound = player.createSound(wav);
    ASSERT_TRUE(sound);

    auto began = std::chrono::steady_clock::now();
    player.play(*sound);
    player.play(*sound);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(150)) << "play waited for the sound";
    player.play(*sound + 100);  // unknown: nothing

    // The server reports streams after play has returned, so the count is polled, for five seconds
    // at most.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (streams < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(streams, 2);
}

}  // namespace
}  // namespace platform
