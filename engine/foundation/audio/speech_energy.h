#pragma once

#include <cmath>
#include <cstddef>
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

// The frames that loudness is measured in: 20 ms at the recognisers' 16 kHz (the last may be
// shorter).
inline constexpr std::size_t kLevelFrameSamples = 320;
// Loudness is what the loudest 0.1 s reaches, so that one click sets no level.
inline constexpr std::size_t kLoudestFrames = 5;
// Speech is at most 20 dB below the loudest speech around it; room noise in a pause lies lower.
inline constexpr double kSpeechLevelFraction = 0.1;
// A frame below one step of 16-bit audio holds nothing, however quiet the recording.
inline constexpr double kSilentFrameRms = 1.0 / 32768.0;

// The RMS that the loudest 0.1 s of the (finite) samples reaches: the fifth loudest of their
// frames, or the quietest when they have fewer; 0 for none.
double loudestFramesRms(std::span<const float> samples);

// Whether the audio two overlapping windows share holds speech, judged by the recording's own
// level rather than a fixed one: at least 0.1 s of `shared` reaches a tenth of what the loudest
// 0.1 s of the quieter window reaches, and at least one 16-bit step. The quieter window sets the
// level, so that speech getting quieter (or louder) across the seam is still speech. Quiet speech
// is speech; a pause is a pause whether it is digital silence or room noise.
bool sharedAudioHoldsSpeech(std::span<const float> previousWindow, std::span<const float> window,
                            std::span<const float> shared);

}  // namespace coravox
