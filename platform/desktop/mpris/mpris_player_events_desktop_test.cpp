/*
 * Runs the MPRIS listener and the script-to-call translation against real player processes on a
 * desktop session bus. Each test starts one or more fake players, drives them by text commands,
 * and compares what comes back. For the listener, signals travel from the player over the bus to
 * the listener's thread and then into a manually drained queue, so nothing reaches the fixture's
 * vectors until a test drains it. Listening must be in force before a player is told to change, or
 * the signal could pass unheard. The scripting tests reuse the same fixture but make blocking
 * calls and need no queue.
 */
#include "platform/desktop/mpris/mpris_player_events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "platform/desktop/mpris/mpris_player_scripting.h"
#include "platform/desktop/mpris/testing/mpris_player_process.h"
#include "platform/net/percent_encoding.h"
#include "tests/support/temp_dir.h"

namespace platform {

// Shown field by field when a test fails.
void PrintTo(const MprisPlayerUpdate& update, std::ostream* out) {
    // Present values are quoted and absent ones are not, so a title that is literally none prints
    // as "none" with quotes and stays distinguishable from a missing title.
    const auto show = [](const std::optional<std::string>& value) { return value ? '"' + *value + '"' : "none"; };
    *out << update.player << " " << show(update.playbackStatus) << " " << show(update.title) << " "
         << show(update.artist) << " " << show(update.trackId) << " " << show(update.artUrl);
}

namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// The player's commands are words separated by spaces, so a title such as "Blinding Lights" has to
// be encoded to remain one word. The "|" is in the list because it separates artists.
std::string encoded(const std::string& text) { return percentEncoded(text, "-._~/:|"); }

// A "-" stands for a value the player leaves out, so by default a track has no cover address.
std::string trackCommand(const std::string& title, const std::string& artists, const std::string& id,
                         const std::string& artUrl = "-") {
    return "track " + encoded(title) + " " + encoded(artists) + " " + encoded(id) + " " + encoded(artUrl);
}

// The callbacks capture the fixture, so each test keeps its MprisPlayerEvents as a local: it is
// destroyed at the end of the test body, before the queue and the vectors it reports into.
class MprisPlayerEventsDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("VELMAR_DESKTOP_SESSION"), nullptr) << "needs with-desktop-session";
        // A fatal assertion inside a helper only leaves that helper; this wrapper makes the
        // failure end the set-up too.
        ASSERT_NO_FATAL_FAILURE(readSessionBusAddress(busAddress));
    }

    // Fatal assertions need a void function, so a failed start is recorded here without stopping
    // the test. The caller has to assert on the returned optional before using it.
    std::optional<DesktopAppProcess> start(const std::string& name, const std::string& status) {
        std::string problem;
        auto process = startMprisPlayer(name, status, problem);
        if (!process) ADD_FAILURE() << problem;
        return process;
    }

    void listen(MprisPlayerEvents& events) {
        // The callbacks are set before the thread starts. They run inside queue.drain() on the
        // test's own thread, which is why the vectors need no lock.
        events.onUpdate = [this](const MprisPlayerUpdate& update) { updates.push_back(update); };
        events.onQuit = [this](const std::string& player) { quits.push_back(player); };
        events.start();
        // True also when the bus could not be reached, so this proves that waiting is over and not
        // that a bus is there. NoBusMeansNothingHeard relies on that.
        ASSERT_TRUE(events.waitUntilListening(5s));
    }

    // Drains on each poll, since reports stay in the queue otherwise. It stops at `count` or more,
    // so a test that must rule out extra updates has to check the size itself.
    bool updatesReach(std::size_t count) {
        return eventually([&] {
            queue.drain();
            return updates.size() >= count;
        });
    }

    std::string busAddress;
    ManualMainQueue queue;
    std::vector<MprisPlayerUpdate> updates;
    std::vector<std::string> quits;
};

TEST_F(MprisPlayerEventsDesktopTest, ATrackChangeAndAPauseComeAsWholeUpdates) {
    auto spotify = start("spotify", "Playing");
    ASSERT_TRUE(spotify);
    MprisPlayerEvents events(queue, {"spotify", "GnomeMusic"}, busAddress);
    ASSERT_NO_FATAL_FAILURE(listen(events));

    // The signal carries the Metadata only; the status is read from the player once.
    ASSERT_EQ(spotify->command(trackCommand("Blinding Lights", "The Weeknd|Daft Punk", "/com/spotify/track/4uLU6",
                                            "file:///covers/a.png")),
              "track");
    ASSERT_TRUE(updatesReach(1));
    // The artists sent as "The Weeknd|Daft Punk" arrive as two list entries and are reported
    // joined with ", ".
    const MprisPlayerUpdate playing{"spotify", "Playing", "Blinding Lights", "The Weeknd, Daft Punk",
                                    "/com/spotify/track/4uLU6", "file:///covers/a.png"};
    EXPECT_EQ(updates.at(0), playing);

    // Now only the status changes, so the expected update is the previous one with a single field
    // replaced: the track must be remembered from the earlier signal.
    ASSERT_EQ(spotify->command("status Paused"), "status");
    ASSERT_TRUE(updatesReach(2));
    MprisPlayerUpdate paused = playing;
    paused.playbackStatus = "Paused";
    EXPECT_EQ(updates.at(1), paused);

    // A text track id, and values left out.
    ASSERT_EQ(spotify->command(trackCommand("Song", "-", "spotify:track:abc")), "track");
    ASSERT_TRUE(updatesReach(3));
    // New Metadata replaces the old as a whole: the artists and the cover of the first track must
    // not linger. The status is still "Paused" because this signal did not touch it.
    EXPECT_EQ(updates.at(2), (MprisPlayerUpdate{"spotify", "Paused", "Song", std::nullopt, "spotify:track:abc",
                                                std::nullopt}));
    EXPECT_TRUE(quits.empty());
}

// The impostor is commanded first and its answer awaited, so a listener that accepted its signal
// would have "Fake" in front of "Real". Both the exact count and the title are checked for that
// reason.
TEST_F(MprisPlayerEventsDesktopTest, OnlyTheOwnerOfThePlayersNameIsHeard) {
    auto spotify = start("spotify", "Playing");
    auto impostor = start("impostor", "Playing");
    ASSERT_TRUE(spotify && impostor);
    MprisPlayerEvents events(queue, {"spotify"}, busAddress);
    ASSERT_NO_FATAL_FAILURE(listen(events));

    // The same signal from the same object path, sent by a connection that does not own the name.
    ASSERT_EQ(impostor->command(trackCommand("Fake", "Nobody", "/com/spotify/track/evil")), "track");
    ASSERT_EQ(spotify->command(trackCommand("Real", "Band", "/com/spotify/track/real")), "track");
    ASSERT_TRUE(updatesReach(1));
    queue.drain();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates.at(0).title, "Real");
}

TEST_F(MprisPlayerEventsDesktopTest, ValuesOfAnotherTypeThanMprisGivesThemAreLeftOut) {
    auto spotify = start("spotify", "Playing");
    ASSERT_TRUE(spotify);
    MprisPlayerEvents events(queue, {"spotify"}, busAddress);
    ASSERT_NO_FATAL_FAILURE(listen(events));
    ASSERT_EQ(spotify->command("badtypes"), "badtypes");
    ASSERT_TRUE(updatesReach(1));
    // A badly typed value is dropped by itself and does not suppress the update: the status the
    // player started with is still reported beside four absent track values.
    EXPECT_EQ(updates.at(0), (MprisPlayerUpdate{"spotify", "Playing", std::nullopt, std::nullopt, std::nullopt,
                                                std::nullopt}));
}

TEST_F(MprisPlayerEventsDesktopTest, APlayerThatQuitsIsReportedAndItsNextInstanceHeard) {
    auto spotify = start("spotify", "Playing");
    ASSERT_TRUE(spotify);
    MprisPlayerEvents events(queue, {"spotify", "GnomeMusic"}, busAddress);
    ASSERT_NO_FATAL_FAILURE(listen(events));
    spotify->kill();
    ASSERT_TRUE(eventually([&] {
        queue.drain();
        return !quits.empty();
    }));
    // Exactly one quit is expected. GnomeMusic is followed too but never ran, and a name that had
    // no owner cannot lose one.
    EXPECT_THAT(quits, ElementsAre("spotify"));

    // The second instance starts "Paused" while the killed one was "Playing", so a status wrongly
    // kept from the old owner would show up in the update.
    auto again = start("spotify", "Paused");
    ASSERT_TRUE(again);
    ASSERT_EQ(again->command(trackCommand("Back", "Band", "/com/spotify/track/x")), "track");
    ASSERT_TRUE(updatesReach(1));
    EXPECT_EQ(updates.at(0).playbackStatus, "Paused") << "read from the new owner";
    EXPECT_EQ(updates.at(0).title, "Back");
}

TEST_F(MprisPlayerEventsDesktopTest, NoBusMeansNothingHeard) {
    testsupport::TempDir folder;
    // The socket path lies in a fresh temporary folder where nothing listens, so connecting is
    // bound to fail.
    MprisPlayerEvents events(queue, {"spotify"}, "unix:path=" + (folder.path() / "no-bus").string());
    ASSERT_NO_FATAL_FAILURE(listen(events));
    queue.drain();
    EXPECT_TRUE(updates.empty());
}

// --- the players' scripts as MPRIS calls ---

class MprisPlayerScriptingDesktopTest : public MprisPlayerEventsDesktopTest {};

TEST_F(MprisPlayerScriptingDesktopTest, CommandsBecomeTheirCalls) {
    auto spotify = start("spotify", "Playing");
    ASSERT_TRUE(spotify);
    MprisPlayerScripting scripting(busAddress);
    EXPECT_TRUE(scripting.isRunning("Spotify"));
    // Two different reasons for false: "Music" is a known application whose player is not on the
    // bus, while "Winamp" has no MPRIS name at all.
    EXPECT_FALSE(scripting.isRunning("Music"));
    EXPECT_FALSE(scripting.isRunning("Winamp"));
    for (const char* command : {"playpause", "next track", "previous track", "play"}) {
        // An empty string is success without a result; failure would be std::nullopt.
        EXPECT_EQ(scripting.run(std::string("tell application \"Spotify\" to ") + command), "") << command;
    }
    EXPECT_EQ(spotify->command("calls"), "calls PlayPause,Next,Previous,Play");
}

TEST_F(MprisPlayerScriptingDesktopTest, AScriptThatCannotBeMadeIntoACallFails) {
    auto spotify = start("spotify", "Playing");
    ASSERT_TRUE(spotify);
    MprisPlayerScripting scripting(busAddress);
    // In order: an unknown command, a second space that becomes part of the command, an unknown
    // application, a name without quotes, and a different opening word. Matching is exact, so each
    // is refused before any call.
    for (const char* source : {"tell application \"Spotify\" to dance", "tell application \"Spotify\" to  playpause",
                               "tell application \"Winamp\" to playpause", "tell application Spotify to playpause",
                               "tell app \"Spotify\" to playpause"}) {
        EXPECT_EQ(scripting.run(source), std::nullopt) << source;
    }
    EXPECT_EQ(spotify->command("calls"), "calls ") << "nothing reached the player";
    // A player that is not there fails too.
    EXPECT_EQ(scripting.run("tell application \"Music\" to playpause"), std::nullopt);
}

TEST_F(MprisPlayerScriptingDesktopTest, TheMusicCoverIsTheFileBehindTheTracksArtUrl) {
    testsupport::TempDir folder;
    // The length is passed explicitly because of the zero byte in the middle: 10 bytes before it,
    // the zero itself and 4 after it make 15. Without it the text would end at 10, and a cover cut
    // at a zero byte would go unnoticed.
    testsupport::writeFile(folder.path() / "cover.png", std::string("\x89PNG-bytes\0here", 15));
    const std::string cover = "tell application \"Music\" to get raw data of artwork 1 of current track";
    MprisPlayerScripting scripting(busAddress);
    EXPECT_EQ(scripting.run(cover), std::nullopt) << "Music is not running";

    auto music = start("GnomeMusic", "Playing");
    ASSERT_TRUE(music);
    EXPECT_EQ(scripting.run(cover), std::nullopt) << "no track";
    ASSERT_EQ(music->command(trackCommand("A", "B", "/org/gnome/Music/1", "file://" + (folder.path() / "cover.png").string())),
              "track");
    EXPECT_EQ(scripting.run(cover), std::string("\x89PNG-bytes\0here", 15));
    // Elsewhere, missing, past the cap, or a file that would never end: no cover, and no wait.
    testsupport::writeFile(folder.path() / "huge.png", std::string(maxArtworkBytes + 1, 'x'));
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here.
    ASSERT_EQ(::mkfifo((folder.path() / "pipe.png").c_str(), 0600), 0);
    for (const std::string& elsewhere : {std::string("https://127.0.0.1/cover.png"),
                                         "file://" + (folder.path() / "missing.png").string(),
                                         "file://" + (folder.path() / "huge.png").string(),
                                         "file://" + (folder.path() / "pipe.png").string(), std::string("file:///dev/zero")}) {
        ASSERT_EQ(music->command(trackCommand("A", "B", "/org/gnome/Music/1", elsewhere)), "track");
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(scripting.run(cover), std::nullopt) << elsewhere;
        // One second is below the scripting's default call timeout of two, so a read that hung
        // could not pass as a slow call.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << elsewhere;
    }
    testsupport::writeFile(folder.path() / "full.png", std::string(maxArtworkBytes, 'x'));
    ASSERT_EQ(music->command(trackCommand("A", "B", "/org/gnome/Music/1", "file://" + (folder.path() / "full.png").string())),
              "track");
    // Together with huge.png, one byte larger and refused, this pins the limit as inclusive. A
    // failed run counts as size 0.
    EXPECT_EQ(scripting.run(cover).value_or("").size(), maxArtworkBytes) << "a cover at the cap is taken";
}

}  // namespace
}  // namespace platform
