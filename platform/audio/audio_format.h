#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The sample layouts our PCM buffers hold.
enum class AudioCommonFormat { pcmFormatFloat32, pcmFormatInt16, pcmFormatInt32 };

// A linear-PCM stream as a capture source or a file reports it, before it is
// known whether our buffers can hold it.
struct AudioStreamDescription {
    double sampleRate = 0;
    bool isFloat = false;
    bool isSignedInteger = false;
    bool isBigEndian = false;
    bool isNonInterleaved = false;
    std::uint32_t bitsPerChannel = 0;
    std::uint32_t channelsPerFrame = 0;

    friend bool operator==(const AudioStreamDescription&, const AudioStreamDescription&) = default;
};

// Sample layout, rate, channel count and interleaving of PCM audio.
class AudioFormat {
public:
    // None unless the rate is positive and finite and there is at least one channel.
    static std::optional<AudioFormat> make(AudioCommonFormat commonFormat, double sampleRate,
                                           std::uint32_t channelCount, bool interleaved);
    // None for layouts our buffers do not hold (big-endian, 8- or 24-bit, unsigned, 64-bit float).
    static std::optional<AudioFormat> fromStreamDescription(const AudioStreamDescription& description);

    AudioCommonFormat commonFormat() const { return commonFormat_; }
    double sampleRate() const { return sampleRate_; }
    std::uint32_t channelCount() const { return channelCount_; }
    bool isInterleaved() const { return interleaved_; }

    std::size_t bytesPerSample() const;
    AudioStreamDescription streamDescription() const;
    // For messages: "2 ch, 48000 Hz, Float32, deinterleaved".
    std::string description() const;

    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;

private:
    AudioFormat(AudioCommonFormat commonFormat, double sampleRate, std::uint32_t channelCount, bool interleaved)
        : commonFormat_(commonFormat), sampleRate_(sampleRate), channelCount_(channelCount), interleaved_(interleaved) {}

    AudioCommonFormat commonFormat_;
    double sampleRate_;
    std::uint32_t channelCount_;
    bool interleaved_;
};

std::size_t bytesPerSample(AudioCommonFormat format);

}  // namespace platform
