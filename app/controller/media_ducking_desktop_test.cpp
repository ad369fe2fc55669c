/*
 * Runs the ducking against real player processes on a desktop session bus instead of a fake. Each
 * test starts players in a given status, pauses and resumes through MediaDucking, then asks the
 * processes which calls they received and which state they are in. The fixture needs the session's
 * bus address before it can build the player list, and the player list before the ducking. Log
 * lines are captured for the whole test.
 */
#include "app/controller/media_ducking.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "platform/desktop/mpris/mpris_media_players.h"
#include "platform/desktop/mpris/testing/mpris_player_process.h"
#include "platform/log/capture_log_sink.h"

namespace velmar {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class MediaDuckingDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the variable the test fails rather than being skipped.
        ASSERT_NE(std::getenv("VELMAR_DESKTOP_SESSION"), nullptr) << "needs with-desktop-session";
        std::string address;
        // A fatal failure inside the helper leaves only the helper; the macro makes it end SetUp
        // too, before the address is used.
        ASSERT_NO_FATAL_FAILURE(platform::readSessionBusAddress(address));
        players.emplace(address);
        ducking.emplace(*players);
    }

    std::optional<platform::DesktopAppProcess> start(const std::string& name, const std::string& status) {
        std::string problem;
        auto process = platform::startMprisPlayer(name, status, problem);
        // This failure does not stop the test, so callers still have to assert that the returned
        // optional holds a process.
        if (!process) ADD_FAILURE() << problem;
        return process;
    }

    std::vector<std::string> duckingLines() const {
        std::vector<std::string> lines;
        for (const auto& record : logs.records())
            if (record.category == "ducking") lines.push_back(record.message);
        return lines;
    }

    platform::ScopedLogCapture logs;
    // Optional because the address is known only in SetUp. The ducking keeps a reference to the
    // players, so it is declared after them and destroyed first.
    std::optional<platform::MprisMediaPlayers> players;
    std::optional<MediaDucking> ducking;
};

TEST_F(MediaDuckingDesktopTest, PausesThePlayingPlayersAndResumesExactlyThose) {
    auto spotify = start("spotify", "Playing");
    auto rhythmbox = start("rhythmbox", "Paused");
    auto vlc = start("vlc.instance4711", "Playing");
    ASSERT_TRUE(spotify && rhythmbox && vlc);

    ducking->pauseMusic();
    EXPECT_EQ(spotify->command("calls"), "calls Pause");
    EXPECT_EQ(vlc->command("calls"), "calls Pause");
    EXPECT_EQ(spotify->command("state"), "state Paused");
    EXPECT_THAT(ducking->pausedByUs(), ElementsAre("spotify", "vlc.instance4711"));
    // The paused player was started second but is reported first: the order is that of the
    // listing, not of the starts.
    EXPECT_THAT(duckingLines(), ElementsAre("ducking pause: rhythmbox state=paused, skipped",
                                            "ducking pause: spotify paused", "ducking pause: vlc.instance4711 paused"));

    ducking->resumeMusic();
    EXPECT_EQ(spotify->command("calls"), "calls Pause,Play");
    EXPECT_EQ(vlc->command("calls"), "calls Pause,Play");
    EXPECT_EQ(vlc->command("state"), "state Playing");
    // Nothing after "calls " means an empty call list.
    EXPECT_EQ(rhythmbox->command("calls"), "calls ") << "the paused player got nothing";
    EXPECT_EQ(rhythmbox->command("state"), "state Paused");
    EXPECT_THAT(ducking->pausedByUs(), IsEmpty());
}

TEST_F(MediaDuckingDesktopTest, APlayerKilledDuringTheDictationIsSkippedByResume) {
    auto spotify = start("spotify", "Playing");
    auto vlc = start("vlc", "Playing");
    ASSERT_TRUE(spotify && vlc);

    ducking->pauseMusic();
    ASSERT_THAT(ducking->pausedByUs(), ElementsAre("spotify", "vlc"));
    spotify->kill();
    // The process can be gone before its name has left the bus; resuming earlier could still find
    // it listed.
    ASSERT_TRUE(platform::eventually([&] { return !players->isRunning("spotify"); }));

    // Drops the lines of the pause, which name the killed player and would fail the loop below.
    logs.sink().clear();
    ducking->resumeMusic();
    EXPECT_EQ(vlc->command("calls"), "calls Pause,Play");
    EXPECT_THAT(ducking->pausedByUs(), IsEmpty());
    // Looks at records of all categories, since the ducking itself logs nothing on resume.
    for (const auto& record : logs.records())
        EXPECT_EQ(record.message.find("spotify"), std::string::npos) << "nothing was sent to it: " << record.message;
}

}  // namespace
}  // namespace velmar
