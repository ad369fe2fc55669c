#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "platform/audio/mapped_file.h"

namespace coravox {

// Random access to mono float samples, for audio too long to hold
// comfortably as one array.
class AudioSampleSource {
public:
    virtual ~AudioSampleSource() = default;

    virtual std::int64_t sampleCount() const = 0;
    // Copies min(count, sampleCount − offset) samples from `offset` (a
    // negative offset counts as 0) to the start of `into`, never more than it
    // holds; the rest of `into` is left as it was. Nothing is copied for a
    // count ≤ 0, an empty source or an offset at or past the end.
    virtual void copySamples(std::span<float> into, std::int64_t offset, std::int64_t count) const = 0;
};

// Samples held in memory.
class ArrayAudioSampleSource final : public AudioSampleSource {
public:
    explicit ArrayAudioSampleSource(std::vector<float> samples) : samples_(std::move(samples)) {}

    const std::vector<float>& samples() const { return samples_; }
    std::int64_t sampleCount() const override { return static_cast<std::int64_t>(samples_.size()); }
    void copySamples(std::span<float> into, std::int64_t offset, std::int64_t count) const override;

private:
    std::vector<float> samples_;
};

// Samples in a temporary file of raw native-endian 32-bit floats, mapped into
// memory. Copies share the file and its mapping; the mapping lives as long as
// any copy, and cleanup() on any copy deletes the file for all.
class DiskBackedAudioSampleSource final : public AudioSampleSource {
public:
    // The count is the mapped byte length ÷ 4.
    DiskBackedAudioSampleSource(std::shared_ptr<const platform::MappedFile> mappedData, std::filesystem::path fileURL);

    std::span<const std::byte> mappedData() const { return mappedData_->bytes(); }
    std::int64_t floatStride() const { return floatStride_; }
    const std::filesystem::path& fileURL() const { return fileURL_; }

    std::int64_t sampleCount() const override { return sampleCount_; }
    void copySamples(std::span<float> into, std::int64_t offset, std::int64_t count) const override;

    // Deletes the sample file; a failure to do so is ignored.
    void cleanup() const;

private:
    std::shared_ptr<const platform::MappedFile> mappedData_;
    std::int64_t floatStride_ = sizeof(float);
    std::filesystem::path fileURL_;
    std::int64_t sampleCount_;
};

// Which stream of the sliding-window recogniser audio belongs to.
enum class AudioSource { microphone, system };

}  // namespace coravox
