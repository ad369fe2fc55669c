/*
 * Runs `NowPlaying` with the real MPRIS classes against a separate player process and a local
 * HTTPS server. The tests steer the player with text commands and read back what it received.
 * Broadcasts and covers come back through a manual main queue, so nothing reaches the object until
 * a test drains it, which the fixture's `eventually()` does on each try.
 */
#include "app/companions/nowplaying/now_playing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

#include <nlohmann/json.hpp>

#include "app/companions/nowplaying/mpris_player_broadcasts.h"
#include "platform/concurrency/main_queue.h"
#include "platform/desktop/mpris/mpris_player_scripting.h"
#include "platform/desktop/mpris/testing/mpris_player_process.h"
#include "platform/net/percent_encoding.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificate.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testsupport::HttpReply;

std::string redPng() {
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Escapes spaces, which separate the arguments of a player command: "Blinding Lights" is sent as
// "Blinding%20Lights" and stays one argument.
std::string encoded(const std::string& text) { return platform::percentEncoded(text, "-._~/:|"); }

// Now playing over the session bus: a stand-in Spotify announces its tracks over MPRIS, the
// commands reach it as MPRIS calls, and the cover comes from a loopback HTTPS server.
class NowPlayingDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("VELMAR_DESKTOP_SESSION"), nullptr) << "needs with-desktop-session";
        // A fatal assertion inside a helper returns only from that helper; this wrapper makes the
        // setup stop as well.
        ASSERT_NO_FATAL_FAILURE(platform::readSessionBusAddress(busAddress));
        // The lookup is answered with this server's own picture address, so both requests of a
        // cover arrive here.
        service.setHandler([this](const testsupport::RecordedHttpRequest& request) {
            if (request.target.starts_with("/oembed"))
                return HttpReply::ok(nlohmann::json{{"thumbnail_url", service.url("/cover.png")}}.dump());
            return HttpReply::ok(redPng(), "image/png");
        });
        std::string problem;
        // The player starts paused, so a track announced without a status command must show as not
        // playing.
        auto started = platform::startMprisPlayer("spotify", "Paused", problem);
        ASSERT_TRUE(started) << problem;
        spotify.emplace(std::move(*started));
        broadcasts.emplace(queue, busAddress);
        scripting.emplace(busAddress);
        platform::HttpClientOptions http;
        // The client must accept the test certificate, because a cover address that is not HTTPS
        // is refused.
        http.extraCaFile = certificate.path();
        now.emplace(NowPlaying::Services{defaults, queue, *broadcasts, *scripting,
                                         support.path() / NowPlaying::coverFileName, http,
                                         NowPlaying::CoverSources{.oembedEndpoint = service.url("/oembed"),
                                                                  .webOrigin = "https://open.spotify.com"}});
        now->start();
        // A track announced before the players are followed could be missed, so no test begins
        // earlier.
        ASSERT_TRUE(broadcasts->waitUntilListening(5s));
    }

    template <class Condition>
    bool eventually(Condition condition) {
        return platform::eventually([&] {
            queue.drain();
            return condition();
        });
    }

    // Members are destroyed from the last to the first: `now` goes before the broadcasts,
    // scripting, queue and defaults it refers to, and the server before its certificate.
    std::string busAddress;
    testsupport::TempDir support;
    testsupport::TestCertificateFile certificate;
    testsupport::LoopbackHttpServer service{{.tls = certificate.certificate()}};
    InMemoryUserDefaults defaults;
    platform::ManualMainQueue queue;
    std::optional<platform::DesktopAppProcess> spotify;
    std::optional<MprisPlayerBroadcasts> broadcasts;
    std::optional<platform::MprisPlayerScripting> scripting;
    std::optional<NowPlaying> now;
};

TEST_F(NowPlayingDesktopTest, FollowsTheTrackAndItsPauseAndShowsTheCover) {
    ASSERT_EQ(spotify->command("status Playing"), "status");
    ASSERT_EQ(spotify->command("track " + encoded("Blinding Lights") + " " + encoded("The Weeknd") +
                               " /com/spotify/track/4uLU6hMCjMI75M1A2tKUQC -"),
              "track");
    const NowPlayingTrack playing{"Spotify", "Blinding Lights", "The Weeknd", true,
                                  "spotify:track:4uLU6hMCjMI75M1A2tKUQC"};
    ASSERT_TRUE(eventually([&] { return now->currentTrack() == playing; }));

    // The cover arrives after the track, since it takes two requests on another thread.
    ASSERT_TRUE(eventually([&] { return !now->artwork().isNull(); }));
    EXPECT_EQ(QColor(now->artwork().pixel(0, 0)), QColor(Qt::red));
    // The object path sent by the player has become the short id in an escaped track page address.
    EXPECT_EQ(service.requests().at(0).target,
              "/oembed?url=https%3A%2F%2Fopen.spotify.com%2Ftrack%2F4uLU6hMCjMI75M1A2tKUQC");
    // No further wait is needed: the file is written in the same main queue task that sets the
    // cover.
    EXPECT_TRUE(std::filesystem::exists(support.path() / NowPlaying::coverFileName));

    ASSERT_EQ(spotify->command("status Paused"), "status");
    ASSERT_TRUE(eventually([&] { return !now->currentTrack()->playing; }));
    EXPECT_EQ(now->currentTrack()->title, "Blinding Lights");
    // The two are the lookup and the picture; the paused track has the same id, so no third
    // request follows.
    EXPECT_EQ(service.requestCount(), 2u) << "a pause asks for no cover";
}

TEST_F(NowPlayingDesktopTest, TheButtonsDriveThePlayer) {
    ASSERT_EQ(spotify->command("track " + encoded("Song") + " " + encoded("Band") + " /com/spotify/track/abc -"),
              "track");
    ASSERT_TRUE(eventually([&] { return now->currentTrack().has_value(); }));
    EXPECT_FALSE(now->currentTrack()->playing);

    now->sendCommand("playpause");
    // Checked without draining the queue, so the flag can only come from the command itself and
    // not from a broadcast.
    EXPECT_TRUE(now->currentTrack()->playing) << "at once";
    ASSERT_TRUE(platform::eventually([&] { return spotify->command("state") == "state Playing"; }));
    now->sendCommand("next track");
    now->sendCommand("previous track");
    // The calls arrive in the order of the clicks because scripts run one at a time.
    ASSERT_TRUE(platform::eventually([&] { return spotify->command("calls") == "calls PlayPause,Next,Previous"; }));
    // The player's own announcement agrees.
    ASSERT_TRUE(eventually([&] { return now->currentTrack()->playing; }));

    // Ending the process takes its name off the bus, which is reported as a quit.
    spotify->kill();
    ASSERT_TRUE(eventually([&] { return !now->currentTrack()->playing; })) << "a player that quit plays nothing";
    // The player is gone and this is not "playpause", so no script is queued and the track stays
    // as it is.
    now->sendCommand("next track");
    now->waitUntilIdle();
    EXPECT_FALSE(now->currentTrack()->playing);
}

}  // namespace
}  // namespace velmar
