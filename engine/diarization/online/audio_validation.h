#pragma once

#include <span>

#include "engine/diarization/online/diarization_result.h"

namespace coravox {

// Checks a 16 kHz mono recording before diarization and says why it is unusable.
struct AudioValidation {
    static constexpr float kSampleRate = 16000;
    static constexpr float kMinimumDurationSeconds = 1.0f;
    static constexpr float kMinimumRMS = 0.01f;

    // Never fails; the issues come in the order the checks run.
    AudioValidationResult validateAudio(std::span<const float> samples) const;
    // 0 for no samples; a non-finite sample counts as 0, so audio of nothing else is silent.
    float calculateRMS(std::span<const float> samples) const;
    // Usable as a speaker embedding: non-empty, all finite, length above 0.1
    // (the all-zero embedding stands for a missing one).
    bool isValidEmbedding(std::span<const float> embedding) const;
};

}  // namespace coravox
