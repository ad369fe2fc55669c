/*
 * Keeps the current track and its cover from what the players broadcast. A payload goes through
 * `handle()` to `apply()`, which publishes and stores the track and, when its id is new, clears
 * the cover and queues a job for the next one. Jobs work on two serial executors with copies or
 * references of the services and post their results to the main queue, where the object's state is
 * changed. `artworkFor_` names the track whose cover is wanted, so a late result for another id is
 * dropped, and `alive_` lets posted work notice that the object is gone.
 */
#include "app/companions/nowplaying/now_playing.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <utility>

#include <QBuffer>
#include <QByteArray>

#include <nlohmann/json.hpp>

#include "platform/defaults/defaults.h"
#include "platform/files/data_directory.h"
#include "platform/net/parsed_url.h"
#include "platform/net/percent_encoding.h"

namespace velmar {
namespace {

constexpr std::string_view spotifyTrackPrefix = "spotify:track:";

std::optional<std::string> text(const PlayerBroadcasts::Payload& payload, const std::string& key) {
    const auto found = payload.find(key);
    if (found == payload.end()) return std::nullopt;
    return found->second;
}

// Changes ASCII letters only, independent of the locale; other bytes, such as those of UTF-8 text,
// pass unchanged.
std::string lowered(std::string value) {
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return value;
}

std::string encoded(const NowPlayingTrack& track) {
    return nlohmann::json{{"app", track.app},
                          {"title", track.title},
                          {"artist", track.artist},
                          {"playing", track.playing},
                          {"id", track.id}}
        .dump();
}

// Gives a track only when all five fields are there with the right type, so the reads at the end
// cannot throw. Text that is not JSON parses to a discarded value, which is not an object, and
// ends at the first check.
std::optional<NowPlayingTrack> decoded(const std::string& data) {
    const auto json = nlohmann::json::parse(data, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    for (const char* key : {"app", "title", "artist", "id"}) {
        if (!json.contains(key) || !json[key].is_string()) return std::nullopt;
    }
    if (!json.contains("playing") || !json["playing"].is_boolean()) return std::nullopt;
    return NowPlayingTrack{json["app"].get<std::string>(), json["title"].get<std::string>(),
                           json["artist"].get<std::string>(), json["playing"].get<bool>(),
                           json["id"].get<std::string>()};
}

QImage imageFrom(const std::string& data) {
    QImage image;
    // The byte array borrows `data` without copying it, which is enough because the picture is
    // decoded before this returns. Bytes that are no picture leave the image null.
    image.loadFromData(QByteArray::fromRawData(data.data(), static_cast<qsizetype>(data.size())));
    return image;
}

// The body of a plain GET of at most `maxBytes`, taken before `deadline`; none on any failure,
// also for a reply that is not a success.
std::optional<std::string> fetch(platform::HttpClientOptions options, const std::string& url, std::size_t maxBytes,
                                 std::chrono::steady_clock::time_point deadline, std::stop_token stop) {
    // What earlier work has used up is gone: with a limit of 20 s and a first request of 15 s, the
    // second gets 5 s.
    const std::chrono::duration<double> left = deadline - std::chrono::steady_clock::now();
    if (left <= left.zero()) return std::nullopt;
    // The caller's own options can only tighten the size and time limits, not widen them.
    options.maxBodyBytes = std::min(options.maxBodyBytes.value_or(maxBytes), maxBytes);
    options.totalTimeout = options.totalTimeout ? std::min(*options.totalTimeout, left) : left;
    try {
        const platform::HttpClient http(options);
        platform::HttpRequest request;
        request.url = url;
        platform::HttpResponse response = http.send(request, stop);
        if (response.status < 200 || response.status > 299) return std::nullopt;
        return std::move(response.body);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::filesystem::path> NowPlaying::defaultCoverFile() {
    const auto support = platform::applicationSupportDirectory();
    if (!support) return std::nullopt;
    return *support / "cz.tavrin.dictation.poc" / coverFileName;
}

std::optional<std::string> NowPlaying::bundleIDOf(std::string_view player) {
    if (player == "Spotify") return "com.spotify.client";
    if (player == "Music") return "com.apple.Music";
    return std::nullopt;
}

// "spotify:track:abc" gives "abc", while "spotify:track:" and "spotify:track:a/b" give none. As
// only letters and digits pass, the result can be put into a URL path as one segment.
std::optional<std::string> NowPlaying::spotifyShortID(std::string_view id) {
    if (!id.starts_with(spotifyTrackPrefix)) return std::nullopt;
    const std::string_view rest = id.substr(spotifyTrackPrefix.size());
    if (rest.empty()) return std::nullopt;
    const bool base62 = std::all_of(rest.begin(), rest.end(), [](unsigned char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
    if (!base62) return std::nullopt;
    return std::string(rest);
}

NowPlaying::NowPlaying(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    // A missing or unreadable record leaves the object without a track, as on a first launch.
    const auto stored = platform::stringValue(services_.defaults, lastTrackKey);
    if (!stored) return;
    auto restored = decoded(*stored);
    if (!restored) return;
    // A restored track is never shown as playing.
    restored->playing = false;
    track_ = std::move(restored);
    // Marks the cover as belonging to the restored track, so a broadcast with the same id starts
    // no new request.
    artworkFor_ = track_->id;
    if (services_.coverFile) {
        QImage cached;
        if (cached.load(QString::fromStdString(services_.coverFile->string()))) artwork_ = cached;
    }
}

NowPlaying::~NowPlaying() {
    // A cover request under way ends at once; the executors then wait for what still runs.
    background_->stop.request_stop();
}

void NowPlaying::start() {
    if (started_) return;
    started_ = true;
    // The observers hold `alive_` weakly because the broadcasts are owned elsewhere and may still
    // call after this object is gone.
    services_.broadcasts.observe(PlayerBroadcasts::Observers{
        [this, alive = std::weak_ptr(alive_)](const PlayerBroadcasts::Payload& payload, const std::string& player) {
            if (!alive.expired()) handle(payload, player);
        },
        [this, alive = std::weak_ptr(alive_)](const std::optional<std::string>& bundleID) {
            if (!alive.expired()) playerTerminated(bundleID);
        }});
}

// Calls `onTrack` with the current track, or none, before it returns, so an observer needs no
// separate first read. The token's function holds the table weakly and may therefore run after
// this object is destroyed.
platform::ObservationToken NowPlaying::observeTrack(
    std::function<void(const std::optional<NowPlayingTrack>&)> onTrack) {
    const int key = observers_->next++;
    observers_->callbacks.emplace(key, onTrack);
    onTrack(track_);
    return platform::ObservationToken([weak = std::weak_ptr(observers_), key] {
        if (auto observers = weak.lock()) observers->callbacks.erase(key);
    });
}

QVariantMap NowPlaying::trackMap() const {
    if (!track_) return {};
    return {{"app", QString::fromStdString(track_->app)},
            {"title", QString::fromStdString(track_->title)},
            {"artist", QString::fromStdString(track_->artist)},
            {"playing", track_->playing},
            {"id", QString::fromStdString(track_->id)}};
}

void NowPlaying::publishTrack(std::optional<NowPlayingTrack> track) {
    // The new track is in place before anybody is told, so a reader of `track` in answer to the
    // signal sees it. The signal goes out before the callbacks.
    track_ = std::move(track);
    emit trackChanged();
    // A copy: an observer may end its observation, or start one, while being told.
    const auto callbacks = observers_->callbacks;
    for (const auto& [key, callback] : callbacks) callback(track_);
}

// Tells the observers even if the flag already had this value, and does not write the defaults:
// the stored flag is ignored on restore anyway.
void NowPlaying::setPlayingInPlace(bool playing) {
    if (!track_) return;
    NowPlayingTrack changed = *track_;
    changed.playing = playing;
    publishTrack(std::move(changed));
}

// Decides what one broadcast means for the shown track. A stopped or missing state only marks that
// player's own track as not playing, so its title and cover stay visible. Any other state needs a
// title and makes a full track, which counts as playing only when the state is "playing" in any
// letter case.
void NowPlaying::handle(const PlayerBroadcasts::Payload& payload, const std::string& player) {
    const std::string state = lowered(text(payload, "Player State").value_or(""));
    if (state == "stopped" || state.empty()) {
        if (track_ && track_->app == player) setPlayingInPlace(false);
        return;
    }
    const std::string title = text(payload, "Name").value_or("");
    if (title.empty()) return;
    const std::string artist = text(payload, "Artist").value_or("");
    // Other players get an id made of artist and title, such as "The Weeknd|Blinding Lights", so a
    // change of either counts as a new track and asks for a new cover.
    const std::string id = player == "Spotify" ? text(payload, "Track ID").value_or("") : artist + "|" + title;
    // A pause from one player does not replace what another one plays.
    if (track_ && track_->app != player && track_->playing && state != "playing") return;
    apply(NowPlayingTrack{player, title, artist, state == "playing", id});
}

void NowPlaying::apply(const NowPlayingTrack& track) {
    // A repeated broadcast of the same track neither tells the observers nor writes the defaults
    // again.
    if (!track_ || *track_ != track) {
        publishTrack(track);
        services_.defaults.setValue(lastTrackKey, encoded(track));
    }
    // Compares ids only, so a pause or resume of the same track keeps its cover.
    if (artworkFor_ != track.id) {
        // Set before the request is queued, because its result is accepted only while this id
        // still matches. If track B follows A, A's late cover finds B here and is dropped.
        artworkFor_ = track.id;
        // Takes the previous track's cover away at once; without this it would stand beside the
        // new title until the request ends, or for good if it fails.
        setArtwork(QImage());
        if (track.app == "Spotify") {
            fetchSpotifyArtwork(track.id);
        } else {
            fetchMusicArtwork(track.id);
        }
    }
}

void NowPlaying::playerTerminated(const std::optional<std::string>& bundleID) {
    if (!track_) return;
    if (bundleIDOf(track_->app) == bundleID) setPlayingInPlace(false);
}

// Queues one script for the current player and does not wait for it. A running player gets the
// command as given, so "next track" becomes `tell application "Spotify" to next track`. For a
// player that is not running, only "playpause" goes on, turned into "play".
void NowPlaying::sendCommand(const QString& given) {
    if (!track_) return;
    const std::string command = given.toStdString();
    const bool running = services_.scripting.isRunning(track_->app);
    if (!running && command != "playpause") return;
    const std::string app = track_->app;
    const std::string source =
        "tell application \"" + app + "\" to " + (running ? command : std::string("play"));
    scripts_.submit([&scripting = services_.scripting, background = background_, source, app] {
        // A script that could not even be made counts as failed, like one whose run failed.
        if (scripting.run(source) && app == "Music") background->musicScriptingConfirmed = true;
    });
    // Shows the change at once instead of waiting for the player; its next broadcast replaces this
    // guess with the real state.
    if (command == "playpause" && track_) setPlayingInPlace(!track_->playing);
}

void NowPlaying::fetchSpotifyArtwork(const std::string& id) {
    // Only the player's own id form reaches the request, and encoded as a query value.
    const auto shortID = spotifyShortID(id);
    if (!shortID) return;
    const std::string trackPage = services_.covers.webOrigin + "/track/" + *shortID;
    const std::string address = services_.covers.oembedEndpoint + "?url=" + platform::percentEncoded(trackPage, "-._~");
    const auto parsed = platform::ParsedURL::parse(address);
    if (!parsed || !parsed->host) return;
    // The job takes its own copies of the options, limits and address, and uses `this` only in the
    // task it posts, where `alive` is checked on the main thread first.
    covers_.submit([this, alive = std::weak_ptr(alive_), http = services_.http, limits = services_.coverLimits,
                    &queue = services_.mainQueue, background = background_, address, id] {
        const auto stop = background->stop.get_token();
        // One limit for both requests: a slow answer leaves less time for the picture.
        const auto deadline = std::chrono::steady_clock::now() + limits.totalTime;
        // The time limit starts when the job runs, so waiting behind another cover request costs
        // nothing.
        const auto answer = fetch(http, address, limits.oembedBytes, deadline, stop);
        if (!answer) return;
        const auto json = nlohmann::json::parse(*answer, nullptr, false);
        // A malformed answer, or one without a picture address, leaves the track without a cover.
        if (!json.is_object() || !json.contains("thumbnail_url") || !json["thumbnail_url"].is_string()) return;
        const std::string thumbnail = json["thumbnail_url"].get<std::string>();
        // The cover comes only over TLS, whatever the answer names.
        const auto thumbnailURL = platform::ParsedURL::parse(thumbnail);
        if (!thumbnailURL || !thumbnailURL->schemeIs("https") || !thumbnailURL->host) return;
        auto image = fetch(http, thumbnail, limits.pictureBytes, deadline, stop);
        if (!image) return;
        queue.post([this, alive, id, data = std::move(*image)] {
            if (alive.expired()) return;
            // A cover for a track that is no longer current.
            if (artworkFor_ != id) return;
            setArtwork(imageFrom(data));
        });
    });
}

void NowPlaying::fetchMusicArtwork(const std::string& id) {
    // Shares the queue of the commands, so a command queued earlier has finished by the time this
    // job reads the flag.
    scripts_.submit([this, alive = std::weak_ptr(alive_), &scripting = services_.scripting,
                     &queue = services_.mainQueue, background = background_, id] {
        // No cover script before a command to Music has gone through in this run.
        if (!background->musicScriptingConfirmed) return;
        auto data = scripting.run("tell application \"Music\" to get raw data of artwork 1 of current track");
        if (!data) return;
        // The track may have changed while the script ran, so the id is compared on the main
        // thread.
        queue.post([this, alive, id, data = std::move(*data)] {
            if (!alive.expired()) acceptMusicArtwork(id, data);
        });
    });
}

void NowPlaying::acceptMusicArtwork(const std::string& id, const std::string& data) {
    if (artworkFor_ != id) return;
    // The player's data is held to the cap of a downloaded cover.
    if (data.size() > services_.coverLimits.pictureBytes) return;
    setArtwork(imageFrom(data));
}

// Publishes the cover first and then tries to cache it, so a failed write costs only the file. A
// null image clears what is shown but leaves the cached file alone.
void NowPlaying::setArtwork(QImage image) {
    artwork_ = std::move(image);
    emit artworkChanged();
    if (artwork_.isNull() || !services_.coverFile) return;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Encodes in memory before the file is opened, since opening truncates it; a failed encoding
    // keeps the previous cover.
    if (!artwork_.save(&buffer, "PNG") || png.isEmpty()) return;
    std::error_code ignored;
    std::filesystem::create_directories(services_.coverFile->parent_path(), ignored);
    std::ofstream out(*services_.coverFile, std::ios::binary | std::ios::trunc);
    if (out) out.write(png.constData(), png.size());
}

void NowPlaying::waitUntilIdle() {
    try {
        // Each executor runs its jobs in order, so once an empty job is done, everything queued
        // before it is done as well.
        scripts_.submit([] {}).wait();
        covers_.submit([] {}).wait();
        // A Music cover script queued by a command's job runs behind it.
        scripts_.submit([] {}).wait();
    } catch (const std::exception&) {
    }
}

}  // namespace velmar
