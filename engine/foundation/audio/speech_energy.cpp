/*
 * Measures loudness by ranking the RMS of short frames, then applies that measure to two windows
 * and to the audio they share to decide whether the shared part holds speech.
 */
#include "engine/foundation/audio/speech_energy.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace coravox {

double loudestFramesRms(std::span<const float> samples) {
    if (samples.empty()) return 0;
    std::vector<double> frames;
    frames.reserve((samples.size() + kLevelFrameSamples - 1) / kLevelFrameSamples);
    for (std::size_t start = 0; start < samples.size(); start += kLevelFrameSamples) {
        const auto frame = samples.subspan(start, std::min(kLevelFrameSamples, samples.size() - start));
        double sumOfSquares = 0;
        for (const float sample : frame) sumOfSquares += static_cast<double>(sample) * sample;
        frames.push_back(std::sqrt(sumOfSquares / static_cast<double>(frame.size())));
    }
    // Three frames give min(5, 3) - 1 = 2, the quietest. The early return for empty input keeps
    // this subtraction from wrapping.
    const std::size_t rank = std::min(kLoudestFrames, frames.size()) - 1;
    std::nth_element(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(rank), frames.end(),
                     std::greater<>());
    return frames[rank];
}

bool sharedAudioHoldsSpeech(std::span<const float> previousWindow, std::span<const float> window,
                            std::span<const float> shared) {
    if (shared.empty()) return false;
    const double level = std::min(loudestFramesRms(previousWindow), loudestFramesRms(window));
    // Digital silence in either window makes the level 0; without the 16-bit floor, a silent
    // shared part would then pass the >= below.
    const double threshold = std::max(kSpeechLevelFraction * level, kSilentFrameRms);
    return loudestFramesRms(shared) >= threshold;
}

}  // namespace coravox
