#pragma once

#include <cstdint>
#include <vector>

namespace velmar {

// One piece of recorded sound: 16-bit signed little-endian mono PCM at the provider's rate, at
// least 40 ms of it (never a sample split across two chunks), its loudness from 0 to 1 and the
// uptime at which its first bytes arrived.
struct AudioChunk {
    std::vector<std::uint8_t> data;
    float level = 0;
    double capturedAt = 0;
};

}  // namespace velmar
