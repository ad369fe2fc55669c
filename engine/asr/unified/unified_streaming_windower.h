#pragma once

#include <cstdint>
#include <optional>

#include "engine/asr/unified/unified_config.h"

namespace coravox {

// The streaming schedule of the unified encoder: which global sample range to encode next and
// which of its encoder frames are new. Each window decodes its chunk; the look-ahead at its end
// is decoded by the next one, and the closing flush window decodes everything left.
class UnifiedStreamingWindower {
public:
    struct Window {
        std::int64_t startSample = 0;
        std::int64_t endSample = 0;  // exclusive
        std::int64_t startFrame = 0;  // startSample / frameSamples
        std::int64_t rightContextFrames = 0;  // trailing look-ahead frames not decoded yet

        friend bool operator==(const Window&, const Window&) = default;
    };

    // Local encoder frames [from, to) of a window to decode.
    struct FrameRange {
        std::int64_t from = 0;
        std::int64_t to = 0;

        friend bool operator==(const FrameRange&, const FrameRange&) = default;
    };

    // Validates the record (std::invalid_argument).
    explicit UnifiedStreamingWindower(UnifiedConfig config);

    // The next window once `availableSamples` (global count received so far) allow one; with
    // `isFinal` the tail becomes one closing window, after which nothing more is handed out.
    std::optional<Window> nextWindow(std::int64_t availableSamples, bool isFinal);

    // The new frames of `window` for an encoder output of `encoderFrames` valid frames; none
    // when the window brings no frame past the decoded position (and nothing changes).
    std::optional<FrameRange> framesToDecode(std::int64_t encoderFrames, const Window& window);

    // Back to the start of a stream.
    void reset();

    const UnifiedConfig& config() const { return config_; }
    std::int64_t consumedSamples() const { return consumedSamples_; }
    std::int64_t decodedFrames() const { return decodedFrames_; }
    bool finalFlushEmitted() const { return finalFlushEmitted_; }

private:
    UnifiedConfig config_;
    std::int64_t consumedSamples_ = 0;
    std::int64_t decodedFrames_ = 0;
    bool finalFlushEmitted_ = false;
};

}  // namespace coravox
