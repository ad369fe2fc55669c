#pragma once

#include <cstdint>
#include <vector>

namespace coravox {

// Decoding configuration of the token-and-duration transducer.
struct TdtConfig {
    bool includeTokenDuration = true;
    std::int64_t maxSymbolsPerStep = 10;
    std::vector<std::int64_t> durationBins{0, 1, 2, 3, 4};
    std::int64_t blankId = 8192;
    std::int64_t boundarySearchFrames = 20;
    std::int64_t maxTokensPerChunk = 150;
    std::int64_t consecutiveBlankLimit = 5;

    // The defaults above, by value.
    static TdtConfig defaultConfig() { return TdtConfig{}; }

    friend bool operator==(const TdtConfig&, const TdtConfig&) = default;
};

}  // namespace coravox
