/*
 * Converts PCM audio by pulling input buffers through a caller's block and queueing the result
 * until the output has room for it. convert drives the loop: it first hands out the frames waiting
 * in pending_, and asks the block for more only once that queue is empty. take cuts an input
 * buffer into slices, mix turns a slice into interleaved floats with the output's channel count,
 * and resample passes them through soxr when the rates differ. When the input ends, flush drains
 * what soxr still holds; from then on the converter takes no more input.
 */
#include "platform/audio/pcm_converter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>

#include <soxr.h>

namespace platform {

struct PcmConverter::Resampler {
    soxr_t soxr = nullptr;
    ~Resampler() {
        if (soxr) soxr_delete(soxr);
    }
};

namespace {

bool hasChannelMapping(std::uint32_t in, std::uint32_t out) { return in == out || out == 1 || in == 1; }

// Stores one float in the buffer's own sample type. The channel pointer already points at the
// channel's first sample, so the index only steps over frames: frame 3 of interleaved stereo is
// index 6.
void writeSample(PcmBuffer& buffer, std::uint32_t channel, std::uint32_t frame, float value) {
    const std::size_t index = static_cast<std::size_t>(frame) * buffer.stride();
    switch (buffer.format().commonFormat()) {
    case AudioCommonFormat::pcmFormatFloat32: buffer.floatChannelData(channel)[index] = value; return;
    case AudioCommonFormat::pcmFormatInt16: {
        // Full scale is 32768, one more than int16 can hold: 1.0 scales to 32768 and the second
        // clamp brings it to 32767, while -1.0 becomes -32768 and 0.5 becomes 16384.
        const float scaled = std::nearbyint(std::clamp(value, -1.0f, 1.0f) * 32768.0f);
        buffer.int16ChannelData(channel)[index] = static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
        return;
    }
    case AudioCommonFormat::pcmFormatInt32: {
        // Done in double because a float cannot represent 2147483647: the upper limit would round
        // to 2147483648 and overflow the cast.
        const double scaled = std::nearbyint(std::clamp(static_cast<double>(value), -1.0, 1.0) * 2147483648.0);
        buffer.int32ChannelData(channel)[index] =
            static_cast<std::int32_t>(std::clamp(scaled, -2147483648.0, 2147483647.0));
        return;
    }
    }
}

// soxr does not check its own allocations: it faults when one fails. What it takes to build its
// filters and to run them on a slice is a few megabytes (more with more channels), so that much is
// asked for, and given back, before each call into it; when even that is not there, memory has
// run out before the resampler could fault.
void ensureRoomForResampler(std::uint32_t channels) {
    // 2 MiB plus 2 MiB per channel: 4 MiB for mono, 6 MiB for stereo.
    const std::size_t bytes = (std::size_t{2} << 20) * (1 + std::size_t{channels});
    void* room = std::malloc(bytes);
    if (room == nullptr) throw std::bad_alloc();
    std::free(room);
}

// The thresholds are lower bounds: 0x60 to 0x7E gives SOXR_HQ, 0x20 to 0x3F keeps the initial
// SOXR_LQ, and anything below 0x20 drops to SOXR_QQ.
soxr_quality_spec_t qualitySpec(SampleRateConverterAlgorithm algorithm, int quality) {
    unsigned long recipe = SOXR_LQ;
    if (quality >= AudioQuality::max) {
        recipe = SOXR_VHQ;
    } else if (quality >= AudioQuality::high) {
        recipe = SOXR_HQ;
    } else if (quality >= AudioQuality::medium) {
        recipe = SOXR_MQ;
    } else if (quality < AudioQuality::low) {
        recipe = SOXR_QQ;
    }
    // Linear phase is soxr's default; mastering also asks for the steep filter.
    if (algorithm == SampleRateConverterAlgorithm::mastering) recipe |= SOXR_STEEP_FILTER;
    return soxr_quality_spec(recipe, 0);
}

}  // namespace

PcmConverter::PcmConverter(const AudioFormat& from, const AudioFormat& to) : from_(from), to_(to) {}
// Defined here, where Resampler is complete, because unique_ptr needs the full type to delete it.
PcmConverter::~PcmConverter() = default;

std::unique_ptr<PcmConverter> PcmConverter::make(const AudioFormat& from, const AudioFormat& to) {
    if (!hasChannelMapping(from.channelCount(), to.channelCount())) return nullptr;
    return std::unique_ptr<PcmConverter>(new PcmConverter(from, to));
}

void PcmConverter::ensureResampler() {
    if (resampler_ || from_.sampleRate() == to_.sampleRate()) return;
    soxr_error_t failure = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = qualitySpec(sampleRateConverterAlgorithm, sampleRateConverterQuality);
    // Kept local until creation has succeeded, so a failure leaves resampler_ null and the next
    // convert call tries again.
    auto resampler = std::make_unique<Resampler>();
    ensureRoomForResampler(to_.channelCount());
    resampler->soxr =
        soxr_create(from_.sampleRate(), to_.sampleRate(), to_.channelCount(), &failure, &io, &quality, nullptr);
    if (failure || !resampler->soxr) {
        throw PcmConverterError(std::string("The sample-rate converter could not be created: ") +
                                 (failure ? failure : "unknown error"));
    }
    resampler_ = std::move(resampler);
}

void PcmConverter::take(const PcmBuffer& buffer) {
    const std::uint32_t frames = buffer.frameLength();
    if (frames == 0) return;
    const std::uint32_t outChannels = to_.channelCount();
    // Drop what has been handed out before the pending queue grows.
    if (pendingRead_ > 0) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pendingRead_ * outChannels));
        pendingRead_ = 0;
    }
    // A slice at a time, so neither the mix nor the resampler's own queue ever holds a long
    // buffer whole; the resampler's output does not depend on how its input is cut.
    for (std::uint32_t first = 0; first < frames;) {
        const std::uint32_t count = std::min(takeSliceFrames, frames - first);
        mix(buffer, first, count);
        // convert has already run ensureResampler, so no resampler here means the rates are equal.
        if (!resampler_) {
            pending_.insert(pending_.end(), mixed_.begin(), mixed_.end());
        } else {
            resample(count);
        }
        first += count;
    }
}

void PcmConverter::mix(const PcmBuffer& buffer, std::uint32_t first, std::uint32_t count) {
    const std::uint32_t inChannels = from_.channelCount();
    const std::uint32_t outChannels = to_.channelCount();
    mixed_.resize(static_cast<std::size_t>(count) * outChannels);
    if (outChannels == inChannels) {
        for (std::uint32_t c = 0; c < inChannels; ++c) {
            for (std::uint32_t f = 0; f < count; ++f) mixed_[f * outChannels + c] = buffer.sampleAsFloat(c, first + f);
        }
    } else if (outChannels == 1) {
        // Averaging keeps the mix within the range of its inputs: stereo samples 0.6 and 0.2 give
        // 0.4.
        const float scale = 1.0f / static_cast<float>(inChannels);
        for (std::uint32_t f = 0; f < count; ++f) {
            float sum = 0;
            for (std::uint32_t c = 0; c < inChannels; ++c) sum += buffer.sampleAsFloat(c, first + f);
            mixed_[f] = sum * scale;
        }
    } else {
        for (std::uint32_t f = 0; f < count; ++f) {
            const float value = buffer.sampleAsFloat(0, first + f);
            for (std::uint32_t c = 0; c < outChannels; ++c) mixed_[f * outChannels + c] = value;
        }
    }
}

void PcmConverter::resample(std::uint32_t frames) {
    const std::uint32_t outChannels = to_.channelCount();
    const double ratio = to_.sampleRate() / from_.sampleRate();
    std::size_t consumed = 0;
    while (consumed < frames) {
        // Room for the expected output plus 64 frames to spare: 16384 frames from 48000 to 16000
        // Hz give 5462 + 64 = 5526. If soxr takes only part of the input, the loop offers it the
        // rest.
        const std::size_t room = static_cast<std::size_t>(std::ceil((frames - consumed) * ratio)) + 64;
        const std::size_t start = pending_.size();
        pending_.resize(start + room * outChannels);
        std::size_t inDone = 0;
        std::size_t outDone = 0;
        ensureRoomForResampler(outChannels);
        const soxr_error_t failure = soxr_process(resampler_->soxr, mixed_.data() + consumed * outChannels,
                                                  frames - consumed, &inDone, pending_.data() + start, room, &outDone);
        // Trimmed to what soxr really wrote before the failure is looked at, so the queue is not
        // left with zero frames from the resize.
        pending_.resize(start + outDone * outChannels);
        if (failure) throw PcmConverterError(std::string("Sample-rate conversion failed: ") + failure);
        consumed += inDone;
    }
}

bool PcmConverter::flush() {
    if (!resampler_) return false;
    const std::uint32_t outChannels = to_.channelCount();
    constexpr std::size_t room = 4096;
    const std::size_t start = pending_.size();
    pending_.resize(start + room * outChannels);
    std::size_t outDone = 0;
    ensureRoomForResampler(outChannels);
    // A null input tells soxr that the stream has ended. One call fetches at most 4096 frames, so
    // convert calls flush again until it yields none.
    const soxr_error_t failure =
        soxr_process(resampler_->soxr, nullptr, 0, nullptr, pending_.data() + start, room, &outDone);
    pending_.resize(start + outDone * outChannels);
    if (failure) throw PcmConverterError(std::string("Sample-rate conversion failed: ") + failure);
    return outDone > 0;
}

ConverterOutputStatus PcmConverter::convert(PcmBuffer& output, std::exception_ptr& error, const InputBlock& input) {
    error = nullptr;
    output.setFrameLength(0);
    if (!(output.format() == to_)) {
        error = std::make_exception_ptr(PcmConverterError("The output buffer is not in the converter's format"));
        return ConverterOutputStatus::error;
    }
    const std::uint32_t outChannels = to_.channelCount();
    const std::uint32_t capacity = output.frameCapacity();
    std::uint32_t written = 0;
    try {
        ensureResampler();
        while (true) {
            const std::size_t available = pending_.size() / outChannels - pendingRead_;
            if (available > 0 && written < capacity) {
                const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(available, capacity - written));
                for (std::uint32_t f = 0; f < n; ++f) {
                    const float* frame = pending_.data() + (pendingRead_ + f) * outChannels;
                    for (std::uint32_t c = 0; c < outChannels; ++c) writeSample(output, c, written + f, frame[c]);
                }
                written += n;
                pendingRead_ += n;
                // Updated after each batch, so frames already written stay valid however the call
                // ends, even by an exception from the block.
                output.setFrameLength(written);
                continue;
            }
            // Tested before the full-output return, so a call that hands out the very last frame
            // can answer endOfStream at once.
            if (inputEnded_) {
                if (!flushed_ && flush()) continue;
                flushed_ = true;
                return available == 0 ? ConverterOutputStatus::endOfStream : ConverterOutputStatus::haveData;
            }
            if (written == capacity) return ConverterOutputStatus::haveData;

            // A block that leaves the status alone ends the stream.
            ConverterInputStatus status = ConverterInputStatus::endOfStream;
            const double ratio = from_.sampleRate() / to_.sampleRate();
            const auto wanted = static_cast<std::uint32_t>(std::max(1.0, std::ceil((capacity - written) * ratio)));
            // The count is only a request: from 48000 to 16000 Hz with 1000 free frames it is
            // 3000. A longer buffer leaves its surplus in pending_, and an empty one makes the
            // loop ask again.
            const PcmBuffer* buffer = input(wanted, status);
            if (status == ConverterInputStatus::noDataNow) return ConverterOutputStatus::inputRanDry;
            if (status == ConverterInputStatus::endOfStream || !buffer) {
                // Never reset, so the block is not asked again and one converter serves one
                // stream. A haveData answer with a null buffer ends it too.
                inputEnded_ = true;
                continue;
            }
            if (!(buffer->format() == from_)) {
                throw PcmConverterError("The input buffer is not in the converter's format");
            }
            take(*buffer);
        }
    } catch (const PcmConverterError&) {
        error = std::current_exception();
        return ConverterOutputStatus::error;
    }
}

}  // namespace platform
