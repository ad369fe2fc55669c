/*
 * Each buffer that passes the time limit is reduced to the mean square of its first channel,
 * turned into decibels and mapped to a level for the callback. Unusable formats come out as
 * silence and are still reported as 0, whereas a buffer without a description or channels is
 * dropped without using up the interval.
 */
#include "app/companions/mirror/microphone_level_tap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace velmar::mirror {

float MicrophoneLevelTap::level(double decibels) {
    // std::clamp would pass NaN through, as its comparisons with NaN are false.
    if (std::isnan(decibels)) return 0;
    return static_cast<float>(std::clamp((decibels + 55.0) / 50.0, 0.0, 1.0));
}

double MicrophoneLevelTap::averagePower(const platform::CaptureSampleBuffer& buffer) {
    constexpr double silence = -std::numeric_limits<double>::infinity();
    const auto description = buffer.streamDescription();
    if (!description || description->channelsPerFrame == 0 || !buffer.hasDataBuffer()) return silence;
    if (description->formatID != platform::audioFormatLinearPCM) return silence;
    const bool int16 = !description->isFloat && description->bitsPerChannel == 16;
    const bool float32 = description->isFloat && description->bitsPerChannel == 32;
    if (!int16 && !float32) return silence;
    const std::int64_t length = buffer.dataLength();
    if (length <= 0) return silence;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    if (!buffer.copyData(bytes)) return silence;

    const std::size_t sampleSize = int16 ? 2 : 4;
    const std::size_t frameSize = sampleSize * description->channelsPerFrame;
    // Integer division drops an incomplete last frame: 10 bytes of 16-bit stereo give 2 frames.
    const std::size_t frames = bytes.size() / frameSize;
    if (frames == 0) return silence;
    double sum = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const std::uint8_t* at = bytes.data() + i * frameSize;
        double sample = 0;
        if (int16) {
            std::int16_t value;
            // Copied because the byte buffer must not be read through a pointer to another type.
            std::memcpy(&value, at, sizeof value);
            sample = value / 32768.0;
        } else {
            float value;
            std::memcpy(&value, at, sizeof value);
            sample = value;
        }
        sum += sample * sample;
    }
    const double meanSquare = sum / static_cast<double>(frames);
    if (meanSquare <= 0) return silence;
    // Float samples may exceed 1, so the result is capped at 0 dBFS.
    return std::min(0.0, 10 * std::log10(meanSquare));
}

void MicrophoneLevelTap::captureOutput(const platform::CaptureSampleBuffer& buffer) {
    const auto now = clock_.monotonicNow();
    if (last_ && now - *last_ <= interval) return;
    const auto description = buffer.streamDescription();
    if (!description || description->channelsPerFrame == 0) return;
    // Set before the callback, which may read last().
    last_ = now;
    const double power = averagePower(buffer);
    if (onLevel) onLevel(level(power));
}

}  // namespace velmar::mirror
