/*
 * Drives the now-playing pane from both ends in an offscreen window, with a real `NowPlaying`
 * between the QML and fake players. Broadcasts go in through `broadcasts` and must appear as text
 * and symbols, while clicks on the pane must come out as scripts recorded by `scripting`. Script
 * results come back through a queue the test drains by hand, so it can check the pane both before
 * and after a player has answered.
 */
#include <gtest/gtest.h>

#include <optional>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "app/companions/nowplaying/now_playing.h"
#include "app/companions/nowplaying/testing/fake_now_playing_services.h"
#include "app/overlay/qt/overlay_qml.h"
#include "app/support/testing/qml_view_harness.h"
#include "platform/concurrency/main_queue.h"

namespace velmar {
namespace {

using testing::QmlViewHarness;

// The fake looks results up by the exact script text, so this must match what the watcher sends;
// any other text gets empty data and no cover.
constexpr const char* coverScript = "tell application \"Music\" to get raw data of artwork 1 of current track";

// One flat colour, losslessly encoded in memory, so the cover can be recognised by a single pixel
// however far it is scaled up.
std::string greenPng() {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(QColor(40, 180, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The nook's now-playing pane over the real watcher, whose players are stand-ins.
class NowPlayingViewTest : public ::testing::Test {
protected:
    QQuickItem* loadPane() {
        QQuickItem* pane =
            harness.load(overlay::overlayComponentUrl("NowPlayingPane.qml"),
                         {{"now", QVariant::fromValue<QObject*>(&now)}}, {232, 92});
        if (pane) harness.window()->setColor(Qt::black);
        harness.settle();
        return pane;
    }
    void click(const QString& name) {
        QTest::mouseClick(harness.window(), Qt::LeftButton, {}, harness.geometry(name).center().toPoint());
        harness.settle();
    }
    // The queued scripts run and hand back their results.
    void settle() {
        // The order matters: results wait in the manual queue until it is drained, and the pane
        // can only be settled once they have reached `now`.
        now.waitUntilIdle();
        queue.drain();
        harness.settle();
    }
    QString playPauseSymbol() const { return harness.find("nowPlayingSymbol_playPause")->property("name").toString(); }

    // Members are built from top to bottom and destroyed in reverse. `now` comes last because it
    // refers to the defaults, queue and fakes above it, which must outlive it.
    testing::OffscreenGuiApplication app;
    QmlViewHarness harness;
    InMemoryUserDefaults defaults;
    platform::ManualMainQueue queue;
    testing::FakePlayerBroadcasts broadcasts;
    testing::FakePlayerScripting scripting;
    NowPlaying now{NowPlaying::Services{defaults, queue, broadcasts, scripting, std::nullopt}};
};

TEST_F(NowPlayingViewTest, ThePaneShowsTheTrackAndItsCoverAndItsButtonsDriveThePlayer) {
    scripting.setRunning("Music", true);
    scripting.setResult(coverScript, greenPng());
    now.start();
    ASSERT_TRUE(loadPane());
    EXPECT_TRUE(harness.shown("nowPlayingPlaceholder"));

    broadcasts.notify({{"Player State", "Playing"}, {"Name", "Hey Jude"}, {"Artist", "The Beatles"}}, "Music");
    // Only the view settles here and the queue is not drained, so what is checked next comes from
    // the broadcast alone.
    harness.settle();
    EXPECT_TRUE(harness.shown("nowPlayingDetails"));
    EXPECT_EQ(harness.text("nowPlayingTitle"), "Hey Jude");
    EXPECT_EQ(harness.text("nowPlayingArtist"), "The Beatles");
    EXPECT_EQ(harness.text("nowPlayingPlayer"), "Hudba");
    EXPECT_EQ(playPauseSymbol(), "pause.fill");
    EXPECT_FALSE(harness.find("notchCoverArt")->property("hasImage").toBool()) << "no cover before Music answered";

    // `click` does not drain the queue either, so the changed symbol cannot stem from a script's
    // result.
    click("nowPlaying_playPause");
    EXPECT_EQ(playPauseSymbol(), "play.fill") << "flipped at once";
    click("nowPlaying_next");
    settle();
    // Two commands in click order and no cover script: announcing the first track alone did not
    // ask the player for its artwork.
    EXPECT_EQ(scripting.sources(), (std::vector<std::string>{"tell application \"Music\" to playpause",
                                                             "tell application \"Music\" to next track"}));

    // The next track's cover comes from the player now that its scripting went through.
    broadcasts.notify({{"Player State", "Playing"}, {"Name", "Let It Be"}, {"Artist", "The Beatles"}}, "Music");
    settle();
    EXPECT_EQ(harness.text("nowPlayingTitle"), "Let It Be");
    EXPECT_TRUE(harness.find("notchCoverArt")->property("hasImage").toBool());
    const QImage shot = harness.grab("now_playing_music_cover");
    // The point (46, 46) is halfway down the 92 high pane and must have exactly the colour
    // `greenPng` painted.
    EXPECT_EQ(QColor(shot.pixel(46, 46)), QColor(40, 180, 90)) << "the cover fills its square";
}

}  // namespace
}  // namespace velmar
