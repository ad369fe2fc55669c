#pragma once

#include <cstdint>
#include <string_view>

#include "engine/foundation/core/repo.h"

namespace coravox {

// The three variants of the end-of-utterance streaming models. Each fixes its
// window geometry; the numbers are the models' own, not derived from each other
// (the 320 ms variant's window really spans 630 ms).
enum class StreamingChunkSize { ms160, ms320, ms1280 };

// Samples in one encoder window.
std::int64_t chunkSamples(StreamingChunkSize size);
// Samples the window advances after each window (less than a window for the
// two overlapping variants).
std::int64_t shiftSamples(StreamingChunkSize size);
// The window length in milliseconds: 160, 630 or 1280.
int durationMs(StreamingChunkSize size);
// Mel frames of a full window.
std::int64_t melFrames(StreamingChunkSize size);
// Encoder frames decoded per window.
std::int64_t validOutputLen(StreamingChunkSize size);
// Mel frames of the pre-encode cache.
std::int64_t preCacheSize(StreamingChunkSize size);
// "160ms", "320ms" or "1280ms".
std::string_view modelSubdirectory(StreamingChunkSize size);
// Milliseconds per encoder frame, shift × 1000 / (valid frames × 16000) rounded
// half away from zero: 40, 80 or 80.
int msPerEncoderFrame(StreamingChunkSize size);
// The model repository of the variant.
Repo repo(StreamingChunkSize size);

}  // namespace coravox
