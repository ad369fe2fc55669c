#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/audio/audio_format.h"
#include "platform/audio/pcm_buffer.h"

namespace platform {

// A conversion that failed inside the converter; what() says why.
class PcmConverterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the input block answers when the converter asks for more audio.
enum class ConverterInputStatus { haveData, noDataNow, endOfStream };

// How a convert call ended: the output holds data and more may follow; the
// input block had nothing for now; all input was converted and flushed; or a
// failure (the error is set).
enum class ConverterOutputStatus { haveData, inputRanDry, endOfStream, error };

// Filter design of the rate conversion: the standard one, or a steeper,
// linear-phase one for offline work.
enum class SampleRateConverterAlgorithm { normal, mastering };

// Rate-conversion quality on a scale of 0 to 127.
struct AudioQuality {
    static constexpr int min = 0;
    static constexpr int low = 0x20;
    static constexpr int medium = 0x40;
    static constexpr int high = 0x60;
    static constexpr int max = 0x7F;
};

// Converts PCM audio from one format to another: sample type, interleaving,
// channel count (to mono by averaging the channels, from mono by copying it,
// otherwise the channels kept as they are) and sample rate (band-limited, by
// libsoxr). It pulls its input through a block, keeps the resampler's delay
// line between calls and, once the block answers end of stream, flushes it, so
// the full converted length comes out. One conversion at a time.
class PcmConverter {
public:
    // Given the number of frames wanted, answers a buffer in the input format
    // (null unless the status is haveData). The buffer must stay valid until
    // the block is called again or convert returns.
    using InputBlock = std::function<const PcmBuffer*(std::uint32_t frameCount, ConverterInputStatus& status)>;

    // Null when no channel mapping between the formats exists.
    static std::unique_ptr<PcmConverter> make(const AudioFormat& from, const AudioFormat& to);
    ~PcmConverter();
    PcmConverter(const PcmConverter&) = delete;
    PcmConverter& operator=(const PcmConverter&) = delete;

    const AudioFormat& inputFormat() const { return from_; }
    const AudioFormat& outputFormat() const { return to_; }

    // Take effect when the first audio is converted; later changes are ignored.
    SampleRateConverterAlgorithm sampleRateConverterAlgorithm = SampleRateConverterAlgorithm::normal;
    int sampleRateConverterQuality = AudioQuality::high;

    // Fills `output` from its start, up to its capacity, and sets its frame
    // length. A failure of the converter itself is reported as the status
    // error with a PcmConverterError in `error`; an exception thrown by the
    // block passes through, and so does std::bad_alloc when memory runs out.
    ConverterOutputStatus convert(PcmBuffer& output, std::exception_ptr& error, const InputBlock& input);

private:
    struct Resampler;
    PcmConverter(const AudioFormat& from, const AudioFormat& to);

    // Mixes the buffer's frames to the output channels and resamples them
    // onto the end of pending_, a slice at a time.
    void take(const PcmBuffer& buffer);
    // `count` frames from `first` mixed into mixed_.
    void mix(const PcmBuffer& buffer, std::uint32_t first, std::uint32_t count);
    // The first `frames` of mixed_ through the resampler onto pending_.
    void resample(std::uint32_t frames);
    // Drains the resampler's delay line onto pending_; false once it is empty.
    bool flush();
    void ensureResampler();

    static constexpr std::uint32_t takeSliceFrames = 16384;

    AudioFormat from_;
    AudioFormat to_;
    std::unique_ptr<Resampler> resampler_;
    std::vector<float> mixed_;    // interleaved output channels at the input rate
    std::vector<float> pending_;  // interleaved output channels at the output rate, not yet handed out
    std::size_t pendingRead_ = 0; // frames of pending_ already handed out
    bool inputEnded_ = false;
    bool flushed_ = false;
};

}  // namespace platform
