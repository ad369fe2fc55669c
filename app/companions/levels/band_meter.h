#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/concurrency/clock.h"

namespace velmar {

// Six levels from bass to treble for the notch's music bars, straight from captured buffers: a
// bank of one-pole low-pass filters whose differences form the bands, a few multiply-adds per
// sample. Levels rise fast and fall slowly, are scaled by a slowly decaying peak so that quiet
// and loud music both fill the bars, and leave the meter at most 30 times a second. Used from
// one thread at a time, without a lock.
class BandMeter final {
public:
    static constexpr std::array<double, 5> cutoffs{100, 300, 800, 2000, 5000};
    static constexpr std::size_t bandCount = cutoffs.size() + 1;
    static constexpr float attack = 0.6f;
    static constexpr float release = 0.18f;
    static constexpr float peakDecay = 0.995f;
    static constexpr float peakFloor = 0.02f;
    static constexpr float exponent = 0.8f;
    static constexpr std::chrono::nanoseconds publicationInterval{1'000'000'000 / 30};
    static constexpr float activityThreshold = 0.0005f;

    // One captured buffer of interleaved 32-bit float frames; no data stands for a buffer
    // without any.
    struct Buffer {
        std::uint32_t channels = 0;
        std::uint32_t byteSize = 0;
        const void* data = nullptr;
    };

    struct Result {
        std::array<double, bandCount> levels{};
        // The music is audible at all.
        bool active = false;
    };

    // Until reset for a sample rate the filters pass nothing.
    explicit BandMeter(const platform::Clock& clock);

    void reset(double sampleRate);
    // Nothing when the buffers held no whole frame, or when levels went out less than
    // publicationInterval ago; the filters and smoothed levels move either way.
    std::optional<Result> process(std::span<const Buffer> buffers);

    const std::array<float, bandCount>& smooth() const { return smooth_; }
    float peak() const { return peak_; }

private:
    const platform::Clock& clock_;
    std::array<float, cutoffs.size()> k_{};
    std::array<float, cutoffs.size()> lp_{};
    std::array<float, bandCount> smooth_{};
    float peak_ = peakFloor;
    std::optional<std::chrono::steady_clock::time_point> last_;  // none: the distant past
};

}  // namespace velmar
