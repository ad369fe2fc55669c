#include "platform/desktop/mpris/mpris_media_players.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "platform/desktop/mpris/testing/mpris_player_process.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

class MprisMediaPlayersDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("VELMAR_DESKTOP_SESSION"), nullptr) << "needs with-desktop-session";
        ASSERT_NO_FATAL_FAILURE(readSessionBusAddress(busAddress));
    }

    std::optional<DesktopAppProcess> start(const std::string& name, const std::string& status,
                                           bool failStatus = false) {
        std::string problem;
        auto process = startMprisPlayer(name, status, problem, failStatus);
        if (!process) ADD_FAILURE() << problem;
        return process;
    }

    std::string busAddress;
};

TEST_F(MprisMediaPlayersDesktopTest, ListsThePlayersOnTheBusInNameOrderWithTheirStates) {
    auto vlc = start("vlc.instance4711", "Playing");
    auto spotify = start("spotify", "Paused");
    auto broken = start("broken", "Playing", true);
    ASSERT_TRUE(vlc && spotify && broken);
    MprisMediaPlayers players(busAddress);

    EXPECT_THAT(players.runningPlayers(), ElementsAre("broken", "spotify", "vlc.instance4711"));
    EXPECT_TRUE(players.isRunning("spotify"));
    EXPECT_FALSE(players.isRunning("amarok"));
    EXPECT_EQ(players.state("vlc.instance4711"), "playing");
    EXPECT_EQ(players.state("spotify"), "paused");
    EXPECT_EQ(players.state("broken"), std::nullopt) << "a failed status read gives no state";
    EXPECT_EQ(players.state("amarok"), std::nullopt) << "no such player";
}

TEST_F(MprisMediaPlayersDesktopTest, CommandsReachThePlayer) {
    auto spotify = start("spotify", "Playing");
    ASSERT_TRUE(spotify);
    MprisMediaPlayers players;  // the session bus of the environment

    players.send("spotify", PlayerCommand::pause);
    EXPECT_EQ(spotify->command("state"), "state Paused");
    EXPECT_EQ(players.state("spotify"), "paused");
    players.send("spotify", PlayerCommand::play);
    EXPECT_EQ(spotify->command("calls"), "calls Pause,Play");
    EXPECT_EQ(players.state("spotify"), "playing");
}

TEST_F(MprisMediaPlayersDesktopTest, APlayerThatDoesNotAnswerCostsOneTimeoutAndNoState) {
    auto stuck = start("stuck", "Playing");
    ASSERT_TRUE(stuck);
    stuck->pause();
    MprisMediaPlayers players(busAddress, 300ms);

    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(players.state("stuck"), std::nullopt);
    players.send("stuck", PlayerCommand::pause);
    const auto spent = std::chrono::steady_clock::now() - begin;
    stuck->resume();
    EXPECT_GE(spent, 600ms) << "both calls waited for their time-out";
    EXPECT_LT(spent, 2s) << "each call gives up after its time-out";
    EXPECT_TRUE(eventually([&] { return stuck->command("calls") == "calls Pause"; }))
        << "the late command still arrives, unnoticed";
}

TEST_F(MprisMediaPlayersDesktopTest, APlayerThatQuitIsNoLongerListedNorStarted) {
    auto spotify = start("spotify", "Playing");
    ASSERT_TRUE(spotify);
    MprisMediaPlayers players(busAddress);
    EXPECT_THAT(players.runningPlayers(), ElementsAre("spotify"));
    spotify->kill();

    // The bus notices the closed connection on its own time.
    ASSERT_TRUE(eventually([&] { return !players.isRunning("spotify"); }));
    EXPECT_TRUE(players.runningPlayers().empty());
    EXPECT_EQ(players.state("spotify"), std::nullopt);
    players.send("spotify", PlayerCommand::play);
}

TEST_F(MprisMediaPlayersDesktopTest, NoBusMeansNoPlayers) {
    testsupport::TempDir folder;
    MprisMediaPlayers players("unix:path=" + (folder.path() / "no-bus").string());
    EXPECT_TRUE(players.runningPlayers().empty());
    EXPECT_FALSE(players.isRunning("spotify"));
    EXPECT_EQ(players.state("spotify"), std::nullopt);
    players.send("spotify", PlayerCommand::pause);
}

}  // namespace
}  // namespace platform
