/*
 * Checks the ducking against a fake that records each query and command as text, such as "state
 * vlc" or "pause vlc", in the order received. The expected lists are exact, so an extra query or a
 * command to the wrong player fails a test. Listing the players and checking whether one is
 * running leave no entry in these lists. Captured log lines show why a player was skipped.
 */
#include "app/controller/media_ducking.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/desktop/testing/fake_media_players.h"
#include "platform/log/capture_log_sink.h"

namespace velmar {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class MediaDuckingTest : public ::testing::Test {
protected:
    // The ducking lines, each checked for its logger and level.
    std::vector<std::string> duckingLines() const {
        // The checks in the loop do not stop it, so one wrong record still leaves the full list of
        // messages to compare.
        std::vector<std::string> lines;
        for (const auto& record : logs.records()) {
            if (record.category != "ducking") continue;
            EXPECT_EQ(record.subsystem, "cz.tavrin.dictation.poc");
            EXPECT_EQ(record.level, platform::LogLevel::notice);
            lines.push_back(record.message);
        }
        return lines;
    }

    platform::ScopedLogCapture logs;
    // Declared before the ducking, which is built with a reference to it and must be destroyed
    // first.
    platform::FakeMediaPlayers players;
    MediaDucking ducking{players};
};

TEST_F(MediaDuckingTest, OnlyAPausedPlayerIsQueriedAndLeftAlone) {
    players.launch("spotify", "paused");

    ducking.pauseMusic();
    EXPECT_THAT(players.calls(), ElementsAre("state spotify"));
    EXPECT_THAT(duckingLines(), ElementsAre("ducking pause: spotify state=paused, skipped"));
    EXPECT_THAT(ducking.pausedByUs(), IsEmpty());

    ducking.resumeMusic();
    // Still the single query from the pause: the resume added neither a query nor a command.
    EXPECT_THAT(players.calls(), ElementsAre("state spotify"));
    EXPECT_EQ(players.currentState("spotify"), "paused");
}

TEST_F(MediaDuckingTest, PlayingPlayersArePausedInOrderAndResumedInTheSameOrder) {
    players.launch("vlc.instance4711", "playing");
    players.launch("rhythmbox", "stopped");
    players.launch("spotify", "playing");

    ducking.pauseMusic();
    // The players were launched in another order; the fake lists them by name. Each playing one
    // gets its pause right after its query, before the next player is queried.
    EXPECT_THAT(players.calls(), ElementsAre("state rhythmbox", "state spotify", "pause spotify",
                                             "state vlc.instance4711", "pause vlc.instance4711"));
    EXPECT_THAT(duckingLines(), ElementsAre("ducking pause: rhythmbox state=stopped, skipped",
                                            "ducking pause: spotify paused", "ducking pause: vlc.instance4711 paused"));
    EXPECT_THAT(ducking.pausedByUs(), ElementsAre("spotify", "vlc.instance4711"));

    // Calls and log are emptied so that the checks below see the resume alone.
    players.clearCalls();
    logs.sink().clear();
    ducking.resumeMusic();
    // No "state" entries: the resume relies on the recorded set and does not ask what a player is
    // doing now.
    EXPECT_THAT(players.calls(), ElementsAre("play spotify", "play vlc.instance4711"));
    EXPECT_THAT(duckingLines(), IsEmpty()) << "resume logs nothing";
    EXPECT_THAT(ducking.pausedByUs(), IsEmpty());
    EXPECT_EQ(players.currentState("rhythmbox"), "stopped");

    players.clearCalls();
    ducking.resumeMusic();
    EXPECT_THAT(players.calls(), IsEmpty()) << "the set is forgotten after a resume";
}

TEST_F(MediaDuckingTest, APlayerThatQuitDuringTheDictationIsNotResumed) {
    players.launch("spotify", "playing");
    players.launch("vlc", "playing");
    ducking.pauseMusic();
    // Quits between pause and resume, so its name is recorded but missing from the list that the
    // resume reads.
    players.quit("spotify");
    players.clearCalls();

    ducking.resumeMusic();
    EXPECT_THAT(players.calls(), ElementsAre("play vlc"));
    // The name that was skipped is forgotten as well, not kept for a later resume.
    EXPECT_THAT(ducking.pausedByUs(), IsEmpty());
}

TEST_F(MediaDuckingTest, AFailedStateQueryCountsAsUnknownAndIsLeftAlone) {
    // An empty state stands for a query that gave no answer; the player is still listed as
    // running.
    players.launch("broken", std::nullopt);
    players.launch("spotify", "playing");

    ducking.pauseMusic();
    EXPECT_THAT(players.calls(), ElementsAre("state broken", "state spotify", "pause spotify"));
    EXPECT_THAT(duckingLines(),
                ElementsAre("ducking pause: broken state=unknown, skipped", "ducking pause: spotify paused"));
    // An unknown state does not end the walk: the player after it is still paused.
    EXPECT_THAT(ducking.pausedByUs(), ElementsAre("spotify"));
}

TEST_F(MediaDuckingTest, APlayerGoneBeforeItsTurnIsSkippedWithoutAQuery) {
    players.launch("amarok", "playing");
    players.launch("spotify", "playing");
    // Makes the player appear in the listing but count as no longer running when its turn comes,
    // the gap that the second check in pauseMusic covers.
    players.quittingAfterListing = {"amarok"};

    ducking.pauseMusic();
    // Its "state" entry is absent because the running check comes before the query.
    EXPECT_THAT(players.calls(), ElementsAre("state spotify", "pause spotify"));
    EXPECT_THAT(duckingLines(),
                ElementsAre("ducking pause: amarok not running, skipped", "ducking pause: spotify paused"));
}

TEST_F(MediaDuckingTest, ASecondPauseForgetsTheFirstSet) {
    players.launch("spotify", "playing");
    ducking.pauseMusic();
    players.launch("vlc", "playing");
    players.clearCalls();

    ducking.pauseMusic();
    // The first player is queried again and found paused by the earlier call, so it is not
    // recorded this time. Only the newly launched one is playing, and it alone makes up the new
    // set.
    EXPECT_THAT(players.calls(), ElementsAre("state spotify", "state vlc", "pause vlc"));
    EXPECT_THAT(ducking.pausedByUs(), ElementsAre("vlc"));

    players.clearCalls();
    ducking.resumeMusic();
    EXPECT_THAT(players.calls(), ElementsAre("play vlc")) << "the player paused by the first pause stays paused";
    EXPECT_EQ(players.currentState("spotify"), "paused");
}

TEST_F(MediaDuckingTest, ResumeWithoutAPauseDoesNothing) {
    // A paused player is present, so an empty call list shows that resume does not start players
    // it has no record of.
    players.launch("spotify", "paused");
    ducking.resumeMusic();
    EXPECT_THAT(players.calls(), IsEmpty());
    EXPECT_THAT(duckingLines(), IsEmpty());
}

}  // namespace
}  // namespace velmar
