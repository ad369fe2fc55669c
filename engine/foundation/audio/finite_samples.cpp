/*
 * Turns NaN and infinite float samples into zeros, in place, while appending, or in a copy. The
 * span functions do the work, and the PcmBuffer overloads reach them through a walk over the
 * buffer's sample blocks. finiteBuffer and FiniteSamples scan first and copy only when a bad
 * sample turns up.
 */
#include "engine/foundation/audio/finite_samples.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace coravox {

bool allSamplesFinite(std::span<const float> samples) {
    return std::all_of(samples.begin(), samples.end(), [](float sample) { return std::isfinite(sample); });
}

void zeroNonFiniteSamples(std::span<float> samples) {
    for (float& sample : samples) {
        if (!std::isfinite(sample)) sample = 0.0f;
    }
}

void appendFiniteSamples(std::vector<float>& buffer, std::span<const float> samples) {
    // Noted before the insert so that just the new tail is scanned; what the buffer held before is
    // left as it is.
    const std::size_t appendedFrom = buffer.size();
    buffer.insert(buffer.end(), samples.begin(), samples.end());
    zeroNonFiniteSamples(std::span<float>(buffer).subspan(appendedFrom));
}

std::span<const float> finiteCopy(std::span<const float> samples, std::vector<float>& storage) {
    storage.assign(samples.begin(), samples.end());
    zeroNonFiniteSamples(storage);
    return storage;
}

namespace {

// The valid float samples of each block of the buffer: one block per channel, or one of
// interleaved frames.
template <class Buffer, class Visit>
bool eachFloatSampleBlock(Buffer& buffer, Visit visit) {
    // Integer formats cannot hold a NaN, so they count as finite and finiteBuffer returns them
    // unchanged.
    if (buffer.format().commonFormat() != platform::AudioCommonFormat::pcmFormatFloat32) return true;
    const std::uint32_t channels = buffer.format().channelCount();
    const bool interleaved = buffer.format().isInterleaved();
    // 100 stereo frames are one block of 200 samples when interleaved, otherwise two blocks of
    // 100.
    const std::size_t perBlock = static_cast<std::size_t>(buffer.frameLength()) * (interleaved ? channels : 1);
    for (std::uint32_t block = 0; block < (interleaved ? 1u : channels); ++block) {
        auto* data = buffer.floatChannelData(block);
        // A visitor returning false ends the walk, so finiteBuffer stops at the first bad block.
        if (data != nullptr && !visit(std::span(data, perBlock))) return false;
    }
    return true;
}

}  // namespace

void zeroNonFiniteSamples(platform::PcmBuffer& buffer) {
    eachFloatSampleBlock(buffer, [](std::span<float> block) {
        zeroNonFiniteSamples(block);
        return true;
    });
}

const platform::PcmBuffer& finiteBuffer(const platform::PcmBuffer& buffer, std::optional<platform::PcmBuffer>& storage) {
    if (eachFloatSampleBlock(buffer, [](std::span<const float> block) { return allSamplesFinite(block); })) return buffer;
    storage = buffer;
    zeroNonFiniteSamples(*storage);
    return *storage;
}

FiniteSamples::FiniteSamples(std::span<const float> samples) : view_(samples) {
    if (!allSamplesFinite(samples)) view_ = finiteCopy(samples, mended_);
}

}  // namespace coravox
