#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "platform/concurrency/clock.h"
#include "platform/desktop/capture_backend.h"

namespace velmar::mirror {

// Turns the microphone's sample buffers into a level from 0 (silent) to 1 (loud), at most one
// report per 30 ms whatever the buffer rate. The level is linear in decibels: the average power
// of the buffer's first channel, -55 dBFS and below giving 0 and -5 dBFS and above giving 1.
// Called on the mirror queue only, so it needs no lock.
class MicrophoneLevelTap final : public platform::CaptureSampleBufferDelegate {
public:
    static constexpr std::chrono::milliseconds interval{30};

    explicit MicrophoneLevelTap(const platform::Clock& clock) : clock_(clock) {}

    // Each level, on the mirror queue; set once before the first buffer.
    std::function<void(float)> onLevel;

    void captureOutput(const platform::CaptureSampleBuffer& buffer) override;
    void captureDeviceLost() override {}

    // When the last level was taken; none before the first.
    std::optional<std::chrono::steady_clock::time_point> last() const { return last_; }

    // The level of an average power in dBFS (minus infinity for silence).
    static float level(double decibels);
    // The average (root mean square) power of the first channel in dBFS, full scale being a
    // square wave at the largest sample; minus infinity for silence, an empty buffer or a sample
    // format other than 16-bit integers or 32-bit floats.
    static double averagePower(const platform::CaptureSampleBuffer& buffer);

private:
    const platform::Clock& clock_;
    std::optional<std::chrono::steady_clock::time_point> last_;
};

}  // namespace velmar::mirror
