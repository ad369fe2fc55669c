#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/audio/audio_format.h"
#include "platform/audio/pcm_buffer.h"

namespace platform {

// An audio file that could not be opened or read; what() says why.
class AudioFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An audio file opened for reading (WAV, FLAC, Ogg and the other formats
// libsndfile knows). It delivers float samples, one block per channel, at the
// file's own rate, from a read position that advances with every read. Not
// safe for use by two threads at once.
class AudioFile {
public:
    // Throws AudioFileError when the file is missing, unreadable, not audio
    // or of a sample rate outside minimumSampleRate ... maximumSampleRate.
    static AudioFile openForReading(const std::filesystem::path& path);

    AudioFile(AudioFile&&) noexcept;
    AudioFile& operator=(AudioFile&&) noexcept;
    ~AudioFile();

    // 32-bit float, non-interleaved, at the file's rate and channel count.
    const AudioFormat& processingFormat() const { return processingFormat_; }
    // Rates a file may have; anything else is a broken or hostile header,
    // whose conversion to a model's rate would take absurd amounts of memory.
    static constexpr double minimumSampleRate = 1000;
    static constexpr double maximumSampleRate = 384000;
    // The length of a file whose header does not say (a stream written
    // without going back to fill it in): read it to the end.
    static constexpr std::int64_t unknownLength = std::numeric_limits<std::int64_t>::max();

    // Frames in the file, as its header declares them; a claim, not a
    // promise: it may exceed what the file holds. unknownLength when the
    // header gives none.
    std::int64_t length() const { return length_; }
    bool lengthIsKnown() const { return length_ != unknownLength; }
    std::int64_t framePosition() const { return framePosition_; }
    // Bytes on disk; 0 for a pipe or anything else that is no regular file.
    std::uintmax_t byteSize() const { return byteSize_; }

    // Reads up to `frameCount` frames (no more than the buffer holds) into the
    // start of `into`, which must be in the processing format, and sets its
    // frame length to the frames read: 0 at the end of the file. Throws
    // AudioFileError when decoding fails or the data ends before a declared
    // length.
    void read(PcmBuffer& into, std::uint32_t frameCount);

private:
    struct Handle;
    AudioFile(std::unique_ptr<Handle> handle, AudioFormat format, std::int64_t length, std::uintmax_t byteSize);

    std::unique_ptr<Handle> handle_;
    AudioFormat processingFormat_;
    std::int64_t length_;
    std::uintmax_t byteSize_;
    std::int64_t framePosition_ = 0;
    std::vector<float> interleaved_;
};

}  // namespace platform
