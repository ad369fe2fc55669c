/*
 * Builds the one-line timing summary of a synthesis from the counts and seconds in its result,
 * which it reads and does not change.
 */
#include "engine/tts-chatterbox/chatterbox_synthesis_result.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/tts-chatterbox/chatterbox_constants.h"

namespace coravox {

namespace {

// Milliseconds truncated towards zero; a non-finite time counts as 0 rather than overflowing.
std::int64_t chatterboxWholeMilliseconds(double seconds) {
    // The finite test is made on the product because a finite number of seconds can still become
    // infinite when multiplied.
    const double ms = seconds * 1000.0;
    return std::isfinite(ms) ? static_cast<std::int64_t>(std::trunc(ms)) : 0;
}

}  // namespace

std::string chatterboxTimingLine(const ChatterboxSynthesisResult& result) {
    // 60000 samples at 24 kHz give 2.5 seconds, printed as 2.50.
    const double duration =
        static_cast<double>(result.samples.size()) / static_cast<double>(ChatterboxConstants::sampleRate);
    // For example, 1.3 seconds over 61 steps are 1300 / 61, printed as 21.3.
    const double perToken =
        result.decodeSeconds * 1000.0 / static_cast<double>(std::max<std::int64_t>(result.decodeSteps, 1));
    char durationText[64];
    char perTokenText[64];
    std::snprintf(durationText, sizeof durationText, "%.2f", duration);
    std::snprintf(perTokenText, sizeof perTokenText, "%.1f", perToken);
    return "Synthesized " + std::string(durationText) + "s (" + std::to_string(result.speechTokenCount) +
           " tokens): prefill " + std::to_string(chatterboxWholeMilliseconds(result.prefillSeconds)) +
           "ms, decode " + perTokenText + "ms/token, flow " +
           std::to_string(chatterboxWholeMilliseconds(result.flowSeconds)) + "ms, vocoder " +
           std::to_string(chatterboxWholeMilliseconds(result.vocoderSeconds)) + "ms";
}

}  // namespace coravox
