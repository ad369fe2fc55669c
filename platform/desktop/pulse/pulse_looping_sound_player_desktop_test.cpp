/*
 * Plays a very short file through a real sound server and watches the server's own list of
 * playback streams with pactl. The counts are for the whole server, so the test needs a session in
 * which nothing else plays. It covers refused files, looping past the file's end, stopping twice
 * and dropping a sound without stopping it.
 */
#include "platform/desktop/pulse/pulse_looping_sound_player.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <thread>

#include "platform/audio/testing/test_audio.h"
#include "platform/desktop/pulse/testing/pulse_test_session.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

int sinkInputs() { return std::stoi(pulsetest::run("pactl list short sink-inputs | wc -l")); }

// The server drops a stream shortly after its client let go of it.
int sinkInputsSettlingAt(int expected) {
    // Polls for up to three seconds and returns the last count even when it is wrong, so a failed
    // expectation shows the real number.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int count = sinkInputs();
    while (count != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        count = sinkInputs();
    }
    return count;
}

TEST(PulseLoopingSoundPlayer, LoopsOnTheDefaultSinkUntilStopped) {
    if (auto missing = pulsetest::missingSession()) FAIL() << *missing;
    testsupport::TempDir folder;
    // The theme's sounds are Ogg Vorbis; a tenth of a second, so that only a loop outlasts it.
    const auto ringtone = folder.path() / "alarm-clock-elapsed.oga";
    // The 2 * 4410 values are shared by two channels, which leaves 4410 frames: 0.1 seconds at
    // 44100 Hz.
    testaudio::writeAudioFile(ringtone, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2,
                              testaudio::tone(660, 44100, 2 * 4410, 0.3f));
    const auto text = folder.path() / "notes.oga";
    // The extension promises audio but the content is plain text, so the refusal has to come from
    // decoding.
    testaudio::writeBytes(text, {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'});

    PulseLoopingSoundPlayer player(std::make_shared<PulseConnection>("velmar-test"));
    EXPECT_EQ(player.playLooping(text), nullptr);
    EXPECT_EQ(player.playLooping(folder.path() / "missing.oga"), nullptr);
    // Neither refusal may leave a stream behind on the server.
    EXPECT_EQ(sinkInputs(), 0);

    auto sound = player.playLooping(ringtone);
    ASSERT_NE(sound, nullptr);
    // No polling is needed here, because playLooping returns only once its stream is ready.
    EXPECT_EQ(sinkInputs(), 1);
    // Six times the length of the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(sinkInputs(), 1) << "still playing long after the file's end";
    // A paused stream would be listed as well, so this also checks that the one stream is running.
    EXPECT_EQ(pulsetest::run("pactl list sink-inputs | grep -c 'Corked: no'"), "1");

    sound->stop();
    EXPECT_EQ(sinkInputsSettlingAt(0), 0);
    // A second stop has to be harmless, and so does the one the destructor makes in the reset that
    // follows.
    sound->stop();
    sound.reset();

    // Dropping a sound ends it too.
    auto another = player.playLooping(ringtone);
    ASSERT_NE(another, nullptr);
    EXPECT_EQ(sinkInputs(), 1);
    another.reset();
    EXPECT_EQ(sinkInputsSettlingAt(0), 0);
}

}  // namespace
}  // namespace platform
