/*
 * Holds PCM bytes with an optional stream description and copies a range of frames into a
 * PcmBuffer. copyPCMData makes its checks before it touches the target, so an error code means
 * that nothing was copied.
 */
#include "platform/audio/sample_buffer.h"

#include <cstring>

namespace platform {

SampleBuffer::SampleBuffer(std::optional<AudioStreamDescription> formatDescription, std::int64_t numSamples,
                           std::vector<std::byte> data)
    : formatDescription_(formatDescription), numSamples_(numSamples < 0 ? 0 : numSamples), data_(std::move(data)) {}

std::int32_t SampleBuffer::copyPCMData(std::int64_t offset, std::int64_t frameCount, PcmBuffer& into) const {
    if (!formatDescription_) return copyErrorNoFormat;
    const auto format = AudioFormat::fromStreamDescription(*formatDescription_);
    if (!format || !(*format == into.format())) return copyErrorLayoutMismatch;
    if (offset < 0 || frameCount < 0 || offset + frameCount > numSamples_ || frameCount > into.frameCapacity()) {
        return copyErrorOutOfRange;
    }
    const std::size_t sampleBytes = format->bytesPerSample();
    const std::size_t channels = format->channelCount();
    const auto frames = static_cast<std::size_t>(frameCount);
    const auto first = static_cast<std::size_t>(offset);
    // The data must cover all numSamples_ frames, not just the requested range, as the channel
    // offsets below are based on the full count.
    if (static_cast<std::size_t>(numSamples_) * sampleBytes * channels > data_.size()) return copyErrorDataMissing;

    if (format->isInterleaved()) {
        const std::size_t frameBytes = sampleBytes * channels;
        std::memcpy(into.blockBytes(0).data(), data_.data() + first * frameBytes, frames * frameBytes);
    } else {
        // Channels lie one after another: with 100 Float32 samples each, channel 1 starts at byte
        // 400, and offset 10 reads it from byte 440.
        const std::size_t channelBytes = static_cast<std::size_t>(numSamples_) * sampleBytes;
        for (std::size_t c = 0; c < channels; ++c) {
            std::memcpy(into.blockBytes(static_cast<std::uint32_t>(c)).data(),
                        data_.data() + c * channelBytes + first * sampleBytes, frames * sampleBytes);
        }
    }
    // The frame length of into is left as it was.
    return copyOk;
}

}  // namespace platform
