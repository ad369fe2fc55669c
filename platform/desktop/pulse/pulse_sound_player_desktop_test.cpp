/*
 * Checks against a running sound server that unreadable files are refused and that play returns at
 * once while both requested sounds still start.
 */
#include "platform/desktop/pulse/pulse_sound_player.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include "platform/audio/testing/test_audio.h"
#include "platform/desktop/pulse/testing/pulse_test_session.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

TEST(PulseSoundPlayer, PlaysEachTimeWithoutWaitingForTheSoundToEnd) {
    if (auto missing = pulsetest::missingSession()) {
        FAIL() << *missing;
    }
    testsupport::TempDir folder;
    auto wav = folder.path() / "cue.wav";
    // 8820 samples at 44100 Hz last 200 ms, longer than the 150 ms allowed for both plays below,
    // so waiting for even one would fail the test.
    testaudio::writeAudioFile(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, testaudio::tone(880, 44100, 8820, 0.3f));
    auto text = folder.path() / "notes.wav";
    // The name ends in .wav, so only the content can give it away.
    testaudio::writeBytes(text, {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'});

    // Set up before the first play, so that no start is missed.
    pulsetest::PlaybackWatcher watcher;
    ASSERT_TRUE(watcher.subscribed());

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

    EXPECT_EQ(watcher.waitForStarts(2), 2);
}

}  // namespace
}  // namespace platform
