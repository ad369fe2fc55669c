/*
 * Maps an output capacity to the sizes and model files that go with it. The mel frame bucket and
 * the generation budget are both derived from the token bucket, so they follow when it changes,
 * whereas the file names are separate literals that must be kept in step by hand.
 */
#include "engine/tts-chatterbox/nano/chatterbox_nano_constants.h"

#include <algorithm>

namespace coravox {

std::int64_t flowTokenBucket(ChatterboxNanoOutputCapacity capacity) {
    switch (capacity) {
        case ChatterboxNanoOutputCapacity::standard:
            return ChatterboxNanoConstants::flowTokenBucket;
        case ChatterboxNanoOutputCapacity::extended:
            return 1000;
    }
    // Reached by a value outside the enumerators, which then counts as standard.
    return ChatterboxNanoConstants::flowTokenBucket;
}

std::int64_t melFrameBucket(ChatterboxNanoOutputCapacity capacity) {
    // Every speech token becomes two mel frames.
    return 2 * flowTokenBucket(capacity);
}

// The view refers to a string literal, so it stays valid for the whole run.
std::string_view flowModelFile(ChatterboxNanoOutputCapacity capacity) {
    switch (capacity) {
        case ChatterboxNanoOutputCapacity::standard:
            return "FlowMean-N500-fp16.mlmodelc";
        case ChatterboxNanoOutputCapacity::extended:
            return "FlowMean-N1000-fp16.mlmodelc";
    }
    return "FlowMean-N500-fp16.mlmodelc";
}

std::string_view vocoderModelFile(ChatterboxNanoOutputCapacity capacity) {
    switch (capacity) {
        case ChatterboxNanoOutputCapacity::standard:
            return "HiFT-T1000-fp16.mlmodelc";
        case ChatterboxNanoOutputCapacity::extended:
            return "HiFT-T2000-fp16.mlmodelc";
    }
    return "HiFT-T1000-fp16.mlmodelc";
}

// For extended capacity and a prompt of 250 tokens, 750 less the silence tail remain. A prompt too
// long for the bucket gives 0 instead of a negative budget.
std::int64_t generationBudget(ChatterboxNanoOutputCapacity capacity, std::int64_t promptTokens) {
    // The flow bucket holds the prompt, the generated tokens and the silence tail.
    return std::max<std::int64_t>(
        flowTokenBucket(capacity) - promptTokens - ChatterboxNanoConstants::silenceTokenCount, 0);
}

}  // namespace coravox
