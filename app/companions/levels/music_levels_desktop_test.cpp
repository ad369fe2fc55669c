/*
 * Runs MusicLevels against a live PulseAudio session instead of a fake: two tone players sound at
 * once, and the bars must show just the one being followed. Results come in through a main queue
 * that the test settles by hand, so readings are taken while or after it settles. The pactl counts
 * at the end check on the server's side that the capture is gone while both players go on.
 */
#include "app/companions/levels/music_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/desktop/pulse/pulse_playback_capture.h"
#include "platform/desktop/pulse/testing/pulse_test_session.h"
#include "platform/desktop/pulse/testing/pulse_tone_player.h"
#include "tests/support/queue_settling.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
namespace pulsetest = platform::pulsetest;

// `levels` is declared last, so it is built after the services it is given and destroyed before
// them.
struct Session {
    platform::PulsePlaybackCapture capture{std::make_shared<platform::PulseConnection>("velmar-test")};
    platform::SystemClock clock;
    platform::ManualMainQueue mainQueue;
    MusicLevels levels{MusicLevels::Services{capture, clock, mainQueue}};

    // Follows the player as soon as its stream plays.
    void followOnceItPlays(const std::string& player) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        // running() stays empty while the player has no stream yet, so follow() is tried again, 20
        // ms apart. After 5 s this returns without a word; the caller must check running() itself.
        while (!levels.running() && std::chrono::steady_clock::now() < deadline) {
            levels.follow(player);
            if (!levels.running()) std::this_thread::sleep_for(20ms);
        }
    }

    // The band that reads loudest once the levels have settled on one for a while.
    std::optional<qsizetype> steadyLoudestBand() {
        std::optional<qsizetype> band;
        int sameFor = 0;
        testsupport::settleQueueUntil(mainQueue, [&] {
            const auto current = levels.levels();
            const auto loudest = std::max_element(current.begin(), current.end()) - current.begin();
            // A reading below 0.9 neither counts nor breaks the run. The first loud reading sets
            // the count to 0, so 22 readings of one band are needed to get past 20.
            if (current[loudest] < 0.9) return false;
            sameFor = band == loudest ? sameFor + 1 : 0;
            band = loudest;
            return sameFor > 20;
        }, 5s);
        return sameFor > 20 ? band : std::nullopt;
    }
};

TEST(MusicLevels, FollowsThePlayersToneInTheNullSink) {
    if (auto missing = pulsetest::missingSession()) FAIL() << *missing;
    Session s;
    pulsetest::TonePlayer bass("velmar-bass-player", 50, 0.5f);
    pulsetest::TonePlayer treble("velmar-treble-player", 10000, 0.5f);

    s.followOnceItPlays("velmar-bass-player");
    ASSERT_EQ(s.levels.running(), "velmar-bass-player");
    EXPECT_EQ(s.steadyLoudestBand(), 0) << "only the bass player is heard";
    EXPECT_TRUE(s.levels.available());
    // The treble player sounds all the while, so a capture of the whole sink would lift this bar
    // too.
    EXPECT_LT(s.levels.levels()[5], 0.3);

    s.levels.follow("velmar-treble-player");
    ASSERT_EQ(s.levels.running(), "velmar-treble-player");
    EXPECT_EQ(s.steadyLoudestBand(), 5);
    EXPECT_LT(s.levels.levels()[0], 0.3);

    s.levels.follow(std::nullopt);
    testsupport::settleQueue(s.mainQueue, 100ms);
    EXPECT_EQ(s.levels.levels(), QList<qreal>(6, 0.0));
    EXPECT_TRUE(s.levels.available());
    EXPECT_EQ(pulsetest::run("pactl list short source-outputs | wc -l"), "0");
    EXPECT_EQ(pulsetest::run("pactl list sink-inputs | grep -c 'Corked: no'"), "2") << "the players play on";
}

}  // namespace
}  // namespace velmar
