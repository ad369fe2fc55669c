#include "engine/tts-chatterbox/chatterbox_manager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace coravox {
namespace {

TEST(ChatterboxManagerTimingTest, TheLineSplitsOneSynthesis) {
    struct Case {
        std::size_t samples;
        std::int64_t tokens;
        double prefill;
        double decode;
        std::int64_t steps;
        double flow;
        double vocoder;
        std::string line;
    };
    const std::vector<Case> cases = {
        {60000, 61, 0.1205, 1.2993, 61, 0.3109, 0.0959,
         "Synthesized 2.50s (61 tokens): prefill 120ms, decode 21.3ms/token, flow 310ms, vocoder 95ms"},
        // Seconds and the per-token time are rounded, whole milliseconds cut.
        {59999, 7, 0.0999, 0.0396, 4, 0.0019, 1.9999,
         "Synthesized 2.50s (7 tokens): prefill 99ms, decode 9.9ms/token, flow 1ms, vocoder 1999ms"},
        // No sampling step counts as one.
        {0, 0, 0.0, 0.0125, 0, 0.0, 0.0,
         "Synthesized 0.00s (0 tokens): prefill 0ms, decode 12.5ms/token, flow 0ms, vocoder 0ms"},
    };
    for (const Case& c : cases) {
        ChatterboxSynthesizer::Result result;
        result.samples.assign(c.samples, 0.5f);
        result.speechTokenCount = c.tokens;
        result.prefillSeconds = c.prefill;
        result.decodeSeconds = c.decode;
        result.decodeSteps = c.steps;
        result.flowSeconds = c.flow;
        result.vocoderSeconds = c.vocoder;
        EXPECT_EQ(ChatterboxManager::timingLine(result), c.line);
    }
}

}  // namespace
}  // namespace coravox
