/*
 * Holds PCM samples of three types in one byte vector and hands out typed pointers into it.
 * Interleaved audio is a single block with the channels alternating; otherwise each channel has
 * its own block, one after another. The layout depends on format and capacity alone, so changing
 * the frame length moves no samples. The typed accessors check the sample type and leave the
 * address to sampleAddress().
 */
#include "platform/audio/pcm_buffer.h"

#include <limits>
#include <new>
#include <stdexcept>

namespace platform {

std::optional<PcmBuffer> PcmBuffer::make(const AudioFormat& format, std::uint32_t frameCapacity) {
    const std::size_t perFrame = format.bytesPerSample() * format.channelCount();
    // Divides instead of multiplying, so the test itself cannot overflow; the check for zero keeps
    // it from dividing by zero.
    if (frameCapacity != 0 && perFrame > std::numeric_limits<std::size_t>::max() / frameCapacity) return std::nullopt;
    try {
        // The vector starts zeroed, which is silence in all three sample types. A size it cannot
        // provide becomes none, not an exception.
        return PcmBuffer(format, frameCapacity, std::vector<std::byte>(perFrame * frameCapacity));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
}

// Marks how many frames count as filled; it neither clears nor moves samples.
void PcmBuffer::setFrameLength(std::uint32_t frameLength) {
    if (frameLength > frameCapacity_) throw std::out_of_range("PcmBuffer: frame length beyond capacity");
    frameLength_ = frameLength;
}

// Distance between two samples of one channel, in samples: 2 for interleaved stereo, 1 for
// separate blocks.
std::uint32_t PcmBuffer::stride() const { return format_.isInterleaved() ? format_.channelCount() : 1; }

std::uint32_t PcmBuffer::blockCount() const { return format_.isInterleaved() ? 1 : format_.channelCount(); }

std::span<std::byte> PcmBuffer::blockBytes(std::uint32_t block) {
    if (block >= blockCount()) return {};
    // Covers the full capacity, not just the filled frames. Float32 stereo with room for 100
    // frames is one block of 800 bytes when interleaved, otherwise two of 400.
    const std::size_t size = storage_.size() / blockCount();
    return std::span<std::byte>(storage_.data() + block * size, size);
}

std::span<const std::byte> PcmBuffer::blockBytes(std::uint32_t block) const {
    // Shares the code of the non-const overload, which modifies nothing; the return type makes the
    // bytes const again.
    return const_cast<PcmBuffer*>(this)->blockBytes(block);
}

std::byte* PcmBuffer::sampleAddress(std::uint32_t channel) {
    if (channel >= format_.channelCount()) return nullptr;
    const std::size_t bytes = format_.bytesPerSample();
    if (format_.isInterleaved()) return storage_.data() + channel * bytes;
    // For Float32 with a capacity of 100, channel 1 starts at byte 400, against byte 4 when
    // interleaved. Widening first keeps the product from wrapping at 32 bits.
    return storage_.data() + static_cast<std::size_t>(channel) * frameCapacity_ * bytes;
}

const std::byte* PcmBuffer::sampleAddress(std::uint32_t channel) const {
    return const_cast<PcmBuffer*>(this)->sampleAddress(channel);
}

float* PcmBuffer::floatChannelData(std::uint32_t channel) {
    // Null for another sample type, and also for a channel out of range, as sampleAddress()
    // returns null then. In interleaved audio the caller must advance by stride().
    if (format_.commonFormat() != AudioCommonFormat::pcmFormatFloat32) return nullptr;
    return reinterpret_cast<float*>(sampleAddress(channel));
}

const float* PcmBuffer::floatChannelData(std::uint32_t channel) const {
    return const_cast<PcmBuffer*>(this)->floatChannelData(channel);
}

std::int16_t* PcmBuffer::int16ChannelData(std::uint32_t channel) {
    if (format_.commonFormat() != AudioCommonFormat::pcmFormatInt16) return nullptr;
    return reinterpret_cast<std::int16_t*>(sampleAddress(channel));
}

const std::int16_t* PcmBuffer::int16ChannelData(std::uint32_t channel) const {
    return const_cast<PcmBuffer*>(this)->int16ChannelData(channel);
}

std::int32_t* PcmBuffer::int32ChannelData(std::uint32_t channel) {
    if (format_.commonFormat() != AudioCommonFormat::pcmFormatInt32) return nullptr;
    return reinterpret_cast<std::int32_t*>(sampleAddress(channel));
}

const std::int32_t* PcmBuffer::int32ChannelData(std::uint32_t channel) const {
    return const_cast<PcmBuffer*>(this)->int32ChannelData(channel);
}

// The caller must keep channel below the channel count and frame below the capacity; neither is
// checked here.
float PcmBuffer::sampleAsFloat(std::uint32_t channel, std::uint32_t frame) const {
    const std::size_t index = static_cast<std::size_t>(frame) * stride();
    switch (format_.commonFormat()) {
    case AudioCommonFormat::pcmFormatFloat32: return floatChannelData(channel)[index];
    // Full scale is 32768, so -32768 gives -1, 16384 gives 0.5 and 32767 stays just under 1.
    case AudioCommonFormat::pcmFormatInt16: return static_cast<float>(int16ChannelData(channel)[index]) / 32768.0f;
    case AudioCommonFormat::pcmFormatInt32:
        // A double holds every 32-bit integer exactly, so rounding happens once, in the cast to
        // float; there 2147483647 becomes exactly 1.
        return static_cast<float>(static_cast<double>(int32ChannelData(channel)[index]) / 2147483648.0);
    }
    return 0;
}

}  // namespace platform
