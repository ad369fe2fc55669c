/*
 * Drives NowPlaying from player notification to shown cover, using fake broadcasts, fake
 * scripting, counting defaults and a TLS loopback server that stands in for both the oEmbed
 * endpoint and the picture host. A test sends a notification and can read the published and stored
 * track at once; covers and scripts run later, so it calls settle() before checking them. The
 * server handler reads the reply members on each request, while the cover limits are handed over
 * when a watcher is built and so must be set first. A watcher replaced within one test leaves the
 * defaults, the cache file and the server's request log behind, which is why many checks compare
 * against a count taken earlier.
 */
#include "app/companions/nowplaying/now_playing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

#include <nlohmann/json.hpp>

#include "app/companions/nowplaying/testing/fake_now_playing_services.h"
#include "platform/concurrency/main_queue.h"
#include "platform/defaults/defaults.h"
#include "platform/desktop/mpris/mpris_player_scripting.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificate.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::FakePlayerBroadcasts;
using testing::FakePlayerScripting;
using testsupport::HttpReply;
using testsupport::LoopbackHttpServer;
using Payload = PlayerBroadcasts::Payload;

// Has the one id form that leads to an oEmbed request, so the default Spotify payload asks for a
// cover.
constexpr const char* trackID = "spotify:track:4uLU6hMCjMI75M1A2tKUQC";
// Must match the script text NowPlaying sends exactly: tests use it as the key for a canned result
// and to pick cover scripts out of the recorded ones.
constexpr const char* musicCoverScript = "tell application \"Music\" to get raw data of artwork 1 of current track";

// Encodes a 4 by 4 picture of one colour in memory. PNG is lossless, so the colour read back from
// a decoded cover equals the one passed in here.
std::string png(QColor color) {
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// A null image gives an invalid QColor, so comparing a missing cover with a real colour fails
// cleanly instead of reading a pixel that does not exist.
QColor colorOf(const QImage& image) { return image.isNull() ? QColor() : QColor(image.pixel(0, 0)); }

Payload spotify(const std::string& state, const std::string& title = "Blinding Lights",
                const std::string& artist = "The Weeknd", const std::string& id = trackID) {
    Payload payload{{"Player State", state}, {"Name", title}, {"Artist", artist}};
    // An empty id leaves the key out of the payload altogether instead of sending an empty string.
    if (!id.empty()) payload["Track ID"] = id;
    return payload;
}

// Carries no track id, so the watcher has to build one from artist and title: the defaults here
// give "Band B|Song A".
Payload music(const std::string& state, const std::string& title = "Song A", const std::string& artist = "Band B") {
    return {{"Player State", state}, {"Name", title}, {"Artist", artist}};
}

// Counts what is stored under the last-track key.
class CountingDefaults final : public UserDefaults {
public:
    std::optional<nlohmann::json> value(std::string_view key) const override { return values.value(key); }
    void setValue(std::string_view key, nlohmann::json value) override {
        // Counts writes, not changes: storing an equal value again would still raise the count,
        // which is how the tests notice a needless store. Removals and other keys are not counted.
        if (key == NowPlaying::lastTrackKey) ++stores;
        values.setValue(key, std::move(value));
    }
    void removeValue(std::string_view key) override { values.removeValue(key); }

    InMemoryUserDefaults values;
    int stores = 0;
};

class NowPlayingTest : public ::testing::Test {
protected:
    // The handler looks at the reply members when a request arrives, so a test can change the
    // answer between two tracks without installing a new handler.
    NowPlayingTest() : service({.tls = certificate.certificate()}) {
        // The oEmbed answer names a cover on the same server unless a test says otherwise.
        service.setHandler([this](const testsupport::RecordedHttpRequest& request) {
            // Matches by prefix because the request target also carries the query string. Whatever
            // is not an oEmbed request is answered as a picture.
            if (request.target.starts_with("/oembed")) {
                return oembedReply ? *oembedReply
                                   : HttpReply::ok(nlohmann::json{{"thumbnail_url", service.url("/cover.png")}}.dump(),
                                                   "application/json");
            }
            return coverReply ? *coverReply : HttpReply::ok(png(Qt::red), "image/png");
        });
    }

    // Builds a watcher on the fixture's shared services without starting it. No file means covers
    // are not cached on disk. The endpoint points at the loopback server while the web origin
    // stays the public one, so tests can check the real track address inside the query.
    std::unique_ptr<NowPlaying> make(std::optional<std::filesystem::path> file) {
        platform::HttpClientOptions http;
        // The loopback server presents the test certificate, which the client would not accept
        // over https without this extra CA file.
        http.extraCaFile = certificate.path();
        auto made = std::make_unique<NowPlaying>(NowPlaying::Services{
            defaults, queue, broadcasts, scripting, std::move(file), http,
            NowPlaying::CoverSources{.oembedEndpoint = service.url("/oembed"), .webOrigin = "https://open.spotify.com"},
            coverLimits});
        return made;
    }
    std::unique_ptr<NowPlaying> make() { return make(coverFile); }

    // Started, with every publication of the track counted.
    NowPlaying& started() {
        // The new watcher is built before the assignment destroys the previous one, and it
        // restores the last track already in the defaults. A loop that needs a first launch has to
        // clear that key itself.
        now = make();
        now->start();
        watch = now->observeTrack([this](const std::optional<NowPlayingTrack>&) { ++publications; });
        // Set back to zero after observing, so a call made during registration is not counted and
        // the tests see just what their own notifications publish.
        publications = 0;
        return *now;
    }

    // Lets the queued scripts and requests finish and takes what they hand back.
    void settle() {
        // The order matters: finished work hands its result to the main queue, so draining before
        // the wait would leave that result undelivered. One call covers the oEmbed request and the
        // picture request that follows it. Needs a watcher in now.
        now->waitUntilIdle();
        queue.drain();
    }

    // Reads the stored text itself and not the watcher's view, because a restored track is shown
    // as not playing whatever was stored. The value is JSON text inside a string; a missing member
    // throws and fails the test.
    std::optional<NowPlayingTrack> stored() {
        const auto text = platform::stringValue(defaults, NowPlaying::lastTrackKey);
        if (!text) return std::nullopt;
        const auto json = nlohmann::json::parse(*text);
        return NowPlayingTrack{json.at("app"), json.at("title"), json.at("artist"), json.at("playing"), json.at("id")};
    }

    // Returns the targets with their query strings, in the order the server lists them, from the
    // whole test and not just the current watcher. Picture requests are left out.
    std::vector<std::string> oembedRequests() const {
        std::vector<std::string> targets;
        for (const auto& request : service.requests()) {
            if (request.target.starts_with("/oembed")) targets.push_back(request.target);
        }
        return targets;
    }

    // Declaration order is part of the setup: the cover path is built from the temp folder and the
    // server from the certificate. Destruction runs in reverse, so the observation and the watcher
    // go before the fakes, queue and defaults that the watcher works with.
    testsupport::TempDir support;
    std::filesystem::path coverFile = support.path() / "cz.tavrin.dictation.poc" / NowPlaying::coverFileName;
    testsupport::TestCertificateFile certificate;
    LoopbackHttpServer service;
    // While empty, the handler gives its default answer: an oEmbed reply naming a cover on the
    // same server, and a red picture for that cover.
    std::optional<HttpReply> oembedReply;
    std::optional<HttpReply> coverReply;
    // Passed along by make(), so a test changes it before it builds the watcher.
    NowPlaying::CoverLimits coverLimits;

    CountingDefaults defaults;
    platform::ManualMainQueue queue;
    FakePlayerBroadcasts broadcasts;
    FakePlayerScripting scripting;
    std::unique_ptr<NowPlaying> now;
    platform::ObservationToken watch;
    int publications = 0;
};

// --- the watcher ---

TEST_F(NowPlayingTest, APlayingSpotifyTrackIsPublishedStoredAndItsCoverRequestedOnce) {
    // The state is compared without regard to case, so all three spellings must behave alike.
    for (const std::string state : {"Playing", "PLAYING", "playing"}) {
        SCOPED_TRACE(state);
        defaults.stores = 0;
        NowPlaying& watcher = started();
        // The server's log runs through all three passes: the second pass starts at 1 and must end
        // at 2.
        const std::size_t before = oembedRequests().size();
        broadcasts.notify(spotify(state), "Spotify");
        const NowPlayingTrack expected{"Spotify", "Blinding Lights", "The Weeknd", true, trackID};
        EXPECT_EQ(watcher.currentTrack(), expected);
        EXPECT_EQ(publications, 1);
        EXPECT_EQ(stored(), expected);
        EXPECT_EQ(defaults.stores, 1);
        // Already names the new track before settle(), so the cover is claimed when the request
        // starts and not when the picture arrives.
        EXPECT_EQ(watcher.artworkFor(), trackID);
        settle();
        EXPECT_EQ(oembedRequests().size(), before + 1);

        broadcasts.notify(spotify(state), "Spotify");
        settle();
        EXPECT_EQ(publications, 1) << "the same notification again publishes nothing";
        EXPECT_EQ(defaults.stores, 1);
        EXPECT_EQ(oembedRequests().size(), before + 1) << "and requests no cover";
        // Without this the next pass's watcher would restore this track from the defaults instead
        // of starting with none.
        defaults.values.removeValue(NowPlaying::lastTrackKey);
    }
}

TEST_F(NowPlayingTest, APauseOfTheTrackIsPublishedAndStoredWithoutAnotherCover) {
    NowPlaying& watcher = started();
    broadcasts.notify(spotify("Playing"), "Spotify");
    settle();
    broadcasts.notify(spotify("Paused"), "Spotify");
    settle();
    const NowPlayingTrack paused{"Spotify", "Blinding Lights", "The Weeknd", false, trackID};
    EXPECT_EQ(watcher.currentTrack(), paused);
    // One publication for the play and one for the pause; the cover's arrival adds none.
    EXPECT_EQ(publications, 2);
    EXPECT_EQ(stored(), paused);
    EXPECT_EQ(defaults.stores, 2);
    EXPECT_EQ(oembedRequests().size(), 1u);
    EXPECT_EQ(colorOf(watcher.artwork()), QColor(Qt::red)) << "the cover stays";
}

TEST_F(NowPlayingTest, StoppedOrNoStateMarksTheOwnPlayersTrackNotPlayingWithoutStoring) {
    // An empty state and a missing one are separate cases: the first sends the key with no text,
    // the second sends no key. Both count as a stop.
    const std::vector<std::optional<std::string>> states{"Stopped", "STOPPED", "", std::nullopt};
    for (const auto& state : states) {
        SCOPED_TRACE(state.value_or("(missing)"));
        NowPlaying& watcher = started();
        broadcasts.notify(spotify("Playing"), "Spotify");
        const int stores = defaults.stores;
        // The different title shows that a stop takes nothing from its payload: the track shown
        // afterwards is still "Blinding Lights".
        Payload payload{{"Name", "Other"}};
        if (state) payload["Player State"] = *state;

        // The same payload goes first under the other player's name, so the sender alone decides
        // whether the stop applies.
        broadcasts.notify(payload, "Music");
        EXPECT_TRUE(watcher.currentTrack()->playing) << "another player's stop changes nothing";
        EXPECT_EQ(publications, 1);

        broadcasts.notify(payload, "Spotify");
        EXPECT_EQ(watcher.currentTrack(),
                  (NowPlayingTrack{"Spotify", "Blinding Lights", "The Weeknd", false, trackID}));
        EXPECT_EQ(publications, 2);
        EXPECT_EQ(defaults.stores, stores) << "nothing stored";
        // The defaults still say playing after the stop. That does no harm on a restart, where a
        // restored track is shown as not playing anyway.
        EXPECT_TRUE(stored()->playing);
        settle();
    }
}

TEST_F(NowPlayingTest, AMusicTrackIsKnownByArtistAndTitleSoEqualTracksShareOneCover) {
    NowPlaying& watcher = started();
    scripting.setRunning("Music", true);
    watcher.sendCommand("playpause");  // nothing to play yet: no track
    broadcasts.notify(music("Playing", "A", "B"), "Music");
    // The id is artist, bar, title: title "A" by artist "B" becomes "B|A". Play and pause of the
    // same song therefore give the same id and keep the same cover.
    EXPECT_EQ(watcher.currentTrack()->id, "B|A");
    broadcasts.notify(music("Paused", "A", "B"), "Music");
    broadcasts.notify(music("Playing", "A", "B"), "Music");
    EXPECT_EQ(watcher.artworkFor(), "B|A");
    // Playing, paused and playing again each publish, although the cover's id never changes.
    EXPECT_EQ(publications, 3);
}

TEST_F(NowPlayingTest, ASpotifyTrackWithoutIdAtFirstLaunchRequestsNoCoverAndClearsNone) {
    NowPlaying& watcher = started();
    int artworkChanges = 0;
    QObject::connect(&watcher, &NowPlaying::artworkChanged, [&] { ++artworkChanges; });
    broadcasts.notify(spotify("Playing", "Song", "Band", ""), "Spotify");
    settle();
    EXPECT_EQ(watcher.currentTrack()->id, "");
    // On a first launch there is no cover to take away, so an empty id must not raise the signal
    // either.
    EXPECT_EQ(artworkChanges, 0);
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(NowPlayingTest, APauseFromTheOtherPlayerDoesNotReplaceWhatPlays) {
    NowPlaying& watcher = started();
    broadcasts.notify(spotify("Playing"), "Spotify");
    // Ignored as a whole, with no publication, because Spotify is still playing. Had it been
    // accepted, the view would jump to a song nobody hears.
    broadcasts.notify(music("Paused"), "Music");
    EXPECT_EQ(watcher.currentTrack()->app, "Spotify");
    EXPECT_EQ(publications, 1);
    // A playing track takes over from the other player at once, without waiting for that one to
    // pause.
    broadcasts.notify(music("Playing"), "Music");
    EXPECT_EQ(watcher.currentTrack(), (NowPlayingTrack{"Music", "Song A", "Band B", true, "Band B|Song A"}));
    // Once nothing plays, a paused track of the other player is shown.
    broadcasts.notify(music("Paused"), "Music");
    broadcasts.notify(spotify("Paused"), "Spotify");
    EXPECT_EQ(watcher.currentTrack()->app, "Spotify");
    settle();
}

TEST_F(NowPlayingTest, ANotificationWithoutTitleCountsOnlyAsAStop) {
    NowPlaying& watcher = started();
    broadcasts.notify(spotify("Playing"), "Spotify");
    // An empty title and a missing title are both dropped. The second payload says "Paused", yet
    // the track keeps playing: without a title a pause does not count.
    for (const Payload& payload : {Payload{{"Player State", "Playing"}, {"Name", ""}},
                                   Payload{{"Player State", "Paused"}, {"Artist", "X"}}}) {
        broadcasts.notify(payload, "Spotify");
        EXPECT_TRUE(watcher.currentTrack()->playing);
        EXPECT_EQ(watcher.currentTrack()->title, "Blinding Lights");
    }
    EXPECT_EQ(publications, 1);
    // A stop needs no title, since it just changes the track already shown.
    broadcasts.notify({{"Player State", "Stopped"}}, "Spotify");
    EXPECT_FALSE(watcher.currentTrack()->playing);
    settle();
}

TEST_F(NowPlayingTest, WhenThePlayerQuitsItsTrackStaysButStopsPlaying) {
    NowPlaying& watcher = started();
    broadcasts.notify(spotify("Playing"), "Spotify");
    // Neither the other player, an unrelated application nor a quit without an identifier may
    // touch the Spotify track.
    for (const std::optional<std::string>& other : {std::optional<std::string>("com.apple.Music"),
                                                    std::optional<std::string>("org.gnome.Nautilus"),
                                                    std::optional<std::string>()}) {
        broadcasts.quit(other);
        EXPECT_TRUE(watcher.currentTrack()->playing);
    }
    EXPECT_EQ(publications, 1);
    broadcasts.quit("com.spotify.client");
    EXPECT_EQ(watcher.currentTrack(), (NowPlayingTrack{"Spotify", "Blinding Lights", "The Weeknd", false, trackID}));
    EXPECT_EQ(publications, 2);
    EXPECT_TRUE(stored()->playing) << "nothing stored";
    settle();
}

TEST_F(NowPlayingTest, ARestartShowsTheStoredTrackNotPlayingWithTheCachedCoverAskingNobody) {
    {
        NowPlaying& first = started();
        broadcasts.notify(spotify("Playing"), "Spotify");
        settle();
        ASSERT_EQ(colorOf(first.artwork()), QColor(Qt::red));
        // Ends the first watcher before the restart. The reference above is dead from here on,
        // which is why it lives in its own block.
        now.reset();
    }
    ASSERT_TRUE(std::filesystem::exists(coverFile));
    const std::size_t requests = service.requestCount();

    // Built but not started: the stored track and cached cover are restored by construction alone,
    // before the players are observed.
    auto again = make();
    // The stored track says playing, but after a restart nobody knows that, so it comes back as
    // not playing.
    EXPECT_EQ(again->currentTrack(), (NowPlayingTrack{"Spotify", "Blinding Lights", "The Weeknd", false, trackID}));
    EXPECT_EQ(again->artworkFor(), trackID);
    EXPECT_EQ(colorOf(again->artwork()), QColor(Qt::red));
    EXPECT_FALSE(again->trackMap().value("playing").toBool());
    // settle() works on the fixture's own watcher, which is gone here, so this one is waited for
    // directly.
    again->waitUntilIdle();
    EXPECT_EQ(service.requestCount(), requests);
    EXPECT_TRUE(scripting.sources().empty());
    EXPECT_FALSE(again->started());

    // Without the cache file the track comes back without a cover.
    std::filesystem::remove(coverFile);
    EXPECT_TRUE(make()->artwork().isNull());
}

TEST_F(NowPlayingTest, StoredDataThatIsNoTrackIsIgnored) {
    const nlohmann::json whole{{"app", "Spotify"}, {"title", "T"}, {"artist", "A"}, {"playing", true}, {"id", "x"}};
    std::vector<nlohmann::json> broken;
    // Each member is tried twice, once missing and once with the wrong type, which makes ten
    // broken tracks. A single bad member must discard the whole track.
    for (const char* member : {"app", "title", "artist", "playing", "id"}) {
        nlohmann::json missing = whole;
        missing.erase(member);
        broken.push_back(missing);
        nlohmann::json wrong = whole;
        // Comparing with a std::string compares the text; two plain character pointers would
        // compare addresses.
        wrong[member] = member == std::string("playing") ? nlohmann::json("yes") : nlohmann::json(3);
        broken.push_back(wrong);
    }
    for (const auto& json : broken) {
        SCOPED_TRACE(json.dump());
        defaults.setValue(NowPlaying::lastTrackKey, json.dump());
        EXPECT_EQ(make()->currentTrack(), std::nullopt);
        EXPECT_EQ(platform::stringValue(defaults, NowPlaying::lastTrackKey), json.dump()) << "the stored value stays";
    }
    // The first value is text that does not parse. The second is a complete track stored as a JSON
    // object and not as text, and it is refused as well.
    for (const nlohmann::json& value : {nlohmann::json("not json"), nlohmann::json(whole)}) {
        defaults.setValue(NowPlaying::lastTrackKey, value);
        EXPECT_EQ(make()->currentTrack(), std::nullopt) << value.dump();
    }
    // Member order does not matter; the whole one reads.
    defaults.setValue(NowPlaying::lastTrackKey, R"({"id":"x","playing":true,"artist":"A","title":"T","app":"Spotify"})");
    // Also shows that playing is dropped on reading: true in the text, false in the track.
    EXPECT_EQ(make()->currentTrack(), (NowPlayingTrack{"Spotify", "T", "A", false, "x"}));
}

TEST_F(NowPlayingTest, StartingTwiceObservesOnce) {
    NowPlaying& watcher = started();
    watcher.start();
    // A second observation would deliver each notification twice, so start() has to do nothing
    // once it has run.
    EXPECT_EQ(broadcasts.observeCalls, 1);
    EXPECT_TRUE(watcher.started());
    EXPECT_EQ(watcher.bundleID("Spotify"), "com.spotify.client");
    EXPECT_EQ(watcher.bundleID("Music"), "com.apple.Music");
    EXPECT_EQ(watcher.bundleID("Winamp"), std::nullopt);
}

// --- the player commands ---

TEST_F(NowPlayingTest, CommandsWithoutATrackSendNothing) {
    NowPlaying& watcher = started();
    // The player is running, so the missing track is the one thing left that can hold the commands
    // back.
    scripting.setRunning("Spotify", true);
    for (const char* command : {"playpause", "next track", "previous track"}) watcher.sendCommand(command);
    settle();
    EXPECT_TRUE(scripting.sources().empty());
    EXPECT_EQ(publications, 0);
}

TEST_F(NowPlayingTest, EachCommandSendsItsScriptToTheTracksPlayer) {
    // One command sent to one player, running or not, with the script expected and whether the
    // track's playing state turns over at once.
    struct Case {
        std::string player;
        std::string command;
        bool running;
        std::optional<std::string> script;  // none: nothing sent
        bool flips;
    };
    // A player that is not running gets "play" in place of "playpause", while next and previous
    // send nothing to it.
    const std::vector<Case> cases{
        {"Spotify", "playpause", true, "tell application \"Spotify\" to playpause", true},
        {"Spotify", "playpause", false, "tell application \"Spotify\" to play", true},
        {"Spotify", "next track", true, "tell application \"Spotify\" to next track", false},
        {"Spotify", "previous track", true, "tell application \"Spotify\" to previous track", false},
        {"Spotify", "next track", false, std::nullopt, false},
        {"Spotify", "previous track", false, std::nullopt, false},
        {"Music", "playpause", true, "tell application \"Music\" to playpause", true},
        {"Music", "playpause", false, "tell application \"Music\" to play", true},
        {"Music", "next track", true, "tell application \"Music\" to next track", false},
        {"Music", "previous track", true, "tell application \"Music\" to previous track", false},
        {"Music", "next track", false, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.player + " " + c.command + (c.running ? " running" : " not running"));
        // Running states set by the case before must not carry over into this one.
        scripting.reset();
        NowPlaying& watcher = started();
        scripting.setRunning(c.player, c.running);
        broadcasts.notify(c.player == "Spotify" ? spotify("Playing") : music("Playing"), c.player);
        settle();
        // Taken after the notification has settled, so scripts caused by the track itself are not
        // put down to the command.
        const auto before = scripting.sources();
        const int published = publications;

        watcher.sendCommand(QString::fromStdString(c.command));
        EXPECT_EQ(watcher.currentTrack()->playing, !c.flips) << "play/pause flips at once";
        EXPECT_EQ(publications, published + (c.flips ? 1 : 0));
        settle();
        auto sent = scripting.sources();
        sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(before.size()));
        // A command that reaches Music also allows cover scripts, so one of those may appear
        // beside the command and is not part of this check.
        std::erase(sent, std::string(musicCoverScript));
        if (c.script) {
            EXPECT_THAT(sent, ElementsAre(*c.script));
        } else {
            EXPECT_TRUE(sent.empty());
        }
        // The store keeps what the player last announced. The flip is a guess shown early, until
        // the player's own notification follows.
        EXPECT_TRUE(stored()->playing) << "a flip is not stored";
    }
}

TEST_F(NowPlayingTest, TwoQuickPlayPausesFlipTwiceAndRunInOrder) {
    NowPlaying& watcher = started();
    scripting.setRunning("Spotify", true);
    broadcasts.notify(spotify("Playing"), "Spotify");
    watcher.sendCommand("playpause");
    // Checked before settle(): the flip does not wait for the script, so the second command
    // already sees a paused track and turns it back.
    EXPECT_FALSE(watcher.currentTrack()->playing);
    watcher.sendCommand("playpause");
    EXPECT_TRUE(watcher.currentTrack()->playing);
    watcher.sendCommand("next track");
    settle();
    EXPECT_THAT(scripting.sources(), ElementsAre("tell application \"Spotify\" to playpause",
                                                 "tell application \"Spotify\" to playpause",
                                                 "tell application \"Spotify\" to next track"));
    // One for the notification and one for each flip; "next track" publishes nothing by itself.
    EXPECT_EQ(publications, 3);
}

TEST_F(NowPlayingTest, OnlyAScriptToMusicThatRanConfirmsMusicScripting) {
    {
        NowPlaying& watcher = started();
        scripting.setRunning("Spotify", true);
        broadcasts.notify(spotify("Playing"), "Spotify");
        watcher.sendCommand("playpause");
        settle();
        EXPECT_FALSE(watcher.musicScriptingConfirmed()) << "a script to Spotify";
    }
    {
        NowPlaying& watcher = started();
        scripting.setRunning("Music", true);
        // The player runs and the script is sent, so its failure alone keeps scripting
        // unconfirmed.
        scripting.setFailing("Music");
        broadcasts.notify(music("Playing"), "Music");
        watcher.sendCommand("playpause");
        settle();
        EXPECT_FALSE(watcher.musicScriptingConfirmed()) << "a failed script";
    }
    // Clears the failure set for Music, or the last part could not succeed.
    scripting.reset();
    NowPlaying& watcher = started();
    scripting.setRunning("Music", true);
    broadcasts.notify(music("Playing"), "Music");
    watcher.sendCommand("next track");
    settle();
    EXPECT_TRUE(watcher.musicScriptingConfirmed());
}

TEST_F(NowPlayingTest, ACommandThatCannotBeMadeIntoACallIsAFailure) {
    // The platform's scripting with no bus to talk to: no script can be made into a call.
    testsupport::TempDir nowhere;
    // The socket path lies in a fresh temp folder where nothing listens, so connecting has to
    // fail.
    platform::MprisPlayerScripting unreachable("unix:path=" + (nowhere.path() / "no-bus").string());
    EXPECT_EQ(unreachable.run("tell application \"Music\" to playpause"), std::nullopt);
    // In turn: an unknown command, an unknown player, a player name without quotes, a bare command
    // and empty text. Each must give no result instead of throwing.
    for (const char* source : {"tell application \"Music\" to dance", "tell application \"Winamp\" to play",
                               "tell application Music to play", "play", ""}) {
        EXPECT_EQ(unreachable.run(source), std::nullopt) << source;
    }
    EXPECT_FALSE(unreachable.isRunning("Music"));

    // Built by hand because make() passes the fake scripting. The HTTP options and cover sources
    // keep their defaults, which go unused: a Music track asks for no cover until scripting is
    // confirmed.
    now = std::make_unique<NowPlaying>(NowPlaying::Services{defaults, queue, broadcasts, unreachable, coverFile});
    now->start();
    broadcasts.notify(music("Playing"), "Music");
    now->sendCommand("playpause");
    settle();
    EXPECT_FALSE(now->musicScriptingConfirmed());
    EXPECT_FALSE(now->currentTrack()->playing) << "the flip stays";
}

// --- the cover artwork ---

TEST_F(NowPlayingTest, OnlyTheSpotifyTrackIdFormIsRequestedAndItGoesPercentEncoded) {
    struct Case {
        std::string id;
        bool requested;
    };
    // The id has to be the exact prefix followed by letters and digits. A slash, question mark,
    // ampersand, percent sign, space or further colon refuses it, so nothing in an id can alter
    // the request's address.
    const std::vector<Case> cases{
        {"spotify:track:4uLU6hMCjMI75M1A2tKUQC", true},
        {"spotify:track:0", true},
        {"spotify:episode:4uLU6hMCjMI75M1A2tKUQC", false},
        {"spotify:track:", false},
        {"spotify:track:spotify:track:4uLU6", false},
        {"xspotify:track:4uLU6", false},
        {"spotify:track:4uLU6/../../x", false},
        {"spotify:track:4uLU6?url=https://evil.test", false},
        {"spotify:track:4uLU6&maxwidth=1", false},
        {"spotify:track:4uLU6%2F", false},
        {"spotify:track:4uLU6 x", false},
        {"/com/spotify/track/4uLU6", false},
    };
    NowPlaying& watcher = started();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto before = oembedRequests().size();
        // The id is part of the title as well, so each case is a new track and gets its own
        // decision about a cover.
        broadcasts.notify(spotify("Playing", "Song " + c.id, "Band", c.id), "Spotify");
        settle();
        const auto targets = oembedRequests();
        // An assertion, because back() below needs at least one request.
        ASSERT_EQ(targets.size(), before + (c.requested ? 1 : 0));
        if (c.requested) {
            // The whole track address is one encoded query value. For "spotify:track:0" the target
            // ends in "%2Ftrack%2F0".
            EXPECT_EQ(targets.back(), "/oembed?url=https%3A%2F%2Fopen.spotify.com%2Ftrack%2F" +
                                          c.id.substr(std::string("spotify:track:").size()));
        }
        // A refused id is taken over too, so the cover of the track before is not shown for this
        // one.
        EXPECT_EQ(watcher.artworkFor(), c.id);
    }
    EXPECT_EQ(NowPlaying::spotifyShortID(""), std::nullopt);
}

TEST_F(NowPlayingTest, AnAnswerWithoutAnHttpsThumbnailEndsWithoutCoverOrSecondRequest) {
    // Speaks plain http and would serve a proper picture, so a request reaching it would be
    // counted at the end.
    LoopbackHttpServer plain;
    plain.respondWith(HttpReply::ok(png(Qt::blue), "image/png"));
    const std::vector<std::pair<std::string, std::string>> answers{
        {"missing", R"({"title":"x"})"},
        {"not a string", R"({"thumbnail_url":7})"},
        {"not an object", R"(["https://127.0.0.1/cover.png"])"},
        {"not json", "<html>"},
        {"not a url", R"({"thumbnail_url":"https://exa mple.test/c.png"})"},
        {"plain http", nlohmann::json{{"thumbnail_url", plain.url("/cover.png")}}.dump()},
        {"no host", R"({"thumbnail_url":"https:cover.png"})"},
    };
    NowPlaying& watcher = started();
    int n = 0;
    for (const auto& [what, body] : answers) {
        SCOPED_TRACE(what);
        oembedReply = HttpReply::ok(body, "application/json");
        const auto before = service.requestCount();
        // A new id for each answer, from abc0 to abc6, since the same track again would request no
        // cover.
        broadcasts.notify(spotify("Playing", "T", "A", "spotify:track:abc" + std::to_string(n++)), "Spotify");
        settle();
        EXPECT_EQ(service.requestCount(), before + 1) << "the oEmbed request only";
        EXPECT_TRUE(watcher.artwork().isNull());
    }
    EXPECT_EQ(plain.requestCount(), 0u) << "a thumbnail is never fetched over plain http";
    EXPECT_FALSE(std::filesystem::exists(coverFile));
}

TEST_F(NowPlayingTest, RepliesThatAreNoSuccessAreFailures) {
    NowPlaying& watcher = started();
    // An error page that still names a cover.
    HttpReply notFound = HttpReply::ok(nlohmann::json{{"thumbnail_url", service.url("/cover.png")}}.dump());
    notFound.status = 404;
    oembedReply = notFound;
    broadcasts.notify(spotify("Playing", "T", "A", "spotify:track:one"), "Spotify");
    settle();
    EXPECT_EQ(service.requestCount(), 1u) << "no second request after a 404";
    EXPECT_TRUE(watcher.artwork().isNull());

    // A cover body that comes with an error status.
    oembedReply.reset();
    HttpReply failing = HttpReply::ok(png(Qt::red), "image/png");
    failing.status = 500;
    coverReply = failing;
    broadcasts.notify(spotify("Playing", "T", "A", "spotify:track:two"), "Spotify");
    settle();
    // One request from the 404 above, then an oEmbed request and a picture request for this track.
    EXPECT_EQ(service.requestCount(), 3u);
    EXPECT_TRUE(watcher.artwork().isNull());
    EXPECT_FALSE(std::filesystem::exists(coverFile));

    // And a success whose body is no image shows none.
    coverReply = HttpReply::ok("not a picture", "image/png");
    broadcasts.notify(spotify("Playing", "T", "A", "spotify:track:three"), "Spotify");
    settle();
    EXPECT_TRUE(watcher.artwork().isNull());
}

// A peer that sends without end, or too slowly, never gets more than the caps: the request ends
// without a cover, promptly, and the next track's cover still comes.
TEST_F(NowPlayingTest, CoverRepliesAreHeldToTheirSizeAndTimeLimits) {
    // Eight bytes every 100 ms. Even the smallest PNG has 57 bytes, which makes eight chunks and
    // about 700 ms, past the 500 ms its case allows, though data never stops coming.
    const auto trickling = [](std::string body) {
        HttpReply reply = HttpReply::ok(std::move(body), "image/png");
        reply.chunkSize = 8;
        reply.chunkDelay = 100ms;
        return reply;
    };
    HttpReply stalling = HttpReply::ok(nlohmann::json{{"thumbnail_url", "https://127.0.0.1/x.png"}}.dump());
    // Stops inside the JSON, so the thumbnail it names is never read.
    stalling.stallAfter = 5;
    struct Case {
        const char* name;
        std::optional<HttpReply> oembed;
        std::optional<HttpReply> cover;
        // The size cases get 60 s so that time cannot end them: with the 10 s check below, they
        // pass only if the size cap cuts them off. The slow cases get 500 ms because their bodies
        // are small.
        std::chrono::milliseconds totalTime;
        std::size_t requests;  // oEmbed, then the picture
    };
    const std::vector<Case> cases = {
        {"an endless oEmbed answer", HttpReply::endlessChunks(1 << 20, 4096), std::nullopt, 60s, 1},
        {"an oEmbed answer declaring 1 MiB", HttpReply::declaring(1 << 20), std::nullopt, 60s, 1},
        {"an oEmbed answer that stalls", stalling, std::nullopt, 500ms, 1},
        {"an endless picture", std::nullopt, HttpReply::endlessChunks(8 << 20, 65536), 60s, 2},
        {"a picture declaring 6 MiB", std::nullopt, HttpReply::declaring(6 << 20), 60s, 2},
        {"a picture that trickles past the time", std::nullopt, trickling(png(Qt::red)), 500ms, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before started(), which hands the limits to the new watcher.
        coverLimits.totalTime = c.totalTime;
        oembedReply = c.oembed;
        coverReply = c.cover;
        // The pass before ended with a good cover on disk, which would spoil the check that this
        // one writes none.
        std::filesystem::remove(coverFile);
        NowPlaying& watcher = started();
        const auto before = service.requestCount();
        const auto start = std::chrono::steady_clock::now();
        broadcasts.notify(spotify("Playing"), "Spotify");
        settle();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
        EXPECT_EQ(service.requestCount() - before, c.requests);
        EXPECT_TRUE(watcher.artwork().isNull());
        EXPECT_FALSE(std::filesystem::exists(coverFile));

        oembedReply.reset();
        coverReply.reset();
        // Same watcher and same limits, now with normal replies: a request that was cut off must
        // not block the following one.
        broadcasts.notify(spotify("Playing", "Next", "A", "spotify:track:next"), "Spotify");
        settle();
        EXPECT_EQ(colorOf(watcher.artwork()), QColor(Qt::red)) << "the next cover within the limits";
    }
}

TEST_F(NowPlayingTest, AMusicCoverIsHeldToTheCapOfADownloadedOne) {
    coverLimits.pictureBytes = 4096;
    const std::string picture = png(Qt::yellow);
    // The picture must be smaller than the cap, or the resize below would cut it short instead of
    // padding it.
    ASSERT_LT(picture.size(), coverLimits.pictureBytes);
    scripting.setRunning("Music", true);
    NowPlaying& watcher = started();
    broadcasts.notify(music("Playing", "First"), "Music");
    watcher.sendCommand("playpause");  // a command to Music goes through: covers may come
    settle();
    ASSERT_TRUE(watcher.musicScriptingConfirmed());
    struct Case {
        const char* name;
        std::size_t size;
        bool shown;
    };
    // The picture's own bytes with padding after its end, which the decoder ignores.
    const std::vector<Case> cases = {{"at the cap", 4096, true}, {"one byte past it", 4097, false}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string data = picture;
        data.resize(c.size, '\0');
        scripting.setResult(musicCoverScript, data);
        // The titles "Song 0" and "Song 1" make new ids, so each pass runs the cover script again.
        broadcasts.notify(music("Playing", "Song " + std::to_string(n++)), "Music");
        settle();
        EXPECT_EQ(watcher.artwork().isNull(), !c.shown);
    }
}

TEST_F(NowPlayingTest, ACoverStoredReplacesTheCacheFile) {
    // A leftover file with no stored track beside it. Its green must neither be shown nor survive
    // the new cover.
    testsupport::writeFile(coverFile, png(Qt::green));
    NowPlaying& watcher = started();
    broadcasts.notify(spotify("Playing"), "Spotify");
    EXPECT_TRUE(watcher.artwork().isNull()) << "no cover until the new one arrives";
    settle();
    EXPECT_EQ(colorOf(watcher.artwork()), QColor(Qt::red));
    // Loaded from disk, since the picture in memory says nothing about the file.
    QImage cached;
    ASSERT_TRUE(cached.load(QString::fromStdString(coverFile.string())));
    EXPECT_EQ(colorOf(cached), QColor(Qt::red));
}

TEST_F(NowPlayingTest, ALateCoverOfAnEarlierTrackIsDropped) {
    // The first track's cover comes late and red, the second's at once and blue.
    service.setHandler([this](const testsupport::RecordedHttpRequest& request) {
        if (request.target.starts_with("/oembed")) {
            // The short id is the last part of the encoded query, so the end of the target tells
            // the two tracks apart.
            const bool first = request.target.ends_with("first");
            return HttpReply::ok(nlohmann::json{{"thumbnail_url", service.url(first ? "/first.png" : "/second.png")}}.dump());
        }
        HttpReply reply = HttpReply::ok(png(request.target == "/first.png" ? Qt::red : Qt::blue), "image/png");
        if (request.target == "/first.png") reply.delay = 400ms;
        return reply;
    });
    NowPlaying& watcher = started();
    broadcasts.notify(spotify("Playing", "First", "A", "spotify:track:first"), "Spotify");
    // Waits for the first oEmbed request and its picture request. Without this the second track
    // could replace the first before its picture was asked for, and there would be no late cover
    // to drop.
    ASSERT_TRUE(service.waitForRequests(2));  // the first cover is on its way
    broadcasts.notify(spotify("Playing", "Second", "A", "spotify:track:second"), "Spotify");
    settle();
    // Two oEmbed requests and two pictures: the late first one holds up neither request of the
    // second track.
    EXPECT_EQ(service.requestCount(), 4u) << "the newer request went on";
    EXPECT_EQ(watcher.artworkFor(), "spotify:track:second");
    EXPECT_EQ(colorOf(watcher.artwork()), QColor(Qt::blue));
    QImage cached;
    ASSERT_TRUE(cached.load(QString::fromStdString(coverFile.string())));
    EXPECT_EQ(colorOf(cached), QColor(Qt::blue)) << "the late red cover was not written";
}

TEST_F(NowPlayingTest, MusicCoversComeOnlyAfterAScriptToMusicHasRun) {
    // The result is ready from the start, so the missing cover below comes from scripting not
    // being confirmed and not from a lack of data.
    scripting.setResult(musicCoverScript, png(Qt::yellow));
    scripting.setRunning("Music", true);
    NowPlaying& watcher = started();
    broadcasts.notify(music("Playing", "One", "B"), "Music");
    settle();
    EXPECT_TRUE(watcher.artwork().isNull());
    EXPECT_TRUE(scripting.sources().empty()) << "no cover script before a command went through";

    watcher.sendCommand("playpause");
    settle();
    ASSERT_TRUE(watcher.musicScriptingConfirmed());
    // A new track is needed: the list below holds a single cover script, so confirming does not
    // fetch the cover of "One" afterwards.
    broadcasts.notify(music("Playing", "Two", "B"), "Music");
    settle();
    EXPECT_THAT(scripting.sources(), ElementsAre("tell application \"Music\" to playpause", musicCoverScript));
    EXPECT_EQ(colorOf(watcher.artwork()), QColor(Qt::yellow));

    // A script that fails, or data that is no image, leaves no cover.
    scripting.setResult(musicCoverScript, std::nullopt);
    broadcasts.notify(music("Playing", "Three", "B"), "Music");
    settle();
    EXPECT_TRUE(watcher.artwork().isNull());
    scripting.setResult(musicCoverScript, "garbage");
    broadcasts.notify(music("Playing", "Four", "B"), "Music");
    settle();
    EXPECT_TRUE(watcher.artwork().isNull());
}

TEST_F(NowPlayingTest, WithoutACacheFolderCoversAreShownButNotWritten) {
    now = make(std::nullopt);
    now->start();
    broadcasts.notify(spotify("Playing"), "Spotify");
    settle();
    EXPECT_EQ(colorOf(now->artwork()), QColor(Qt::red));
    // Checks the folder and not just the file: without a cache path not even the directory may be
    // created.
    EXPECT_FALSE(std::filesystem::exists(support.path() / "cz.tavrin.dictation.poc"));
}

TEST_F(NowPlayingTest, TheTrackMapIsWhatTheViewsRead) {
    NowPlaying& watcher = started();
    // No track is an empty map, not a map with empty members.
    EXPECT_TRUE(watcher.trackMap().isEmpty());
    int changes = 0;
    QObject::connect(&watcher, &NowPlaying::trackChanged, [&] { ++changes; });
    broadcasts.notify(spotify("Playing"), "Spotify");
    EXPECT_EQ(changes, 1);
    const QVariantMap expected{{"app", "Spotify"},
                               {"title", "Blinding Lights"},
                               {"artist", "The Weeknd"},
                               {"playing", true},
                               {"id", trackID}};
    EXPECT_EQ(watcher.trackMap(), expected);
    // The same map has to come through the Qt property, by the name "track", because that is the
    // route a binding takes.
    EXPECT_EQ(watcher.property("track").toMap(), expected);
    // Lets the cover request this track started finish before the fixture is taken down.
    settle();
}

}  // namespace
}  // namespace velmar
