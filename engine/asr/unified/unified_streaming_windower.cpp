/*
 * Turns a growing sample count into overlapping encoder windows and picks the frames of each that
 * are still undecoded. Callers alternate nextWindow and framesToDecode; the first advances the
 * sample position, the second the frame position, and both last until reset.
 */
#include "engine/asr/unified/unified_streaming_windower.h"

#include <algorithm>

namespace coravox {

UnifiedStreamingWindower::UnifiedStreamingWindower(UnifiedConfig config) : config_(config) { config_.validate(); }

std::optional<UnifiedStreamingWindower::Window> UnifiedStreamingWindower::nextWindow(std::int64_t availableSamples,
                                                                                     bool isFinal) {
    if (finalFlushEmitted_) return std::nullopt;
    const std::int64_t fs = config_.frameSamples;
    // The first window also waits for its look-ahead.
    const std::int64_t need = config_.chunkSamples() + (consumedSamples_ == 0 ? config_.rightSamples() : 0);
    std::int64_t end = consumedSamples_ + need;
    if (availableSamples < end) {
        if (!isFinal) return std::nullopt;
        const bool tailLeft = consumedSamples_ < availableSamples;
        const bool lookAheadLeft = consumedSamples_ == availableSamples && availableSamples > 0;
        if (!tailLeft && !lookAheadLeft) return std::nullopt;
        end = availableSamples;
    }
    // A final call can still return a regular window: with 6000 samples and an end at 5120, more
    // remains and the flush comes later.
    const bool flush = isFinal && end >= availableSamples;
    if (flush) finalFlushEmitted_ = true;
    std::int64_t start = std::max<std::int64_t>(0, end - config_.windowSamples());
    // Rounding up keeps the start on a frame without exceeding the window length: 2120 becomes
    // 2560.
    start = (start + fs - 1) / fs * fs;
    consumedSamples_ = end;
    return Window{start, end, start / fs, flush ? 0 : config_.rightFrames};
}

std::optional<UnifiedStreamingWindower::FrameRange> UnifiedStreamingWindower::framesToDecode(
    std::int64_t encoderFrames, const Window& window) {
    const std::int64_t from = decodedFrames_ - window.startFrame;
    const std::int64_t to = encoderFrames - window.rightContextFrames;
    // A negative `from` means the window starts past the decoded position, so frames would be
    // lost.
    if (from < 0 || to <= from) return std::nullopt;
    decodedFrames_ += to - from;
    return FrameRange{from, to};
}

void UnifiedStreamingWindower::reset() {
    consumedSamples_ = 0;
    decodedFrames_ = 0;
    finalFlushEmitted_ = false;
}

}  // namespace coravox
