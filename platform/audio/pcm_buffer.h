#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/audio/audio_format.h"

namespace platform {

// A block of PCM audio in one format: room for `frameCapacity` frames, of which
// the first `frameLength` are valid. A non-interleaved buffer keeps one block
// of samples per channel; an interleaved one keeps a single block of frames.
// A value: copies own their samples.
class PcmBuffer {
public:
    // Zero-filled with frame length 0; none when the storage cannot be had.
    static std::optional<PcmBuffer> make(const AudioFormat& format, std::uint32_t frameCapacity);

    const AudioFormat& format() const { return format_; }
    std::uint32_t frameCapacity() const { return frameCapacity_; }
    std::uint32_t frameLength() const { return frameLength_; }
    // Throws std::out_of_range beyond the capacity.
    void setFrameLength(std::uint32_t frameLength);

    // Distance between two samples of one channel: the channel count when
    // interleaved, else 1.
    std::uint32_t stride() const;

    // The first sample of a channel in the buffer's own sample type; null when
    // the buffer holds another type or the channel does not exist.
    float* floatChannelData(std::uint32_t channel);
    const float* floatChannelData(std::uint32_t channel) const;
    std::int16_t* int16ChannelData(std::uint32_t channel);
    const std::int16_t* int16ChannelData(std::uint32_t channel) const;
    std::int32_t* int32ChannelData(std::uint32_t channel);
    const std::int32_t* int32ChannelData(std::uint32_t channel) const;

    // The raw storage, as an audio buffer list sees it: one block per channel
    // when non-interleaved, one block in all when interleaved; each block spans
    // the whole capacity.
    std::uint32_t blockCount() const;
    std::span<std::byte> blockBytes(std::uint32_t block);
    std::span<const std::byte> blockBytes(std::uint32_t block) const;

    // Channel 0 .. channelCount-1 of frame `frame` as a float (integers scaled
    // to -1 ..< 1).
    float sampleAsFloat(std::uint32_t channel, std::uint32_t frame) const;

private:
    PcmBuffer(const AudioFormat& format, std::uint32_t frameCapacity, std::vector<std::byte> storage)
        : format_(format), frameCapacity_(frameCapacity), storage_(std::move(storage)) {}

    std::byte* sampleAddress(std::uint32_t channel);
    const std::byte* sampleAddress(std::uint32_t channel) const;

    AudioFormat format_;
    std::uint32_t frameCapacity_;
    std::uint32_t frameLength_ = 0;
    std::vector<std::byte> storage_;
};

}  // namespace platform
