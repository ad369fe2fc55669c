/*
 * Checks PcmConverter end to end on generated tones and noise, and finally the mapping between
 * AudioFormat and stream descriptions. convertAll drives a converter as a caller would: its block
 * hands over the input buffers one by one and then ends the stream, while convert is called with
 * fresh output buffers until it reports the end. Tests that need more than the first channel, or a
 * particular status, call convert directly with a block of their own.
 */
#include "platform/audio/pcm_converter.h"

#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/audio/testing/test_audio.h"

namespace platform {
namespace {

using testaudio::tone;

// The result is dereferenced unchecked, so each combination passed in must be one that
// AudioFormat::make accepts.
AudioFormat format(AudioCommonFormat common, double rate, std::uint32_t channels, bool interleaved) {
    return *AudioFormat::make(common, rate, channels, interleaved);
}

AudioFormat monoFloat(double rate) { return format(AudioCommonFormat::pcmFormatFloat32, rate, 1, false); }

// A float buffer holding the channels, non-interleaved.
PcmBuffer floatBuffer(double rate, const std::vector<std::vector<float>>& channels) {
    // Capacity and frame length come from the first channel, so there must be at least one channel
    // and none may be longer than the first.
    auto buffer = *PcmBuffer::make(format(AudioCommonFormat::pcmFormatFloat32, rate,
                                          static_cast<std::uint32_t>(channels.size()), false),
                                   static_cast<std::uint32_t>(channels[0].size()));
    for (std::uint32_t c = 0; c < channels.size(); ++c) {
        std::copy(channels[c].begin(), channels[c].end(), buffer.floatChannelData(c));
    }
    buffer.setFrameLength(static_cast<std::uint32_t>(channels[0].size()));
    return buffer;
}

// Feeds the buffers in turn, then ends the stream; collects the output in
// buffers of `outputFrames` until the end of stream.
std::vector<float> convertAll(PcmConverter& converter, const std::vector<const PcmBuffer*>& inputs,
                              std::uint32_t outputFrames) {
    // Captured by reference, so the position in the inputs carries over from one convert call to
    // the next.
    std::size_t next = 0;
    const PcmConverter::InputBlock block = [&](std::uint32_t, ConverterInputStatus& status) -> const PcmBuffer* {
        if (next < inputs.size()) {
            status = ConverterInputStatus::haveData;
            return inputs[next++];
        }
        status = ConverterInputStatus::endOfStream;
        return nullptr;
    };
    std::vector<float> out;
    ConverterOutputStatus status;
    int calls = 0;
    do {
        auto output = *PcmBuffer::make(converter.outputFormat(), outputFrames);
        std::exception_ptr error;
        status = converter.convert(output, error, block);
        EXPECT_NE(status, ConverterOutputStatus::error);
        // Only channel 0 is collected, which is the whole signal for a mono output.
        for (std::uint32_t f = 0; f < output.frameLength(); ++f) out.push_back(output.sampleAsFloat(0, f));
        // EXPECT_LT does not stop the loop, so the loop condition repeats the limit.
        EXPECT_LT(++calls, 10000) << "the converter never reached the end of the stream";
    } while (status != ConverterOutputStatus::endOfStream && calls < 10000);
    return out;
}

TEST(PcmConverterTest, StereoInt16At48kBecomesMonoFloatAt16kWithFullLengthAndTone) {
    // 4800 interleaved 16-bit frames; the right channel is quieter.
    const auto left = tone(440, 48000, 4800, 0.6f);
    const auto right = tone(440, 48000, 4800, 0.2f);
    auto input = *PcmBuffer::make(format(AudioCommonFormat::pcmFormatInt16, 48000, 2, true), 4800);
    std::int16_t* data = input.int16ChannelData(0);
    for (std::size_t f = 0; f < 4800; ++f) {
        // Channel 0's pointer is the start of the interleaved block, so left samples sit at even
        // and right ones at odd indices. Scaling by 32767 keeps the result within int16: a peak of
        // 0.6 becomes 19660.
        data[2 * f] = static_cast<std::int16_t>(std::lround(left[f] * 32767));
        data[2 * f + 1] = static_cast<std::int16_t>(std::lround(right[f] * 32767));
    }
    input.setFrameLength(4800);

    auto converter = PcmConverter::make(input.format(), monoFloat(16000));
    ASSERT_TRUE(converter);
    converter->sampleRateConverterAlgorithm = SampleRateConverterAlgorithm::mastering;
    converter->sampleRateConverterQuality = AudioQuality::max;
    const auto out = convertAll(*converter, {&input}, 1600);

    // 4800 frames at a third of the rate make 1600. The count is exact only if the flush at the
    // end delivers the tail still held in the resampler.
    ASSERT_EQ(out.size(), 1600u);
    // The channels are averaged: a 440 Hz tone of amplitude 0.4, away from the edges.
    EXPECT_NEAR(testaudio::toneLevel(out, 440, 16000, 200, 1400), 0.4, 0.01);
    // Little may show up at a frequency that the input does not contain.
    EXPECT_LT(testaudio::toneLevel(out, 1000, 16000, 200, 1400), 0.01);
}

// Input and output rates are equal, so no resampler is involved and 1000 frames in give 1000 out.
// That leaves the mix as the one step that can change a level.
TEST(PcmConverterTest, ChannelMapping) {
    const auto a = tone(320, 16000, 1000, 0.5f);
    const auto b = tone(320, 16000, 1000, -0.5f);
    struct Case {
        const char* name;
        std::vector<std::vector<float>> in;
        std::uint32_t outChannels;
        std::vector<double> expectedLevels;  // per output channel
    };
    // The mono mix averages: 0.5 and -0.5 give 0, 0.5 and 0.5 give 0.5. The silent right channel
    // of the last case would show a level if the left one leaked into it.
    const std::vector<Case> cases = {
        {"opposite channels cancel in the mono mix", {a, b}, 1, {0.0}},
        {"equal channels keep their level", {a, a}, 1, {0.5}},
        {"mono is copied to both channels", {a}, 2, {0.5, 0.5}},
        {"stereo stays stereo", {a, std::vector<float>(1000, 0.0f)}, 2, {0.5, 0.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto input = floatBuffer(16000, c.in);
        const auto out = format(AudioCommonFormat::pcmFormatFloat32, 16000, c.outChannels, false);
        auto converter = PcmConverter::make(input.format(), out);
        ASSERT_TRUE(converter);
        auto output = *PcmBuffer::make(out, 1000);
        bool fed = false;
        std::exception_ptr error;
        // The status is read from fed before exchange flips it. The first buffer fills the output
        // exactly, so convert returns without asking a second time.
        converter->convert(output, error, [&](std::uint32_t, ConverterInputStatus& status) -> const PcmBuffer* {
            status = fed ? ConverterInputStatus::endOfStream : ConverterInputStatus::haveData;
            return std::exchange(fed, true) ? nullptr : &input;
        });
        ASSERT_EQ(output.frameLength(), 1000u);
        for (std::uint32_t ch = 0; ch < c.outChannels; ++ch) {
            std::vector<float> channel(output.floatChannelData(ch), output.floatChannelData(ch) + 1000);
            EXPECT_NEAR(testaudio::toneLevel(channel, 320, 16000), c.expectedLevels[ch], 1e-4) << "channel " << ch;
        }
    }
    EXPECT_FALSE(PcmConverter::make(format(AudioCommonFormat::pcmFormatFloat32, 16000, 2, false),
                                    format(AudioCommonFormat::pcmFormatFloat32, 16000, 3, false)))
        << "two channels have no mapping onto three";
}

// With equal rates the samples bypass soxr, and an int16 divided by 32768 is exact in a float, so
// the vectors can be compared for equality: -16384 gives -0.5, and 32767 stays just below 1.
TEST(PcmConverterTest, SameRateChangesOnlyTheSampleType) {
    auto input = *PcmBuffer::make(format(AudioCommonFormat::pcmFormatInt16, 8000, 1, false), 4);
    const std::int16_t values[] = {-32768, -16384, 0, 32767};
    std::copy(std::begin(values), std::end(values), input.int16ChannelData(0));
    input.setFrameLength(4);
    auto converter = PcmConverter::make(input.format(), monoFloat(8000));
    const auto out = convertAll(*converter, {&input}, 4);
    EXPECT_EQ(out, (std::vector<float>{-1.0f, -0.5f, 0.0f, 32767.0f / 32768.0f}));
}

// Feeds the same noise once as a single buffer and once as ten pieces, with different output sizes
// too. Were the resampler restarted or flushed between buffers, the two results would part at the
// seams.
TEST(PcmConverterTest, PiecewiseFeedingKeepsTheDelayLineAcrossCalls) {
    const auto signal = testaudio::noise(44100, 0.5f);
    const auto whole = floatBuffer(44100, {signal});
    std::vector<PcmBuffer> pieces;
    // 44100 is a whole multiple of 4410, so the last piece ends exactly at the end of the signal.
    for (std::size_t start = 0; start < signal.size(); start += 4410) {
        pieces.push_back(floatBuffer(44100, {std::vector<float>(signal.begin() + start, signal.begin() + start + 4410)}));
    }
    std::vector<const PcmBuffer*> piecePointers;
    // Taken only once pieces is complete, since push_back may move the buffers and leave earlier
    // pointers dangling.
    for (const auto& p : pieces) piecePointers.push_back(&p);

    auto once = PcmConverter::make(whole.format(), monoFloat(16000));
    auto piecewise = PcmConverter::make(whole.format(), monoFloat(16000));
    const auto a = convertAll(*once, {&whole}, 3000);
    const auto b = convertAll(*piecewise, piecePointers, 700);
    ASSERT_EQ(a.size(), 16000u);
    ASSERT_EQ(b.size(), a.size());
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-5) << "sample " << i;
}

TEST(PcmConverterTest, StatusesAndFailures) {
    const auto input = floatBuffer(48000, {tone(100, 48000, 480)});
    auto converter = PcmConverter::make(input.format(), monoFloat(16000));
    auto output = *PcmBuffer::make(converter->outputFormat(), 1000);
    std::exception_ptr error;

    // Nothing for now: the call returns at once.
    EXPECT_EQ(converter->convert(output, error,
                                 [](std::uint32_t, ConverterInputStatus& status) -> const PcmBuffer* {
                                     status = ConverterInputStatus::noDataNow;
                                     return nullptr;
                                 }),
              ConverterOutputStatus::inputRanDry);
    // inputRanDry does not end the stream, so the next check can go on with this converter.
    EXPECT_EQ(output.frameLength(), 0u);

    // A buffer in the wrong format is the converter's error, not an exception.
    const auto wrong = floatBuffer(44100, {tone(100, 44100, 441)});
    EXPECT_EQ(converter->convert(output, error,
                                 [&](std::uint32_t, ConverterInputStatus& status) -> const PcmBuffer* {
                                     status = ConverterInputStatus::haveData;
                                     return &wrong;
                                 }),
              ConverterOutputStatus::error);
    // Checked first, because rethrowing a null exception_ptr is undefined.
    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), PcmConverterError);

    // The block's own exception passes through.
    auto fresh = PcmConverter::make(input.format(), monoFloat(16000));
    // convert catches PcmConverterError only, and its base class std::runtime_error does not match
    // that handler.
    EXPECT_THROW(fresh->convert(output, error,
                                [](std::uint32_t, ConverterInputStatus&) -> const PcmBuffer* {
                                    throw std::runtime_error("read failed");
                                }),
                 std::runtime_error);
}

// Accepted descriptions must survive the trip into AudioFormat and back unchanged; the others must
// give no format at all.
TEST(AudioFormatTest, StreamDescriptionsOurBuffersHold) {
    struct Case {
        AudioStreamDescription description;
        std::optional<AudioCommonFormat> expected;
    };
    const std::vector<Case> cases = {
        {{48000, true, false, false, false, 32, 2}, AudioCommonFormat::pcmFormatFloat32},
        {{16000, false, true, false, true, 16, 1}, AudioCommonFormat::pcmFormatInt16},
        {{16000, false, true, false, false, 32, 1}, AudioCommonFormat::pcmFormatInt32},
        {{16000, false, true, true, false, 16, 1}, std::nullopt},   // big-endian
        {{16000, false, true, false, false, 24, 1}, std::nullopt},  // 24-bit
        {{16000, true, false, false, false, 64, 1}, std::nullopt},  // 64-bit float
        {{16000, false, false, false, false, 8, 1}, std::nullopt},  // unsigned 8-bit
        {{0, true, false, false, false, 32, 1}, std::nullopt},      // no rate
        {{16000, true, false, false, false, 32, 0}, std::nullopt},  // no channel
    };
    for (const auto& c : cases) {
        const auto f = AudioFormat::fromStreamDescription(c.description);
        // An ASSERT, because the checks below dereference both optionals.
        ASSERT_EQ(f.has_value(), c.expected.has_value()) << c.description.bitsPerChannel;
        if (!f) continue;
        EXPECT_EQ(f->commonFormat(), *c.expected);
        EXPECT_EQ(f->isInterleaved(), !c.description.isNonInterleaved);
        EXPECT_EQ(f->streamDescription(), c.description) << "round trip";
    }
    EXPECT_EQ(format(AudioCommonFormat::pcmFormatFloat32, 48000, 2, false).description(),
              "2 ch, 48000 Hz, Float32, deinterleaved");
}

}  // namespace
}  // namespace platform
