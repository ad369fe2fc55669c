#pragma once

#include <cstdint>
#include <filesystem>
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
    // Throws AudioFileError when the file is missing, unreadable or not audio.
    static AudioFile openForReading(const std::filesystem::path& path);

    AudioFile(AudioFile&&) noexcept;
    AudioFile& operator=(AudioFile&&) noexcept;
    ~AudioFile();

    // 32-bit float, non-interleaved, at the file's rate and channel count.
    const AudioFormat& processingFormat() const { return processingFormat_; }
    // Frames in the file, as its header declares them.
    std::int64_t length() const { return length_; }
    std::int64_t framePosition() const { return framePosition_; }

    // Reads up to `frameCount` frames (no more than the buffer holds) into the
    // start of `into`, which must be in the processing format, and sets its
    // frame length to the frames read: 0 at the end of the file. Throws
    // AudioFileError when decoding fails or the data ends before the declared
    // length.
    void read(PcmBuffer& into, std::uint32_t frameCount);

private:
    struct Handle;
    AudioFile(std::unique_ptr<Handle> handle, AudioFormat format, std::int64_t length);

    std::unique_ptr<Handle> handle_;
    AudioFormat processingFormat_;
    std::int64_t length_;
    std::int64_t framePosition_ = 0;
    std::vector<float> interleaved_;
};

}  // namespace platform
