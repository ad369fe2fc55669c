#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <QImage>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "app/companions/nowplaying/player_broadcasts.h"
#include "app/overlay/overlay_companions.h"
#include "app/stores/user_defaults.h"
#include "platform/concurrency/main_queue.h"
#include "platform/concurrency/serial_executor.h"
#include "platform/desktop/application_activation.h"
#include "platform/desktop/player_scripting.h"
#include "platform/net/http_client.h"

namespace velmar {

// The notch's now playing: follows what Spotify and Music play from what they broadcast (it never
// asks them), remembers the last track across launches, shows its cover and drives the players
// with their scripts. Scripts run one at a time on a queue of their own, the cover requests on
// another; their results come back on the main queue. Main thread only.
class NowPlaying final : public QObject, public NowPlayingWatching {
    Q_OBJECT
    // {"app", "title", "artist", "playing", "id"}; empty while there is no track.
    Q_PROPERTY(QVariantMap track READ trackMap NOTIFY trackChanged)
    // Null while there is no cover.
    Q_PROPERTY(QImage artwork READ artwork NOTIFY artworkChanged)

public:
    static constexpr const char* lastTrackKey = "nowPlayingLast";
    static constexpr const char* coverFileName = "now-playing-cover.png";

    // The music service's addresses: its oEmbed endpoint and the origin of its track pages.
    struct CoverSources {
        std::string oembedEndpoint = "https://open.spotify.com/oembed";
        std::string webOrigin = "https://open.spotify.com";
    };

    // What one cover request may take: the oEmbed answer is a small JSON object and a cover a
    // picture of a few hundred kilobytes, both fetched within one time limit.
    struct CoverLimits {
        std::size_t oembedBytes = 64 * 1024;
        std::size_t pictureBytes = platform::maxArtworkBytes;
        std::chrono::milliseconds totalTime{20000};
    };

    struct Services {
        UserDefaults& defaults;
        platform::MainQueue& mainQueue;
        PlayerBroadcasts& broadcasts;
        platform::PlayerScripting& scripting;
        // The cover cache file; none: covers are shown but not kept.
        std::optional<std::filesystem::path> coverFile;
        platform::HttpClientOptions http = {};
        CoverSources covers = {};
        CoverLimits coverLimits = {};
    };

    // The cover cache file in the application's folder of the Application Support folder; none
    // without that folder.
    static std::optional<std::filesystem::path> defaultCoverFile();
    // The player table: "com.spotify.client" for "Spotify", "com.apple.Music" for "Music".
    static std::optional<std::string> bundleIDOf(std::string_view player);
    // The short id of a Spotify track id "spotify:track:<base-62 id>"; none for any other form.
    static std::optional<std::string> spotifyShortID(std::string_view id);

    // Shows the last stored track as not playing, with the cached cover. Asks nobody.
    explicit NowPlaying(Services services, QObject* parent = nullptr);
    ~NowPlaying() override;

    // Installs the observers of the players' broadcasts; a second start does nothing.
    void start() override;
    platform::ObservationToken observeTrack(
        std::function<void(const std::optional<NowPlayingTrack>&)> onTrack) override;
    std::optional<std::string> bundleID(const std::string& app) const override { return bundleIDOf(app); }

    const std::optional<NowPlayingTrack>& currentTrack() const { return track_; }
    QVariantMap trackMap() const;
    QImage artwork() const { return artwork_; }
    // The id of the track whose cover `artwork` is or is being fetched.
    const std::string& artworkFor() const { return artworkFor_; }
    bool started() const { return started_; }

    // Sends "playpause", "next track" or "previous track" to the current track's player.
    Q_INVOKABLE void sendCommand(const QString& command);

    // One notification of `player` and one application that quit, as the broadcasts deliver them.
    void handle(const PlayerBroadcasts::Payload& payload, const std::string& player);
    void playerTerminated(const std::optional<std::string>& bundleID);

    // A script to Music has run without error in this run of the application.
    bool musicScriptingConfirmed() const { return background_->musicScriptingConfirmed; }
    // Waits until the scripts and cover requests queued so far have run; what they hand back is
    // then on the main queue (tests).
    void waitUntilIdle();

signals:
    void trackChanged();
    void artworkChanged();

private:
    // Shared with the queued work, which may outlive a step of this object but never the object.
    struct Background {
        std::atomic<bool> musicScriptingConfirmed{false};
        std::stop_source stop;
    };

    void apply(const NowPlayingTrack& track);
    void publishTrack(std::optional<NowPlayingTrack> track);
    void setPlayingInPlace(bool playing);
    void fetchSpotifyArtwork(const std::string& id);
    void fetchMusicArtwork(const std::string& id);
    void acceptMusicArtwork(const std::string& id, const std::string& data);
    void setArtwork(QImage image);

    Services services_;
    std::optional<NowPlayingTrack> track_;
    QImage artwork_;
    bool started_ = false;
    std::string artworkFor_;
    std::shared_ptr<Background> background_ = std::make_shared<Background>();
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    struct Observers {
        int next = 0;
        std::map<int, std::function<void(const std::optional<NowPlayingTrack>&)>> callbacks;
    };
    std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();
    // Last: joined before everything above goes.
    platform::SerialExecutor scripts_;
    platform::SerialExecutor covers_;
};

}  // namespace velmar
