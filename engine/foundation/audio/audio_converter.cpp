#include "engine/foundation/audio/audio_converter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <limits>
#include <stdexcept>
#include <string>

#include "engine/foundation/audio/finite_samples.h"
#include "engine/foundation/text/number_text.h"
#include "platform/audio/audio_file.h"
#include "platform/audio/pcm_converter.h"

namespace coravox {

using platform::AudioFormat;
using platform::PcmBuffer;

namespace {

constexpr double defaultSampleRate = 16000.0;
constexpr std::uint32_t drainFrames = 4096;
constexpr std::uint32_t minimumFileChunkFrames = 4096;
// Input frames handed to the resampler at once when a long signal is streamed through it.
constexpr std::uint32_t streamBlockFrames = 65536;

// Channel 0 of the valid frames; empty without float data.
void appendFirstChannel(const PcmBuffer& buffer, std::vector<float>& out) {
    const float* data = buffer.floatChannelData(0);
    const std::uint32_t frames = buffer.frameLength();
    if (!data || frames == 0) return;
    const std::uint32_t stride = buffer.stride();
    if (stride == 1) {
        out.insert(out.end(), data, data + frames);
        return;
    }
    for (std::uint32_t f = 0; f < frames; ++f) out.push_back(data[static_cast<std::size_t>(f) * stride]);
}

std::vector<float> firstChannelCopy(const PcmBuffer& buffer) {
    std::vector<float> out;
    out.reserve(buffer.frameLength());
    appendFirstChannel(buffer, out);
    return out;
}

// Frames of output expected from `frames` of input, with room for what the drain adds, so that
// a result reserved at this size is never moved to grow.
std::size_t expectedOutputFrames(std::uint64_t frames, double inputRate, double outputRate) {
    const double expected = std::ceil(static_cast<double>(frames) * (outputRate / inputRate));
    if (!(expected < 0x1p48)) throw AudioConverterError::failedToCreateBuffer();
    return static_cast<std::size_t>(expected) + drainFrames;
}

// Memory running out while converting is the converter's own failure to make a buffer.
template <class Run>
auto withMemoryAsBufferError(Run run) -> decltype(run()) {
    try {
        return run();
    } catch (const std::bad_alloc&) {
        throw AudioConverterError::failedToCreateBuffer();
    }
}

PcmBuffer makeBuffer(const AudioFormat& format, std::uint64_t frames) {
    if (frames > std::numeric_limits<std::uint32_t>::max()) throw AudioConverterError::failedToCreateBuffer();
    auto buffer = PcmBuffer::make(format, static_cast<std::uint32_t>(frames));
    if (!buffer) throw AudioConverterError::failedToCreateBuffer();
    return std::move(*buffer);
}

// Hands the buffer over on the first request and answers end of stream to
// every later one, so the converter is fed once and knows at once that no
// more input follows.
platform::PcmConverter::InputBlock feedOnce(const PcmBuffer& buffer, std::atomic<bool>& fed) {
    return [&buffer, &fed](std::uint32_t, platform::ConverterInputStatus& status) -> const PcmBuffer* {
        if (!fed.exchange(true)) {
            status = platform::ConverterInputStatus::haveData;
            return &buffer;
        }
        status = platform::ConverterInputStatus::endOfStream;
        return nullptr;
    };
}

}  // namespace

std::optional<AudioFormat> AudioConverter::monoFloatFormat(double sampleRate) {
    return AudioFormat::make(platform::AudioCommonFormat::pcmFormatFloat32, sampleRate, 1, false);
}

AudioConverter::AudioConverter(std::optional<AudioFormat> targetFormat, bool debug)
    : logger_("AudioConverter"), targetFormat_(targetFormat ? *targetFormat : *monoFloatFormat(defaultSampleRate)),
      debug_(debug) {}

AudioConverter::AudioConverter(double sampleRate, bool debug)
    : logger_("AudioConverter"),
      targetFormat_([&] {
          auto format = monoFloatFormat(sampleRate);
          if (!format) throw std::invalid_argument("AudioConverter: the sample rate must be positive");
          return *format;
      }()),
      debug_(debug) {}

std::optional<std::uint32_t> AudioConverter::outputCapacity(std::uint32_t frames, double inputRate, double outputRate) {
    const double ratio = outputRate / inputRate;
    const double capacity = std::ceil(static_cast<double>(frames) * ratio);
    if (!(capacity >= 0) || capacity > static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(capacity);
}

std::vector<float> AudioConverter::resampleBuffer(const PcmBuffer& buffer) const {
    std::optional<PcmBuffer> mended;
    const PcmBuffer& finite = finiteBuffer(buffer, mended);
    return withMemoryAsBufferError([&] {
        std::vector<float> samples =
            finite.format() == targetFormat_ ? firstChannelCopy(finite) : convert(finite, targetFormat_);
        zeroNonFiniteSamples(samples);  // a finite sample the filter pushed past the float range
        return samples;
    });
}

std::vector<float> AudioConverter::convert(const PcmBuffer& buffer, const AudioFormat& outputFormat) const {
    if (buffer.format().channelCount() <= 2) return convertWithConverter(buffer, outputFormat);
    return convertManually(buffer, outputFormat);
}

std::vector<float> AudioConverter::convertWithConverter(const PcmBuffer& buffer, const AudioFormat& outputFormat) const {
    auto converter = platform::PcmConverter::make(buffer.format(), outputFormat);
    if (!converter) throw AudioConverterError::failedToCreateConverter();
    converter->sampleRateConverterAlgorithm = platform::SampleRateConverterAlgorithm::mastering;
    converter->sampleRateConverterQuality = platform::AudioQuality::max;

    const auto capacity =
        outputCapacity(buffer.frameLength(), buffer.format().sampleRate(), outputFormat.sampleRate());
    if (!capacity) throw AudioConverterError::failedToCreateBuffer();
    PcmBuffer output = makeBuffer(outputFormat, *capacity);

    std::atomic<bool> fed{false};
    const auto input = feedOnce(buffer, fed);
    std::vector<float> result;
    result.reserve(static_cast<std::size_t>(*capacity) + drainFrames);

    std::exception_ptr error;
    auto status = converter->convert(output, error, input);
    if (status == platform::ConverterOutputStatus::error) throw AudioConverterError::conversionFailed(error);
    appendFirstChannel(output, result);

    // Empty the resampler's delay line so the result holds the full length.
    do {
        PcmBuffer drain = makeBuffer(outputFormat, drainFrames);
        status = converter->convert(drain, error, input);
        if (status == platform::ConverterOutputStatus::error) throw AudioConverterError::conversionFailed(error);
        appendFirstChannel(drain, result);
    } while (status != platform::ConverterOutputStatus::endOfStream);

    if (debug_) {
        logger_.debug("Audio conversion: " + std::to_string(buffer.frameLength()) + " samples \u2192 " +
                      std::to_string(result.size()) + " samples, ratio: " +
                      doubleText(static_cast<double>(result.size()) / static_cast<double>(buffer.frameLength())));
    }
    return result;
}

std::vector<float> AudioConverter::convertManually(const PcmBuffer& buffer, const AudioFormat& outputFormat) const {
    const std::uint32_t channels = buffer.format().channelCount();
    if (!buffer.floatChannelData(0)) throw AudioConverterError::failedToCreateBuffer();
    const std::size_t frames = buffer.frameLength();
    const std::size_t stride = buffer.stride();

    std::vector<float> mono(frames);
    const float scale = 1.0f / static_cast<float>(channels);
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0.0f;
        for (std::uint32_t c = 0; c < channels; ++c) sum += buffer.floatChannelData(c)[f * stride];
        mono[f] = sum * scale;
    }

    const double inputRate = buffer.format().sampleRate();
    const double outputRate = outputFormat.sampleRate();
    if (inputRate == outputRate) return mono;

    const double step = inputRate / outputRate;
    const auto outputLength = static_cast<std::size_t>(static_cast<double>(frames) / step);
    std::vector<float> output(outputLength, 0.0f);
    for (std::size_t i = 0; i < outputLength; ++i) {
        const double position = static_cast<double>(i) * step;
        const auto j = static_cast<std::size_t>(position);
        const auto frac = static_cast<float>(position - static_cast<double>(j));
        if (j + 1 < frames) {
            output[i] = mono[j + 1] * frac + (1.0f - frac) * mono[j];
        } else if (j + 1 == frames) {
            output[i] = mono[j];
        }
    }
    if (debug_) {
        logger_.debug("Manual resampling: " + std::to_string(channels) + " channels \u2192 mono, " +
                      doubleText(inputRate) + "Hz \u2192 " + doubleText(outputRate) + "Hz");
    }
    return output;
}

std::vector<float> AudioConverter::resample(std::span<const float> samples, double from) const {
    if (samples.empty()) return {};
    if (from == targetFormat_.sampleRate()) {
        std::vector<float> copy(samples.begin(), samples.end());
        zeroNonFiniteSamples(copy);
        return copy;
    }
    const auto sourceFormat = monoFloatFormat(from);
    if (!sourceFormat) throw AudioConverterError::failedToCreateSourceFormat();
    return withMemoryAsBufferError([&] {
        PcmBuffer block = makeBuffer(*sourceFormat, std::min<std::size_t>(samples.size(), streamBlockFrames));
        std::size_t offset = 0;
        std::vector<float> result;
        result.reserve(expectedOutputFrames(samples.size(), from, targetFormat_.sampleRate()));
        streamThroughResampler(from, [&]() -> const PcmBuffer* {
            if (offset == samples.size()) return nullptr;
            const auto count =
                static_cast<std::uint32_t>(std::min<std::size_t>(samples.size() - offset, streamBlockFrames));
            float* data = block.floatChannelData(0);
            std::memcpy(data, samples.data() + offset, count * sizeof(float));
            zeroNonFiniteSamples(std::span(data, count));
            block.setFrameLength(count);
            offset += count;
            return &block;
        }, result);
        return result;
    });
}

void AudioConverter::streamThroughResampler(double from, const std::function<const PcmBuffer*()>& next,
                                            std::vector<float>& result) const {
    const auto sourceFormat = monoFloatFormat(from);
    const auto outputFormat = monoFloatFormat(targetFormat_.sampleRate());
    if (!sourceFormat || !outputFormat) throw AudioConverterError::failedToCreateSourceFormat();
    auto converter = platform::PcmConverter::make(*sourceFormat, *outputFormat);
    if (!converter) throw AudioConverterError::failedToCreateConverter();
    converter->sampleRateConverterAlgorithm = platform::SampleRateConverterAlgorithm::mastering;
    converter->sampleRateConverterQuality = platform::AudioQuality::max;

    std::uint64_t inputFrames = 0;
    const platform::PcmConverter::InputBlock input = [&](std::uint32_t, platform::ConverterInputStatus& status) {
        const PcmBuffer* block = next();
        status = block ? platform::ConverterInputStatus::haveData : platform::ConverterInputStatus::endOfStream;
        if (block) inputFrames += block->frameLength();
        return block;
    };
    const std::size_t before = result.size();
    PcmBuffer output = makeBuffer(*outputFormat, drainFrames);
    std::exception_ptr error;
    platform::ConverterOutputStatus status;
    // Until the resampler's delay line is empty, so the result holds the full length.
    do {
        status = converter->convert(output, error, input);
        if (status == platform::ConverterOutputStatus::error) throw AudioConverterError::conversionFailed(error);
        appendFirstChannel(output, result);
    } while (status != platform::ConverterOutputStatus::endOfStream);
    // A finite sample the filter pushed past the float range.
    zeroNonFiniteSamples(std::span(result).subspan(before));

    if (debug_ && inputFrames > 0) {
        const std::size_t produced = result.size() - before;
        logger_.debug("Audio conversion: " + std::to_string(inputFrames) + " samples \u2192 " +
                      std::to_string(produced) + " samples, ratio: " +
                      doubleText(static_cast<double>(produced) / static_cast<double>(inputFrames)));
    }
}

std::vector<float> AudioConverter::monoAtOwnRate(const PcmBuffer& buffer) const {
    if (buffer.frameLength() == 0) return {};
    const AudioFormat& format = buffer.format();
    if (format.channelCount() == 1 && format.commonFormat() == platform::AudioCommonFormat::pcmFormatFloat32 &&
        !format.isInterleaved()) {
        return firstChannelCopy(buffer);
    }
    const auto monoFormat = monoFloatFormat(format.sampleRate());
    if (!monoFormat) throw AudioConverterError::failedToCreateSourceFormat();
    auto converter = platform::PcmConverter::make(format, *monoFormat);
    if (!converter) throw AudioConverterError::failedToCreateConverter();
    PcmBuffer output = makeBuffer(*monoFormat, buffer.frameCapacity());
    std::atomic<bool> fed{false};
    std::exception_ptr error;
    if (converter->convert(output, error, feedOnce(buffer, fed)) == platform::ConverterOutputStatus::error) {
        throw AudioConverterError::conversionFailed(error);
    }
    return firstChannelCopy(output);
}

std::vector<float> AudioConverter::resampleAudioFile(const std::filesystem::path& path) const {
    platform::AudioFile file = platform::AudioFile::openForReading(path);
    const AudioFormat format = file.processingFormat();
    const double fileRate = format.sampleRate();
    const double targetRate = targetFormat_.sampleRate();
    const auto chunkFrames = std::max<std::int64_t>(static_cast<std::int64_t>(fileRate), minimumFileChunkFrames);

    return withMemoryAsBufferError([&] {
        std::vector<float> samples;
        // The header's length is only a claim: reserve no more frames than the file has bytes,
        // and nothing ahead for a length it leaves open.
        if (file.lengthIsKnown()) {
            const auto frames = std::min(static_cast<std::uintmax_t>(file.length()), file.byteSize());
            samples.reserve(fileRate == targetRate ? static_cast<std::size_t>(frames)
                                                   : expectedOutputFrames(frames, fileRate, targetRate));
        }
        const std::int64_t chunkCapacity = std::max<std::int64_t>(std::min(file.length(), chunkFrames), 1);
        PcmBuffer chunk = makeBuffer(format, static_cast<std::uint64_t>(chunkCapacity));
        bool collected = false;
        // The next chunk in mono at the file's own rate; none at the end of the audio.
        const auto readChunk = [&]() -> std::optional<std::vector<float>> {
            if (file.framePosition() >= file.length()) return std::nullopt;
            const std::int64_t frames = std::min(file.length() - file.framePosition(), chunkFrames);
            try {
                file.read(chunk, static_cast<std::uint32_t>(frames));
            } catch (const platform::AudioFileError&) {
                if (!collected) throw;
                return std::nullopt;  // keep the audio read before the failure
            }
            if (chunk.frameLength() == 0) return std::nullopt;
            collected = true;
            std::optional<PcmBuffer> mended;
            return monoAtOwnRate(finiteBuffer(chunk, mended));
        };

        if (fileRate == targetRate) {
            while (const auto mono = readChunk()) samples.insert(samples.end(), mono->begin(), mono->end());
            return samples;
        }
        // Each chunk goes straight through one resampler, so the file's audio is never held
        // at its own rate.
        const auto monoFormat = monoFloatFormat(fileRate);
        if (!monoFormat) throw AudioConverterError::failedToCreateSourceFormat();
        PcmBuffer block = makeBuffer(*monoFormat, chunk.frameCapacity());
        streamThroughResampler(fileRate, [&]() -> const PcmBuffer* {
            const auto mono = readChunk();
            if (!mono) return nullptr;
            std::copy(mono->begin(), mono->end(), block.floatChannelData(0));
            block.setFrameLength(static_cast<std::uint32_t>(mono->size()));
            return &block;
        }, samples);
        return samples;
    });
}

PcmBuffer AudioConverter::extractAVAudioPCMBuffer(const platform::SampleBuffer& sampleBuffer) const {
    const auto& description = sampleBuffer.formatDescription();
    if (!description) throw AudioConverterError::sampleBufferFormatMissing();
    const auto format = AudioFormat::fromStreamDescription(*description);
    if (!format) throw AudioConverterError::failedToCreateSourceFormat();
    const std::int64_t count = sampleBuffer.numSamples();
    PcmBuffer buffer = withMemoryAsBufferError([&] { return makeBuffer(*format, static_cast<std::uint64_t>(count)); });
    buffer.setFrameLength(static_cast<std::uint32_t>(count));
    if (count != 0) {
        const std::int32_t status = sampleBuffer.copyPCMData(0, count, buffer);
        if (status != platform::SampleBuffer::copyOk) throw AudioConverterError::sampleBufferCopyFailed(status);
    }
    return buffer;
}

std::vector<float> AudioConverter::resampleSampleBuffer(const platform::SampleBuffer& sampleBuffer) const {
    const PcmBuffer buffer = extractAVAudioPCMBuffer(sampleBuffer);
    return withMemoryAsBufferError([&] {
        std::optional<PcmBuffer> mended;
        std::vector<float> samples = convert(finiteBuffer(buffer, mended), targetFormat_);
        zeroNonFiniteSamples(samples);
        return samples;
    });
}

}  // namespace coravox

namespace coravox::defaults {

coravox::AudioConverter makeAudioConverter() { return coravox::AudioConverter(std::nullopt, AudioConverter::debug); }

}  // namespace coravox::defaults
