#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/audio/audio_converter_error.h"
#include "platform/audio/audio_format.h"
#include "platform/audio/pcm_buffer.h"
#include "platform/audio/sample_buffer.h"

namespace coravox {

// Turns audio of any layout and rate (PCM buffers, captured sample buffers,
// audio files, float arrays) into the first channel of its target format,
// almost always mono 32-bit float at 16 kHz. Immutable after creation: one
// instance may serve concurrent calls, each of which makes and flushes its own
// resampler. A float sample that is no finite number is taken as silence before
// any conversion (and after it, where the filter overflows), so it costs one sample.
class AudioConverter {
public:
    // Mono 32-bit float, non-interleaved, at 16 000 Hz unless a target is given.
    explicit AudioConverter(std::optional<platform::AudioFormat> targetFormat = std::nullopt, bool debug = false);
    // Mono 32-bit float, non-interleaved, at `sampleRate`; throws
    // std::invalid_argument unless the rate is positive.
    explicit AudioConverter(double sampleRate, bool debug = false);

    const platform::AudioFormat& targetFormat() const { return targetFormat_; }
    bool debug() const { return debug_; }
    const AppLogger& logger() const { return logger_; }

    // A buffer already in the target format is copied; any other is converted.
    std::vector<float> resampleBuffer(const platform::PcmBuffer& buffer) const;
    // Samples at `from` hertz to the target rate, streamed through the
    // resampler in blocks; unchanged at that rate. Every conversion reports
    // memory running out as failedToCreateBuffer.
    std::vector<float> resample(std::span<const float> samples, double from) const;
    // The whole file, read in chunks of about a second, each streamed through
    // one resampler, so the file's audio is held once, at the target rate. An
    // opening failure or a failing first read passes platform::AudioFileError
    // on; a read failing later ends the audio there.
    std::vector<float> resampleAudioFile(const std::filesystem::path& path) const;
    // Converted directly, without the shortcut of resampleBuffer.
    std::vector<float> resampleSampleBuffer(const platform::SampleBuffer& sampleBuffer) const;
    // The sample buffer's frames in its own format.
    platform::PcmBuffer extractAVAudioPCMBuffer(const platform::SampleBuffer& sampleBuffer) const;

    // The first output buffer of a rate conversion: room for the whole
    // expected output, ceiling(frames × output rate ÷ input rate). None when
    // that exceeds a 32-bit frame count.
    static std::optional<std::uint32_t> outputCapacity(std::uint32_t frames, double inputRate, double outputRate);

    // 32-bit float, one channel, non-interleaved, at `sampleRate`.
    static std::optional<platform::AudioFormat> monoFloatFormat(double sampleRate);

private:
    std::vector<float> convert(const platform::PcmBuffer& buffer, const platform::AudioFormat& outputFormat) const;
    std::vector<float> convertWithConverter(const platform::PcmBuffer& buffer,
                                            const platform::AudioFormat& outputFormat) const;
    std::vector<float> convertManually(const platform::PcmBuffer& buffer,
                                       const platform::AudioFormat& outputFormat) const;
    std::vector<float> monoAtOwnRate(const platform::PcmBuffer& buffer) const;
    // Mono float blocks at `from` hertz, handed over by `next` until it gives none, through one
    // resampler to the target rate, appended to `result` as they come.
    void streamThroughResampler(double from, const std::function<const platform::PcmBuffer*()>& next,
                                std::vector<float>& result) const;

    AppLogger logger_;
    platform::AudioFormat targetFormat_;
    bool debug_;
};

namespace defaults {

// The converter the recognisers start with: no target format (mono float at
// 16 kHz) and debugging off.
struct AudioConverter {
    static constexpr bool debug = false;
};
coravox::AudioConverter makeAudioConverter();

}  // namespace defaults

}  // namespace coravox
