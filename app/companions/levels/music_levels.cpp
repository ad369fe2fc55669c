/*
 * Captures one player's streams and publishes their band levels as a property. Following a player
 * picks its streams, resets the meter and opens a tap; samples then go from the capture's thread
 * to the serial queue, where the meter runs, and results go on to the main queue. Teardown
 * reverses this and must drain the serial queue before the meter is reset. Callbacks on the main
 * queue first check that the object still lives.
 */
#include "app/companions/levels/music_levels.h"

#include <algorithm>
#include <cstddef>

namespace velmar {
namespace {

// Parentheses matter: braces would make a list of the two numbers 6 and 0.
QList<qreal> zeros() { return QList<qreal>(BandMeter::bandCount, 0.0); }

}  // namespace

MusicLevels::MusicLevels(Services services, QObject* parent)
    : QObject(parent), services_(services), levels_(zeros()), meter_(services.clock) {}

MusicLevels::~MusicLevels() {
    // Expires the weak pointers first, so that callbacks still waiting in the main queue do
    // nothing once the object is gone.
    alive_.reset();
    tap_.reset();
}

std::vector<std::string> MusicLevels::streamNamesOf(const std::string& bundleID) {
    if (bundleID == "com.spotify.client") return {"spotify", "com.spotify.Client"};
    if (bundleID == "com.apple.Music") return {"org.gnome.Music", "gnome-music"};
    return {bundleID};
}

std::vector<platform::PlaybackStream> MusicLevels::streamsOf(const std::vector<platform::PlaybackStream>& streams,
                                                             const std::string& bundleID) {
    const auto names = streamNamesOf(bundleID);
    auto belongs = [&](const std::string& field) {
        return !field.empty() && std::any_of(names.begin(), names.end(),
                                             [&](const std::string& name) { return field.starts_with(name); });
    };
    std::vector<platform::PlaybackStream> matched;
    for (const auto& stream : streams) {
        if (belongs(stream.applicationID) || belongs(stream.binary) || belongs(stream.applicationName)) {
            matched.push_back(stream);
        }
    }
    return matched;
}

double MusicLevels::sampleRateOf(const std::vector<platform::PlaybackStream>& streams) {
    // Written as a negation so that a rate that is not a number also gets the fallback.
    if (streams.empty() || !(streams.front().sampleRate > 0)) return fallbackSampleRate;
    return streams.front().sampleRate;
}

void MusicLevels::follow(const std::optional<std::string>& bundleID) {
    // Following the same player again keeps its tap and levels.
    if (bundleID == running_) return;
    teardown();
    if (!bundleID) return;
    if (start(*bundleID)) {
        // Set only once the tap exists, so a player without streams stays unfollowed and a later
        // follow with the same identity tries again.
        running_ = bundleID;
    } else {
        teardown();
    }
}

bool MusicLevels::start(const std::string& bundleID) {
    const auto streams = streamsOf(services_.capture.playbackStreams(), bundleID);
    if (streams.empty()) return false;
    const double rate = sampleRateOf(streams);
    // No job of an earlier tap is left (teardown waited for them), so the meter is free here.
    meter_.reset(rate);
    // Numbers this capture, so that a late loss report from an earlier tap cannot stop it.
    const std::uint64_t generation = ++generation_;
    // Taken here, on the main thread, which alone changes alive_.
    const std::weak_ptr<bool> alive = alive_;
    platform::PlaybackCapture::Delivery delivery;
    delivery.samples = [this, alive](std::span<const std::byte> frames, std::uint32_t channels) {
        // On the capture's thread: copy and move on.
        std::vector<std::byte> copy(frames.begin(), frames.end());
        // The job owns its copy of the samples, which the buffer below only points into.
        queue_.submit([this, alive, copy = std::move(copy), channels] {
            const BandMeter::Buffer buffer{channels, static_cast<std::uint32_t>(copy.size()), copy.data()};
            if (auto result = meter_.process({&buffer, 1})) {
                services_.mainQueue.post([this, alive, result = *result] {
                    if (!alive.expired()) apply(result);
                });
            }
        });
    };
    delivery.lost = [this, alive, generation] {
        services_.mainQueue.post([this, alive, generation] {
            if (!alive.expired()) captureLost(generation);
        });
    };
    tap_ = services_.capture.tap(streams, rate, std::move(delivery));
    return tap_ != nullptr;
}

void MusicLevels::teardown() {
    if (tap_) {
        // The tap goes first so that it queues no more jobs; the queue runs in order, so the empty
        // job ends after those already there.
        tap_.reset();
        // Lets the jobs the tap queued finish before the meter is touched again.
        queue_.submit([] {}).wait();
    }
    running_.reset();
    levels_ = zeros();
    emit levelsChanged();
}

void MusicLevels::apply(const BandMeter::Result& result) {
    // Produced before the last teardown.
    if (!running_) return;
    levels_ = QList<qreal>(result.levels.begin(), result.levels.end());
    emit levelsChanged();
    // Nothing sets this back, not even teardown: it tells that capturing has worked once, not that
    // music plays now.
    if (result.active && !available_) {
        available_ = true;
        emit availableChanged();
    }
}

void MusicLevels::captureLost(std::uint64_t generation) {
    // Every stream of the player ended: idle again, so that the next follow looks afresh.
    if (generation == generation_ && running_) teardown();
}

}  // namespace velmar
