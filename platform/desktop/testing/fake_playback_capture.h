#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/desktop/playback_capture.h"

namespace platform {

// Playback streams in memory. Every tap is recorded as "tap <ids> at <rate>" and every end of
// one as "end <ids>", in order; the test plays samples into the live taps itself.
class FakePlaybackCapture final : public PlaybackCapture {
public:
    std::vector<PlaybackStream> streams;
    // The next taps cannot start.
    bool refuseTaps = false;
    std::vector<std::string> events;

    std::vector<PlaybackStream> playbackStreams() override { return streams; }

    std::unique_ptr<PlaybackTap> tap(const std::vector<PlaybackStream>& tapped, double sampleRate,
                                     Delivery delivery) override {
        if (refuseTaps) return nullptr;
        auto tap = std::make_unique<Tap>(*this, ids(tapped), std::move(delivery));
        events.push_back("tap " + tap->ids + " at " + std::to_string(static_cast<long>(sampleRate)));
        return tap;
    }

    // The taps not yet ended, oldest first.
    std::size_t liveTaps() const { return live_.size(); }

    // Hands interleaved frames to the newest live tap, as its capture thread would.
    void play(const std::vector<float>& frames, std::uint32_t channels = 2) {
        if (live_.empty()) return;
        live_.back()->delivery.samples(std::as_bytes(std::span(frames)), channels);
    }

    // Every stream of the newest live tap ends.
    void loseStreams() {
        if (!live_.empty()) live_.back()->delivery.lost();
    }

private:
    struct Tap final : PlaybackTap {
        Tap(FakePlaybackCapture& owner, std::string ids, Delivery delivery)
            : owner(owner), ids(std::move(ids)), delivery(std::move(delivery)) {
            owner.live_.push_back(this);
        }
        ~Tap() override {
            std::erase(owner.live_, this);
            owner.events.push_back("end " + ids);
        }
        FakePlaybackCapture& owner;
        std::string ids;
        Delivery delivery;
    };

    static std::string ids(const std::vector<PlaybackStream>& tapped) {
        std::string text;
        for (const auto& stream : tapped) text += (text.empty() ? "" : ",") + std::to_string(stream.id);
        return text;
    }

    std::vector<Tap*> live_;
};

}  // namespace platform
