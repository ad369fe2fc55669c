/*
 * Turns raw audio buffers into six smoothed band levels. A reset derives the filter coefficients
 * from the sample rate and clears what earlier audio left; each process call then filters the
 * frames, sums the energy per band and updates smoothed levels and peak. Filter state carries over
 * between calls, and the clock decides only whether levels are handed out.
 */
#include "app/companions/levels/band_meter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace velmar {

BandMeter::BandMeter(const platform::Clock& clock) : clock_(clock) {}

void BandMeter::reset(double sampleRate) {
    for (std::size_t i = 0; i < cutoffs.size(); ++i) {
        // The share of the remaining distance a filter covers per sample: at 48000 Hz about 0.013
        // for the 100 Hz cutoff and 0.48 for 5000 Hz.
        k_[i] = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * cutoffs[i] / sampleRate));
    }
    lp_.fill(0);
    smooth_.fill(0);
    peak_ = peakFloor;
    last_.reset();
}

std::optional<BandMeter::Result> BandMeter::process(std::span<const Buffer> buffers) {
    constexpr std::size_t n = cutoffs.size();
    std::array<float, bandCount> acc{};
    std::size_t frames = 0;
    for (const auto& buffer : buffers) {
        const std::size_t ch = buffer.channels == 0 ? 1 : buffer.channels;
        const std::size_t samples = buffer.byteSize / 4;
        if (!buffer.data || ch > samples) continue;
        const std::size_t count = samples / ch;
        const auto* bytes = static_cast<const unsigned char*>(buffer.data);
        for (std::size_t frame = 0; frame < count; ++frame) {
            float sum = 0;
            for (std::size_t c = 0; c < ch; ++c) {
                float sample;
                std::memcpy(&sample, bytes + (frame * ch + c) * 4, 4);  // the data need not be aligned
                sum += sample;
            }
            const float x = sum / static_cast<float>(ch);
            // Every filter is fed with the input; the bands are differences of neighbours.
            float prev = 0;
            for (std::size_t i = 0; i < n; ++i) {
                lp_[i] += (x - lp_[i]) * k_[i];
                const float d = lp_[i] - prev;
                acc[i] += d * d;
                prev = lp_[i];
            }
            // What the highest filter held back is the top band.
            const float d = x - lp_[n - 1];
            acc[n] += d * d;
        }
        frames += count;
    }
    if (frames == 0) return std::nullopt;

    for (std::size_t b = 0; b < bandCount; ++b) {
        const float rms = std::sqrt(acc[b] / static_cast<float>(frames));
        // From 0, an rms of 0.5 lifts the level to 0.3; silence after that lowers it to 0.246.
        smooth_[b] += (rms - smooth_[b]) * (rms > smooth_[b] ? attack : release);
    }
    const float loudest = *std::max_element(smooth_.begin(), smooth_.end());
    peak_ = std::max({peak_ * peakDecay, loudest, peakFloor});

    const auto now = clock_.monotonicNow();
    if (last_ && now - *last_ < publicationInterval) return std::nullopt;
    last_ = now;

    Result result;
    result.active = loudest > activityThreshold;
    for (std::size_t b = 0; b < bandCount; ++b) {
        // The peak is at least the loudest level and never below its floor, so this neither
        // divides by zero nor exceeds 1 beyond rounding. A quarter of the peak reads about 0.33.
        result.levels[b] = static_cast<double>(std::min(std::pow(smooth_[b] / peak_, exponent), 1.0f));
    }
    return result;
}

}  // namespace velmar
