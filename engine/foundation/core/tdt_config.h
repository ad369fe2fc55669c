#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace coravox {

// Decoding configuration of the token-and-duration transducer.
struct TdtConfig {
    bool includeTokenDuration = true;     // carried along; the decoding loop does not read it
    std::int64_t maxSymbolsPerStep = 10;  // tokens at one frame before the position is forced on; flush passes
    std::vector<std::int64_t> durationBins{0, 1, 2, 3, 4};  // frames of advance per duration index
    std::int64_t blankId = 8192;
    std::int64_t boundarySearchFrames = 20;  // bound of the duplicate search at window seams
    std::int64_t maxTokensPerChunk = 150;    // tokens the main loop takes in one decoding call
    std::int64_t consecutiveBlankLimit = 5;  // blanks in a row that end the final flush

    TdtConfig() = default;
    TdtConfig(bool includeTokenDuration, std::int64_t maxSymbolsPerStep, std::vector<std::int64_t> durationBins,
              std::int64_t blankId, std::int64_t boundarySearchFrames, std::int64_t maxTokensPerChunk,
              std::int64_t consecutiveBlankLimit)
        : includeTokenDuration(includeTokenDuration),
          maxSymbolsPerStep(maxSymbolsPerStep),
          durationBins(std::move(durationBins)),
          blankId(blankId),
          boundarySearchFrames(boundarySearchFrames),
          maxTokensPerChunk(maxTokensPerChunk),
          consecutiveBlankLimit(consecutiveBlankLimit) {}

    // The defaults above, by value.
    static TdtConfig defaultConfig() {
        static const TdtConfig defaults;
        return defaults;
    }

    friend bool operator==(const TdtConfig&, const TdtConfig&) = default;
};

}  // namespace coravox
