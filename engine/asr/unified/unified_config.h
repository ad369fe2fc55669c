#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/foundation/core/engine_enums.h"

namespace coravox {

// Geometry and sizes of the unified Parakeet transducer models. Streaming windows are left
// context + chunk + look-ahead, in encoder frames of `frameSamples` samples.
struct UnifiedConfig {
    std::int64_t leftFrames = 0;
    std::int64_t chunkFrames = 0;
    std::int64_t rightFrames = 0;
    std::int64_t sampleRate = 0;
    std::int64_t frameSamples = 0;
    std::int64_t melFeatures = 0;
    std::int64_t decoderLayers = 0;
    std::int64_t decoderHidden = 0;
    std::int64_t blankIdx = 0;
    std::int64_t maxSymbolsPerFrame = 0;

    // "70_13_13": names the streaming encoder file.
    std::string contextSuffix() const;
    std::int64_t windowSamples() const { return (leftFrames + chunkFrames + rightFrames) * frameSamples; }
    std::int64_t latencyMs() const { return (chunkFrames + rightFrames) * frameSamples * 1000 / sampleRate; }
    std::int64_t chunkSamples() const { return chunkFrames * frameSamples; }
    std::int64_t rightSamples() const { return rightFrames * frameSamples; }

    // Throws std::invalid_argument naming the first broken invariant: sampleRate and
    // frameSamples positive, frame counts, sizes and the symbol limit not negative, blankIdx
    // within 32 bits, and every derived product within 64 bits. The components that compute
    // with a record check it once when they are made.
    void validate() const;

    friend bool operator==(const UnifiedConfig&, const UnifiedConfig&) = default;
};

// The offline recogniser's windows: 15 s rounded down to whole encoder frames, overlapping by
// 2 s (at most half a window) rounded down to whole frames.
struct UnifiedBatchLayout {
    UnifiedConfig config;

    // Validates the record, and refuses one whose 15 s window holds no whole frame (the windows
    // could never advance).
    explicit UnifiedBatchLayout(UnifiedConfig config);

    std::int64_t batchWindowSamples() const;
    std::int64_t overlapSamples() const;
    std::int64_t stepSamples() const { return batchWindowSamples() - overlapSamples(); }

    // Start samples of the windows over `totalSamples` samples; window k covers
    // [start_k, min(totalSamples, start_k + batchWindowSamples)). A further window opens only
    // when it reaches past the overlap with the one before.
    std::vector<std::int64_t> windowStarts(std::int64_t totalSamples) const;
};

}  // namespace coravox
