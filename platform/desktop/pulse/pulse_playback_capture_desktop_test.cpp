/*
 * Plays real tones into the sound server and checks what a tap hears, when it reports a loss and
 * what it leaves behind. TonePlayer objects stand for the applications, streamNamed waits for
 * their streams to be listed, and Received gathers what the tap delivers from its own thread.
 * pactl gives an outside count of recordings, which has to return to zero after the tap goes.
 */
#include "platform/desktop/pulse/pulse_playback_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/desktop/pulse/testing/pulse_test_session.h"
#include "platform/desktop/pulse/testing/pulse_tone_player.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// Polls for up to five seconds, because a player just started may not be listed yet.
std::optional<PlaybackStream> streamNamed(PulsePlaybackCapture& capture, const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& stream : capture.playbackStreams()) {
            if (stream.applicationName == name) return stream;
        }
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

// Counts the record streams of all clients, so the exact numbers expected below need a server on
// which nothing else records.
int sourceOutputs() { return std::stoi(pulsetest::run("pactl list short source-outputs | wc -l")); }

// What a tap delivered, from its capture thread.
struct Received {
    std::mutex mutex;
    double sumOfSquares = 0;
    std::size_t samples = 0;
    std::uint32_t channels = 0;
    int lost = 0;

    // The callbacks hold a pointer to this object, so it must outlive the tap and stay in place;
    // both tests declare it before the tap, which is therefore destroyed first.
    PlaybackCapture::Delivery delivery() {
        return {[this](std::span<const std::byte> frames, std::uint32_t count) {
                    std::lock_guard lock(mutex);
                    channels = count;
                    for (std::size_t at = 0; at + 4 <= frames.size(); at += 4) {
                        float x;
                        // A byte span promises no alignment for float, hence the copy. The loop
                        // condition leaves out a tail shorter than four bytes.
                        std::memcpy(&x, frames.data() + at, 4);
                        sumOfSquares += double(x) * x;
                        ++samples;
                    }
                },
                [this] {
                    std::lock_guard lock(mutex);
                    ++lost;
                }};
    }
    void clear() {
        std::lock_guard lock(mutex);
        sumOfSquares = 0;
        samples = 0;
    }
    double rms() {
        std::lock_guard lock(mutex);
        return samples ? std::sqrt(sumOfSquares / double(samples)) : 0;
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return samples;
    }
};

TEST(PulsePlaybackCapture, TapsOneApplicationsStreamAloneAndLeavesItPlaying) {
    if (auto missing = pulsetest::missingSession()) FAIL() << *missing;
    PulsePlaybackCapture capture(std::make_shared<PulseConnection>("velmar-test"));
    pulsetest::TonePlayer loud("velmar-loud-player", 440, 0.5f);
    pulsetest::TonePlayer other("velmar-other-player", 2000, 0.5f);
    const auto stream = streamNamed(capture, "velmar-loud-player");
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->binary, "pacat");
    EXPECT_EQ(stream->sampleRate, 48000);
    ASSERT_TRUE(streamNamed(capture, "velmar-other-player"));

    Received received;
    auto tap = capture.tap({*stream}, 48000, received.delivery());
    ASSERT_NE(tap, nullptr);
    EXPECT_EQ(sourceOutputs(), 1);
    // The players take a moment to start sounding; then half a second of the tap.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (received.count() < 1000 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_GE(received.count(), 1000u);
    // Throws away what came before the tone settled, as silence would pull the RMS down. The next
    // 500 ms bring about 0.5 × 48000 × 2 = 48000 samples, counted per channel, so the threshold of
    // 30000 leaves room for delays.
    received.clear();
    std::this_thread::sleep_for(500ms);
    // Roughly the one sine alone (0.5 / √2), not the two mixed (0.5), and both keep playing.
    EXPECT_GT(received.count(), 30000u);
    EXPECT_EQ(received.channels, 2u);
    EXPECT_NEAR(received.rms(), 0.354, 0.03);
    EXPECT_EQ(pulsetest::run("pactl list sink-inputs | grep -c 'Corked: no'"), "2");
    EXPECT_EQ(pulsetest::run("pactl list sink-inputs | grep -c 'Mute: no'"), "2");

    tap.reset();
    EXPECT_EQ(sourceOutputs(), 0);
    const auto after = received.count();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(received.count(), after) << "nothing is delivered once the tap is gone";
    // Ending the tap on purpose is not a loss.
    EXPECT_EQ(received.lost, 0);
}

TEST(PulsePlaybackCapture, SaysSoWhenTheTappedStreamEndsAndRefusesStreamsThatAreGone) {
    if (auto missing = pulsetest::missingSession()) FAIL() << *missing;
    PulsePlaybackCapture capture(std::make_shared<PulseConnection>("velmar-test"));
    std::optional<PlaybackStream> stream;
    Received received;
    std::unique_ptr<PlaybackTap> tap;
    {
        // Lives only in this block, so its end stops the stream while the tap is still there.
        pulsetest::TonePlayer player("velmar-short-player", 440, 0.5f);
        stream = streamNamed(capture, "velmar-short-player");
        ASSERT_TRUE(stream);
        tap = capture.tap({*stream}, 44100, received.delivery());
        ASSERT_NE(tap, nullptr);
    }
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(received.mutex);
            if (received.lost > 0) break;
        }
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(received.lost, 1);
    tap.reset();

    Received again;
    // The server no longer knows this index, so the lookup of its sink finds nothing and tap
    // returns null without leaving a recording.
    EXPECT_EQ(capture.tap({*stream}, 44100, again.delivery()), nullptr);
    EXPECT_EQ(sourceOutputs(), 0);
}

}  // namespace
}  // namespace platform
