/*
 * Creates PCM formats that hold to a few rules and converts them to and from stream descriptions.
 * Both factories end in make(), so an AudioFormat obtained from them has a positive, finite rate
 * and at least one channel. Sample sizes come from one free function, which the member and
 * streamDescription() share.
 */
#include "platform/audio/audio_format.h"

#include <cmath>
#include <cstdio>

namespace platform {

std::size_t bytesPerSample(AudioCommonFormat format) {
    switch (format) {
    case AudioCommonFormat::pcmFormatFloat32: return 4;
    case AudioCommonFormat::pcmFormatInt16: return 2;
    case AudioCommonFormat::pcmFormatInt32: return 4;
    }
    // Reached only by a value outside the enumeration. A new sample layout needs its own case
    // above, or buffers of it would get a size of 0.
    return 0;
}

std::optional<AudioFormat> AudioFormat::make(AudioCommonFormat commonFormat, double sampleRate,
                                             std::uint32_t channelCount, bool interleaved) {
    // Written as !(rate > 0) so that NaN, which fails every ordered comparison, is refused as
    // well; infinity passes that test and is caught by isfinite.
    if (!(sampleRate > 0) || !std::isfinite(sampleRate) || channelCount == 0) return std::nullopt;
    return AudioFormat(commonFormat, sampleRate, channelCount, interleaved);
}

std::optional<AudioFormat> AudioFormat::fromStreamDescription(const AudioStreamDescription& d) {
    if (d.isBigEndian) return std::nullopt;
    std::optional<AudioCommonFormat> common;
    // The signed flag is ignored for floats, as it has no meaning there.
    if (d.isFloat && d.bitsPerChannel == 32) {
        common = AudioCommonFormat::pcmFormatFloat32;
    } else if (!d.isFloat && d.isSignedInteger && d.bitsPerChannel == 16) {
        common = AudioCommonFormat::pcmFormatInt16;
    } else if (!d.isFloat && d.isSignedInteger && d.bitsPerChannel == 32) {
        common = AudioCommonFormat::pcmFormatInt32;
    }
    if (!common) return std::nullopt;
    return make(*common, d.sampleRate, d.channelsPerFrame, !d.isNonInterleaved);
}

// The qualifier is needed: inside the class the member's name hides the free function.
std::size_t AudioFormat::bytesPerSample() const { return platform::bytesPerSample(commonFormat_); }

AudioStreamDescription AudioFormat::streamDescription() const {
    AudioStreamDescription d;
    d.sampleRate = sampleRate_;
    d.isFloat = commonFormat_ == AudioCommonFormat::pcmFormatFloat32;
    // Derived from the sample type, so a float description that also had the signed flag set comes
    // back without it.
    d.isSignedInteger = !d.isFloat;
    d.isNonInterleaved = !interleaved_;
    d.bitsPerChannel = static_cast<std::uint32_t>(bytesPerSample() * 8);
    d.channelsPerFrame = channelCount_;
    return d;
}

std::string AudioFormat::description() const {
    const char* sampleType = "Float32";
    if (commonFormat_ == AudioCommonFormat::pcmFormatInt16) sampleType = "Int16";
    if (commonFormat_ == AudioCommonFormat::pcmFormatInt32) sampleType = "Int32";
    char text[128];
    // Ten significant digits keep a fractional rate such as 44100.5 and print 48000 without
    // decimals.
    std::snprintf(text, sizeof text, "%u ch, %.10g Hz, %s, %s", channelCount_, sampleRate_, sampleType,
                  interleaved_ ? "interleaved" : "deinterleaved");
    return text;
}

}  // namespace platform
