#pragma once

#include <cstdint>
#include <vector>

#include "engine/tts-luxtts/luxtts_constants.h"

namespace coravox {

// The outcome of one LuxTTS pass or of a whole continuation run: mono samples in [-1, 1] at
// 48 kHz and the frame counts of the pass. The synthesizer leaves the two re-draw figures at 0;
// the continuation run fills them.
struct LuxTtsSynthesisResult {
    std::vector<float> samples;
    std::int64_t sampleRate = LuxTtsConstants::outputSampleRate;
    std::int64_t promptFrames = 0;
    std::int64_t generatedFrames = 0;
    std::int64_t featuresLength = 0;
    std::int64_t redraws = 0;
    std::int64_t residualPauses = 0;
};

}  // namespace coravox
