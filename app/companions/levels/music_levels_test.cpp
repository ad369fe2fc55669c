/*
 * Checks MusicLevels against a fake capture and a manual clock: which streams a player's name
 * selects, when a tap starts and ends, and what the bars publish. The fake's event record also
 * receives the published levels, so a single list shows the order of taps, ends and publications.
 * Played blocks are analysed off the main thread and come back as main-queue tasks, which is why
 * the tests settle or drain the queue before they read the levels.
 */
#include "app/companions/levels/music_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/audio/testing/test_audio.h"
#include "platform/concurrency/manual_clock.h"
#include "platform/desktop/testing/fake_playback_capture.h"
#include "tests/support/queue_settling.h"

namespace velmar {
namespace {

using platform::PlaybackStream;

// 20 ms: a whole period of 50 Hz, so that blocks follow on without a jump.
std::vector<float> stereoTone(double frequency, float amplitude = 0.5f) {
    // 48000 / 50 = 960 samples make one period. A tone of 440 Hz does not fit evenly (8.8
    // periods), so it serves the tests that need some published sound and not an exact level.
    const auto mono = platform::testaudio::tone(frequency, 48000, 960, amplitude);
    return platform::testaudio::interleave({mono, mono});
}

// The size is checked as well because all_of is true for an empty list, which would otherwise pass
// as six silent bars.
bool allZero(const QList<qreal>& levels) {
    return levels.size() == 6 && std::all_of(levels.begin(), levels.end(), [](qreal v) { return v == 0; });
}

struct Fixture {
    platform::FakePlaybackCapture capture;
    platform::ManualClock clock;
    platform::ManualMainQueue mainQueue;
    MusicLevels levels{MusicLevels::Services{capture, clock, mainQueue}};

    Fixture() {
        // Stream 12 has no rate and stream 14 has an identifier but no program name, so selection
        // and rate must cope with blanks. Stream 13 is the one that following "spotify" must leave
        // out.
        capture.streams = {
            {11, "", "spotify", "Spotify", 44100},
            {12, "", "spotify-helper", "", 0},
            {13, "org.mozilla.firefox", "firefox", "Firefox", 48000},
            {14, "spotify.webplayer", "", "", 48000},
        };
        // Publications of the levels go into the same record as the taps, to show their order.
        QObject::connect(&levels, &MusicLevels::levelsChanged, [this] {
            capture.events.push_back(allZero(levels.levels()) ? "zeros" : "levels");
        });
    }

    // Plays a block into the newest tap and waits until its levels are published.
    bool playUntilPublished(const std::vector<float>& frames) {
        // The clock moves on by a whole publication interval first, so that the block is due for
        // publication. Without that, the wait below could run out with nothing new in the record.
        clock.advance(BandMeter::publicationInterval);
        // Taken before the block is played, so that a result arriving at once still counts as new.
        const auto before = capture.events.size();
        capture.play(frames);
        return testsupport::settleQueueUntil(mainQueue, [&] { return capture.events.size() > before; });
    }
};

TEST(MusicLevels, TapsEveryStreamOfThePlayerOnceAndNothingElse) {
    Fixture f;
    EXPECT_TRUE(allZero(f.levels.levels()));
    EXPECT_FALSE(f.levels.available());

    f.levels.follow("spotify");
    // The repeated call must leave no trace: the record below holds a single tap, not an end and a
    // second start.
    f.levels.follow("spotify");
    EXPECT_EQ(f.levels.running(), "spotify");
    // The player's program, a helper whose name goes on from it and an identifier that begins
    // with it; the first stream's rate.
    EXPECT_EQ(f.capture.events, (std::vector<std::string>{"zeros", "tap 11,12,14 at 44100"}));
    EXPECT_EQ(f.capture.liveTaps(), 1u);

    f.capture.events.clear();
    f.levels.follow(std::nullopt);
    // The tap ends before the bars are cleared, so that no later block can fill them again.
    EXPECT_EQ(f.capture.events, (std::vector<std::string>{"end 11,12,14", "zeros"}));
    EXPECT_EQ(f.levels.running(), std::nullopt);

    f.capture.events.clear();
    f.levels.follow(std::nullopt);
    EXPECT_TRUE(f.capture.events.empty()) << "idle stays idle";
}

TEST(MusicLevels, ThePlayersBundleIdentifiersFindTheirLinuxPrograms) {
    const std::vector<PlaybackStream> streams{
        {1, "", "spotify", "Spotify", 44100},
        {2, "com.spotify.Client", "spotify", "Spotify", 44100},  // the Flatpak
        {3, "org.gnome.Music", "python3.11", "Music", 48000},
        {4, "", "gnome-music", "Music", 48000},
        {5, "", "rhythmbox", "Rhythmbox", 44100},
        {6, "", "firefox", "Spotify – Web Player", 48000},
    };
    struct Case {
        std::string bundleID;
        std::vector<std::uint32_t> tapped;
    };
    // "com.spotify.client" finds stream 2 although the identifier there has a capital C.
    // "com.apple.Music" finds stream 3 by its identifier, as the program python3.11 says nothing,
    // and stream 4 by its program. Stream 6 has Spotify in its title alone and is not taken.
    for (const auto& c : std::vector<Case>{{"com.spotify.client", {1, 2}},
                                           {"com.apple.Music", {3, 4}},
                                           {"rhythmbox", {5}},
                                           {"com.example.player", {}}}) {
        std::vector<std::uint32_t> tapped;
        for (const auto& stream : MusicLevels::streamsOf(streams, c.bundleID)) tapped.push_back(stream.id);
        EXPECT_EQ(tapped, c.tapped) << c.bundleID;
    }
}

TEST(MusicLevels, AStreamWithoutARateIsAnalysedAt48kHz) {
    Fixture f;
    // The longer name selects stream 12 alone: a match goes on from the followed name, not back to
    // a shorter one. That stream's rate is 0, hence the fallback.
    f.levels.follow("spotify-helper");
    EXPECT_EQ(f.capture.events.back(), "tap 12 at 48000");
}

TEST(MusicLevels, PublishesTheMeterAndStaysAvailableThroughSilenceAndRestarts) {
    Fixture f;
    f.levels.follow("spotify");
    // Thirty blocks give the bar time to climb to its full height; each one must be published
    // before the next is played.
    for (int block = 0; block < 30; ++block) ASSERT_TRUE(f.playUntilPublished(stereoTone(50)));
    EXPECT_TRUE(f.levels.available());
    const auto levels = f.levels.levels();
    ASSERT_EQ(levels.size(), 6);
    EXPECT_DOUBLE_EQ(levels[0], 1.0) << "a deep tone fills the bass bar";
    EXPECT_LT(levels[5], levels[0]);

    // The bars sink over several publications rather than dropping at once, so forty silent blocks
    // are played and the test asks for nearly zero, not zero.
    for (int block = 0; block < 40; ++block) ASSERT_TRUE(f.playUntilPublished(std::vector<float>(960, 0.0f)));
    const auto faded = f.levels.levels();
    EXPECT_LT(*std::max_element(faded.begin(), faded.end()), 0.05);
    EXPECT_TRUE(f.levels.available());

    f.levels.follow(std::nullopt);
    // Availability, once earned by sound, outlives both the stop and the new start, though neither
    // has any sound yet.
    EXPECT_TRUE(f.levels.available());
    f.levels.follow("spotify");
    EXPECT_TRUE(f.levels.available());
}

TEST(MusicLevels, SilenceAloneNeverMakesTheBarsAvailable) {
    Fixture f;
    f.levels.follow("spotify");
    // The silent block is published like any other, so this shows that a publication by itself is
    // not enough to become available.
    ASSERT_TRUE(f.playUntilPublished(std::vector<float>(960, 0.0f)));
    EXPECT_FALSE(f.levels.available());
}

TEST(MusicLevels, SwitchingPlayersEndsTheFirstCaptureBeforeTheNextStarts) {
    Fixture f;
    f.levels.follow("spotify");
    ASSERT_TRUE(f.playUntilPublished(stereoTone(440)));
    f.capture.events.clear();
    f.levels.follow("firefox");
    // The bars are cleared between the two captures, so the new player does not begin with the old
    // one's levels. The rate follows the new stream: 48000 instead of 44100.
    EXPECT_EQ(f.capture.events, (std::vector<std::string>{"end 11,12,14", "zeros", "tap 13 at 48000"}));
    EXPECT_EQ(f.levels.running(), "firefox");
}

TEST(MusicLevels, APlayerWithoutStreamsOrARefusedTapLeavesItIdleAndIsTriedAgain) {
    Fixture f;
    f.levels.follow("rhythmbox");
    EXPECT_EQ(f.levels.running(), std::nullopt);
    EXPECT_EQ(f.capture.liveTaps(), 0u);

    f.capture.streams.push_back({20, "", "rhythmbox", "Rhythmbox", 44100});
    // The stream exists now, but the tap is refused. running() must stay empty, or the next
    // follow() of the same name would pass for a repeat and do nothing.
    f.capture.refuseTaps = true;
    f.levels.follow("rhythmbox");
    EXPECT_EQ(f.levels.running(), std::nullopt);
    EXPECT_TRUE(allZero(f.levels.levels()));

    f.capture.refuseTaps = false;
    f.levels.follow("rhythmbox");
    EXPECT_EQ(f.levels.running(), "rhythmbox");
    EXPECT_EQ(f.capture.events.back(), "tap 20 at 44100");
}

TEST(MusicLevels, LevelsStillQueuedAtATeardownAreDropped) {
    Fixture f;
    f.levels.follow("spotify");
    f.capture.play(stereoTone(440));
    // Their result is on its way to the main thread, not yet applied.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The analysis runs on another thread in real time, so the wait uses the steady clock; the
    // manual clock would never reach the deadline.
    while (f.mainQueue.pendingCount() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(f.mainQueue.pendingCount(), 1u);
    // The teardown comes while the result is queued. Draining then runs a task that belongs to an
    // ended capture, and it must change neither the bars nor the availability.
    f.levels.follow(std::nullopt);
    f.mainQueue.drain();
    EXPECT_TRUE(allZero(f.levels.levels()));
    EXPECT_FALSE(f.levels.available());
}

TEST(MusicLevels, WhenThePlayersStreamsEndItGoesIdleSoTheNextFollowLooksAgain) {
    Fixture f;
    f.levels.follow("spotify");
    ASSERT_TRUE(f.playUntilPublished(stereoTone(440)));
    f.capture.loseStreams();
    // The loss takes effect on the main queue, so running() is read after the drain.
    f.mainQueue.drain();
    EXPECT_EQ(f.levels.running(), std::nullopt);
    EXPECT_TRUE(allZero(f.levels.levels()));
    EXPECT_EQ(f.capture.liveTaps(), 0u);

    // The player returns under a new stream id. Following the same name works because the loss had
    // cleared running().
    f.capture.streams = {{30, "", "spotify", "Spotify", 44100}};
    f.levels.follow("spotify");
    EXPECT_EQ(f.capture.events.back(), "tap 30 at 44100");
}

}  // namespace
}  // namespace velmar
