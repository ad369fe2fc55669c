/*
 * Decodes audio files through libsndfile into float buffers with one block per channel.
 * openForReading takes format and length from the header and refuses rates outside the limits;
 * read() then pulls interleaved frames into a scratch vector kept between calls and spreads them
 * over the channels. framePosition_ counts the frames handed out, and the declared length is
 * tested against it only as data arrives.
 */
#include "platform/audio/audio_file.h"

#include <algorithm>
#include <string>
#include <system_error>

#include <sndfile.h>

namespace platform {

// Closes the file even when openForReading throws after sf_open succeeded.
struct AudioFile::Handle {
    SNDFILE* file = nullptr;
    ~Handle() {
        if (file) sf_close(file);
    }
};

AudioFile::AudioFile(std::unique_ptr<Handle> handle, AudioFormat format, std::int64_t length,
                     std::uintmax_t byteSize)
    : handle_(std::move(handle)), processingFormat_(format), length_(length), byteSize_(byteSize) {}

// Defaulted here, where Handle is complete: unique_ptr cannot delete a type the header only
// declares.
AudioFile::AudioFile(AudioFile&&) noexcept = default;
AudioFile& AudioFile::operator=(AudioFile&&) noexcept = default;
AudioFile::~AudioFile() = default;

AudioFile AudioFile::openForReading(const std::filesystem::path& path) {
    SF_INFO info{};
    auto handle = std::make_unique<Handle>();
    handle->file = sf_open(path.c_str(), SFM_READ, &info);
    if (!handle->file) {
        // There is no handle to ask after a failed open; with null, sf_strerror reports the
        // library's last open error.
        throw AudioFileError("The audio file \"" + path.string() + "\" could not be opened: " + sf_strerror(nullptr));
    }
    // A negative channel count becomes 0, which make() refuses, instead of wrapping to a huge
    // unsigned number.
    const auto format = AudioFormat::make(AudioCommonFormat::pcmFormatFloat32, static_cast<double>(info.samplerate),
                                          static_cast<std::uint32_t>(std::max(info.channels, 0)), false);
    if (!format) throw AudioFileError("The audio file \"" + path.string() + "\" has no valid sample rate or channels");
    if (format->sampleRate() < minimumSampleRate || format->sampleRate() > maximumSampleRate) {
        throw AudioFileError("The audio file \"" + path.string() + "\" has a sample rate of " +
                             std::to_string(info.samplerate) + " Hz, outside " +
                             std::to_string(static_cast<long>(minimumSampleRate)) + " to " +
                             std::to_string(static_cast<long>(maximumSampleRate)) + " Hz");
    }
    // Integer data is read as floats in -1 ..< 1, not scaled to the peak.
    sf_command(handle->file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    // libsndfile reports a length the header leaves open as the largest count.
    const std::int64_t length = info.frames == SF_COUNT_MAX ? unknownLength : std::max<std::int64_t>(info.frames, 0);
    // With an error_code, a failed size lookup gives 0 instead of throwing away a file that has
    // already opened.
    std::error_code error;
    std::uintmax_t size = 0;
    if (std::filesystem::is_regular_file(path, error)) size = std::filesystem::file_size(path, error);
    return AudioFile(std::move(handle), *format, length, error ? 0 : size);
}

void AudioFile::read(PcmBuffer& into, std::uint32_t frameCount) {
    if (!(into.format() == processingFormat_)) throw AudioFileError("The buffer is not in the file's processing format");
    const std::uint32_t channels = processingFormat_.channelCount();
    const std::uint32_t wanted = std::min(frameCount, into.frameCapacity());
    // From here on a throw leaves the buffer empty and framePosition_ unchanged. A zero request or
    // capacity also ends with length 0, which a caller cannot tell from the end of the file.
    into.setFrameLength(0);
    if (wanted == 0) return;
    interleaved_.resize(static_cast<std::size_t>(wanted) * channels);
    const sf_count_t got = sf_readf_float(handle_->file, interleaved_.data(), wanted);
    if (sf_error(handle_->file) != SF_ERR_NO_ERROR) {
        throw AudioFileError(std::string("The audio file could not be read: ") + sf_strerror(handle_->file));
    }
    const auto frames = static_cast<std::uint32_t>(std::max<sf_count_t>(got, 0));
    const std::int64_t remaining = length_ - framePosition_;
    // Only a short read before the declared end fails. At 40000 of 44100 frames, asking for 10000
    // and getting 4100 is the normal end; at 8000 of 24000, getting 4000 of 8000 throws.
    if (lengthIsKnown() && frames < wanted && frames < remaining) {
        throw AudioFileError("The audio file ended before its declared length");
    }
    for (std::uint32_t c = 0; c < channels; ++c) {
        float* out = into.floatChannelData(c);
        // Channel c starts at sample c and recurs every `channels` samples: in stereo, frame 2 of
        // channel 1 is sample 5.
        const float* in = interleaved_.data() + c;
        for (std::uint32_t f = 0; f < frames; ++f) out[f] = in[static_cast<std::size_t>(f) * channels];
    }
    into.setFrameLength(frames);
    framePosition_ += frames;
}

}  // namespace platform
