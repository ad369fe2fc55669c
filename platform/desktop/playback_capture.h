#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {

// A stream of sound that an application plays, as the sound server knows it.
struct PlaybackStream {
    std::uint32_t id = 0;
    // What names the application: its own identifier, its program's file name and its name;
    // each empty when the application did not say.
    std::string applicationID;
    std::string binary;
    std::string applicationName;
    // The rate at which the stream plays; 0 when unknown.
    double sampleRate = 0;

    bool operator==(const PlaybackStream&) const = default;
};

// A running copy of what some playback streams play; they stay audible as they were. It ends
// when destroyed, and no callback of its delivery runs once the destructor has returned.
class PlaybackTap {
public:
    virtual ~PlaybackTap() = default;
};

// Copies of single applications' sound, not of the whole output.
class PlaybackCapture {
public:
    struct Delivery {
        // Interleaved 32-bit float frames of `channels` channels, on a thread of the capture's own
        // that must only hand them on.
        std::function<void(std::span<const std::byte> frames, std::uint32_t channels)> samples;
        // Every tapped stream has ended or gone elsewhere; no samples follow. Same thread.
        std::function<void()> lost;
    };

    virtual ~PlaybackCapture() = default;

    // The streams playing now (also paused ones), in the server's order; empty when the server
    // does not answer.
    virtual std::vector<PlaybackStream> playbackStreams() = 0;

    // Taps the streams as stereo at `sampleRate`, all into one delivery; null when one of them
    // cannot be tapped.
    virtual std::unique_ptr<PlaybackTap> tap(const std::vector<PlaybackStream>& streams, double sampleRate,
                                             Delivery delivery) = 0;
};

}  // namespace platform
