/*
 * Keeps the fixed numbers of each chunk size in one row and lets the accessors read their field
 * through the same lookup, so a variant's values stay together. Only msPerEncoderFrame computes
 * something, from the shift and the valid frames.
 */
#include "engine/streaming/eou/streaming_chunk_size.h"

#include <cmath>

namespace coravox {

namespace {

struct Geometry {
    std::int64_t chunkSamples;
    std::int64_t shiftSamples;
    int durationMs;
    std::int64_t melFrames;
    std::int64_t validOutputLen;
    std::int64_t preCacheSize;
    std::string_view modelSubdirectory;
    Repo repo;
};

const Geometry& geometry(StreamingChunkSize size) {
    // Static storage, because the function returns references to these rows.
    static constexpr Geometry ms160{2560, 1280, 160, 17, 2, 16, "160ms", Repo::parakeetEou160};
    static constexpr Geometry ms320{10080, 5120, 630, 64, 4, 9, "320ms", Repo::parakeetEou320};
    static constexpr Geometry ms1280{20480, 20480, 1280, 129, 16, 16, "1280ms", Repo::parakeetEou1280};
    switch (size) {
    case StreamingChunkSize::ms160: return ms160;
    case StreamingChunkSize::ms320: return ms320;
    case StreamingChunkSize::ms1280: return ms1280;
    }
    // Reached only by a value outside the enumerators, for instance from a cast; it gets the 160
    // ms row.
    return ms160;
}

}  // namespace

std::int64_t chunkSamples(StreamingChunkSize size) { return geometry(size).chunkSamples; }
std::int64_t shiftSamples(StreamingChunkSize size) { return geometry(size).shiftSamples; }
int durationMs(StreamingChunkSize size) { return geometry(size).durationMs; }
std::int64_t melFrames(StreamingChunkSize size) { return geometry(size).melFrames; }
std::int64_t validOutputLen(StreamingChunkSize size) { return geometry(size).validOutputLen; }
std::int64_t preCacheSize(StreamingChunkSize size) { return geometry(size).preCacheSize; }
std::string_view modelSubdirectory(StreamingChunkSize size) { return geometry(size).modelSubdirectory; }
Repo repo(StreamingChunkSize size) { return geometry(size).repo; }

int msPerEncoderFrame(StreamingChunkSize size) {
    // For ms160 this is 1280 × 1000 / (2 × 16000) = 40, for ms320 5120 × 1000 / (4 × 16000) = 80.
    const float quotient = static_cast<float>(shiftSamples(size) * 1000) /
                           static_cast<float>(validOutputLen(size) * 16000);
    return static_cast<int>(std::lround(quotient));
}

}  // namespace coravox
