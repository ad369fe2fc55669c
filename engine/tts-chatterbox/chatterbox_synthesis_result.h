#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace coravox {

// What one synthesis of either Chatterbox family returns to its manager.
struct ChatterboxSynthesisResult {
    std::vector<float> samples;         // 24 kHz mono
    std::int64_t speechTokenCount = 0;  // tokens handed to the flow model (nano: the silence tail included)
    double prefillSeconds = 0;
    double decodeSeconds = 0;
    std::int64_t decodeSteps = 0;  // tokens sampled, a final stop token included
    double flowSeconds = 0;
    double vocoderSeconds = 0;
};

// The managers' info line, e.g. "Synthesized 2.50s (61 tokens): prefill 120ms, decode
// 21.3ms/token, flow 310ms, vocoder 95ms": milliseconds cut to whole ones, the per-token time
// divided by at least one step.
std::string chatterboxTimingLine(const ChatterboxSynthesisResult& result);

}  // namespace coravox
