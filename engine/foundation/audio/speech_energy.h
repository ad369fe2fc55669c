#pragma once

#include <cmath>
#include <span>

namespace coravox {

// The recognisers' energy rule: audio whose RMS is below this holds no speech.
inline constexpr double kSpeechMinimumRms = 0.003;

// Whether the (finite) samples reach that level; none do not.
inline bool holdsSpeechEnergy(std::span<const float> samples) {
    if (samples.empty()) return false;
    double sumOfSquares = 0;
    for (const float sample : samples) sumOfSquares += static_cast<double>(sample) * sample;
    return std::sqrt(sumOfSquares / static_cast<double>(samples.size())) >= kSpeechMinimumRms;
}

}  // namespace coravox
