/*
 * Copies stretches of samples out of memory or out of a mapped file. Both sources pass their
 * request through one range calculation and then copy the bytes it allows, so they treat odd
 * offsets and counts alike.
 */
#include "engine/foundation/audio/audio_sample_source.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace coravox {

namespace {

// Where and how much the copy rule takes; none when nothing is copied.
struct CopyRange {
    std::size_t first = 0;
    std::size_t count = 0;
};

CopyRange copyRange(std::int64_t sampleCount, std::size_t capacity, std::int64_t offset, std::int64_t count) {
    if (count <= 0 || sampleCount <= 0) return {};
    const std::int64_t start = std::max<std::int64_t>(offset, 0);
    if (start >= sampleCount) return {};
    // The earlier checks leave start below sampleCount, so the remainder is positive. Offset 95 of
    // 100 with a count of 10 gives min(10, 5, capacity).
    const std::int64_t n = std::min({count, sampleCount - start, static_cast<std::int64_t>(capacity)});
    return {static_cast<std::size_t>(start), static_cast<std::size_t>(n)};
}

}  // namespace

void ArrayAudioSampleSource::copySamples(std::span<float> into, std::int64_t offset, std::int64_t count) const {
    const CopyRange range = copyRange(sampleCount(), into.size(), offset, count);
    if (range.count == 0) return;
    std::memcpy(into.data(), samples_.data() + range.first, range.count * sizeof(float));
}

// The mapping must not be null, since its length is read here. The division drops an incomplete
// last sample: 10 bytes make 2 samples.
DiskBackedAudioSampleSource::DiskBackedAudioSampleSource(std::shared_ptr<const platform::MappedFile> mappedData,
                                                         std::filesystem::path fileURL)
    : mappedData_(std::move(mappedData)), fileURL_(std::move(fileURL)),
      sampleCount_(static_cast<std::int64_t>(mappedData_->bytes().size()) / floatStride_) {}

void DiskBackedAudioSampleSource::copySamples(std::span<float> into, std::int64_t offset, std::int64_t count) const {
    const CopyRange range = copyRange(sampleCount_, into.size(), offset, count);
    if (range.count == 0) return;
    // memcpy: the mapping need not be aligned for floats.
    std::memcpy(into.data(), mappedData_->bytes().data() + range.first * static_cast<std::size_t>(floatStride_),
                range.count * sizeof(float));
}

// The error_code overload reports failure without throwing, and a file already gone is no error.
void DiskBackedAudioSampleSource::cleanup() const {
    std::error_code ignored;
    std::filesystem::remove(fileURL_, ignored);
}

}  // namespace coravox
