#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/audio/audio_format.h"
#include "platform/audio/pcm_buffer.h"

namespace platform {

// Captured audio as a capture source hands it over: the stream's description
// (absent when the source could not tell), a frame count and the raw bytes in
// the described layout (frames one after another when interleaved, else one
// block per channel).
class SampleBuffer {
public:
    // Status codes of copyPCMData.
    static constexpr std::int32_t copyOk = 0;
    static constexpr std::int32_t copyErrorNoFormat = -1;       // no stream description
    static constexpr std::int32_t copyErrorLayoutMismatch = -2;  // the destination holds another layout
    static constexpr std::int32_t copyErrorOutOfRange = -3;      // frames beyond the count or the destination
    static constexpr std::int32_t copyErrorDataMissing = -4;     // fewer bytes than the frames need

    SampleBuffer(std::optional<AudioStreamDescription> formatDescription, std::int64_t numSamples,
                 std::vector<std::byte> data);

    const std::optional<AudioStreamDescription>& formatDescription() const { return formatDescription_; }
    std::int64_t numSamples() const { return numSamples_; }
    const std::vector<std::byte>& data() const { return data_; }

    // Copies `frameCount` frames starting at frame `offset` to the start of the
    // destination, whose layout must be the described one. Returns copyOk or
    // one of the error codes above; on an error the destination is unchanged.
    std::int32_t copyPCMData(std::int64_t offset, std::int64_t frameCount, PcmBuffer& into) const;

private:
    std::optional<AudioStreamDescription> formatDescription_;
    std::int64_t numSamples_;
    std::vector<std::byte> data_;
};

}  // namespace platform
