#include "engine/diarization/online/audio_validation.h"

#include <algorithm>
#include <cmath>

namespace coravox {

AudioValidationResult AudioValidation::validateAudio(std::span<const float> samples) const {
    AudioValidationResult result;
    result.durationSeconds = static_cast<float>(samples.size()) / kSampleRate;
    if (result.durationSeconds < kMinimumDurationSeconds) result.issues.emplace_back("Audio too short (minimum 1 second)");
    if (samples.empty()) result.issues.emplace_back("No audio data");
    if (calculateRMS(samples) < kMinimumRMS) {
        result.issues.emplace_back("Audio too quiet or silent");
        result.isValid = false;
    } else {
        result.isValid = result.issues.empty();
    }
    return result;
}

float AudioValidation::calculateRMS(std::span<const float> samples) const {
    if (samples.empty()) return 0;
    // Summed in double so that a long recording of a constant level keeps that level. A sample
    // that is no finite number counts as silence, as it does for every entry that takes audio.
    double sumOfSquares = 0;
    for (float sample : samples) {
        if (std::isfinite(sample)) sumOfSquares += static_cast<double>(sample) * sample;
    }
    return static_cast<float>(std::sqrt(sumOfSquares / static_cast<double>(samples.size())));
}

bool AudioValidation::isValidEmbedding(std::span<const float> embedding) const {
    if (embedding.empty()) return false;
    if (!std::all_of(embedding.begin(), embedding.end(), [](float v) { return std::isfinite(v); })) return false;
    float sumOfSquares = 0;
    for (float v : embedding) sumOfSquares += v * v;
    return std::sqrt(sumOfSquares) > 0.1f;
}

}  // namespace coravox
