/*
 * Exercises the audio converter through its public calls, from buffers and float arrays to sample
 * buffers, files and pipes that break off. The inputs are mostly tones, ramps and noise whose
 * outcome can be worked out beforehand: the length follows from the ratio of the rates, the level
 * from the average of the channels. Small helpers build the formats and buffers, and a fixture
 * gives the file tests a directory to write in. Comparisons are exact where samples must be copied
 * or where streaming must equal one whole conversion; elsewhere a tolerance covers filtering,
 * rounding and lossy coding.
 */
#include "engine/foundation/audio/audio_converter.h"

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "platform/audio/audio_file.h"
#include "platform/audio/testing/test_audio.h"
#include "platform/log/capture_log_sink.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

using platform::AudioCommonFormat;
using platform::AudioFormat;
using platform::PcmBuffer;
using platform::testaudio::tone;

// The result of make is dereferenced unchecked, so a test must ask for a format that can be made.
AudioFormat format(AudioCommonFormat common, double rate, std::uint32_t channels, bool interleaved) {
    return *AudioFormat::make(common, rate, channels, interleaved);
}

// Non-interleaved float buffer of the channels.
PcmBuffer floatBuffer(double rate, const std::vector<std::vector<float>>& channels, bool interleaved = false) {
    // The first channel sets the frame count, so there must be at least one channel and no other
    // may be shorter.
    const auto frames = static_cast<std::uint32_t>(channels[0].size());
    auto buffer = *PcmBuffer::make(
        format(AudioCommonFormat::pcmFormatFloat32, rate, static_cast<std::uint32_t>(channels.size()), interleaved),
        frames);
    for (std::uint32_t c = 0; c < channels.size(); ++c) {
        // Stepping by stride() lets the same loop fill separate channels and interleaved ones.
        for (std::uint32_t f = 0; f < frames; ++f) buffer.floatChannelData(c)[f * buffer.stride()] = channels[c][f];
    }
    buffer.setFrameLength(frames);
    return buffer;
}

// The converter's debug records. The engine logs its text at the unified
// log's default privacy, so only the record itself is visible here.
std::size_t debugRecords(const platform::ScopedLogCapture& capture) {
    std::size_t count = 0;
    for (const auto& record : capture.records()) {
        // Both the category and the level must match, so records from other parts of the engine do
        // not disturb the count.
        if (record.category == "AudioConverter" && record.level == platform::LogLevel::debug) ++count;
    }
    return count;
}

TEST(AudioConverterTest, TargetFormats) {
    const AudioConverter byDefault;
    EXPECT_EQ(byDefault.targetFormat(), *AudioConverter::monoFloatFormat(16000));
    EXPECT_FALSE(byDefault.debug());
    EXPECT_EQ(byDefault.logger().category(), "AudioConverter");
    EXPECT_EQ(AudioConverter(24000.0).targetFormat(), *AudioConverter::monoFloatFormat(24000));
    // Zero is the edge of the allowed range: the rate must be greater than it.
    EXPECT_THROW(AudioConverter(0.0), std::invalid_argument);
    // The factory must agree with a default-constructed converter in both format and debug flag.
    const auto initial = defaults::makeAudioConverter();
    EXPECT_EQ(initial.targetFormat(), byDefault.targetFormat());
    EXPECT_FALSE(initial.debug());
}

TEST(AudioConverterTest, OnlyABufferMatchingAllFourPropertiesIsCopiedAsItIs) {
    const auto samples = platform::testaudio::noise(1000, 0.9f);
    const AudioConverter converter;
    // The exact copy: bit for bit, even values a resampler would smooth.
    EXPECT_EQ(converter.resampleBuffer(floatBuffer(16000, {samples})), samples);

    // Same samples, one property off: each goes through the converter.
    struct Case {
        const char* name;
        PcmBuffer buffer;
    };
    auto int16 = *PcmBuffer::make(format(AudioCommonFormat::pcmFormatInt16, 16000, 1, false), 1000);
    // A sample of 0.9 becomes 29491.2 and is cut to 29491. The cut costs less than one 16-bit
    // step, which is why the tolerance below is 1/32768.
    for (std::size_t i = 0; i < 1000; ++i) int16.int16ChannelData(0)[i] = static_cast<std::int16_t>(samples[i] * 32768);
    int16.setFrameLength(1000);
    std::vector<Case> cases;
    cases.push_back({"interleaved", floatBuffer(16000, {samples}, true)});
    cases.push_back({"16-bit", int16});
    // Both channels hold the same samples, so their average is the mono signal again and one
    // expectation serves all the cases.
    cases.push_back({"stereo", floatBuffer(16000, {samples, samples})});
    for (const auto& c : cases) {
        const auto out = converter.resampleBuffer(c.buffer);
        // A wrong length must end the test here, since the loop below indexes both vectors.
        ASSERT_EQ(out.size(), samples.size()) << c.name;
        // Steps of 37 from 0 reach 999, so the first and the last sample are among the 28
        // compared.
        for (std::size_t i = 0; i < out.size(); i += 37) EXPECT_NEAR(out[i], samples[i], 1.0 / 32768) << c.name;
    }
    // A buffer of one channel and no frames is valid input and gives an empty result, not an
    // error.
    EXPECT_EQ(converter.resampleBuffer(floatBuffer(16000, {std::vector<float>()})).size(), 0u);
}

TEST(AudioConverterTest, Stereo48kBufferBecomes16kMonoWithTheExpectedCapacityAndDebugLine) {
    // 4800 × 16000 ÷ 48000 is exactly 1600. One frame more gives 1600.33, which must round up to
    // 1601, or the output would have no room for the last part. Going up in rate, 1000 frames
    // become 1500.
    EXPECT_EQ(AudioConverter::outputCapacity(4800, 48000, 16000), 1600u);
    EXPECT_EQ(AudioConverter::outputCapacity(4801, 48000, 16000), 1601u);
    EXPECT_EQ(AudioConverter::outputCapacity(1000, 16000, 24000), 1500u);

    platform::ScopedLogCapture capture;
    const AudioConverter converter(std::nullopt, true);
    const auto left = tone(500, 48000, 4800, 0.8f);
    const auto right = tone(500, 48000, 4800, 0.4f);
    const auto out = converter.resampleBuffer(floatBuffer(48000, {left, right}));
    ASSERT_EQ(out.size(), 1600u);
    // The down-mix averages the channels: (0.8 + 0.4) ÷ 2 = 0.6. The first and last 160 samples
    // are left out of the measurement, as the filter has no full signal around it there.
    EXPECT_NEAR(platform::testaudio::toneLevel(out, 500, 16000, 160, 1440), 0.6, 0.01);
    EXPECT_EQ(debugRecords(capture), 1u);

    // Without the flag nothing is logged.
    platform::ScopedLogCapture quiet;
    // The same conversion as above, so the debug flag is the one thing that differs between the
    // two counts.
    AudioConverter().resampleBuffer(floatBuffer(48000, {left, right}));
    EXPECT_EQ(debugRecords(quiet), 0u);
}

TEST(AudioConverterTest, ThreeOrMoreChannelsAreAveragedAndLinearlyInterpolated) {
    // Channel c of frame f is f + c − 1.5, so the average is f itself.
    auto channels = [](std::size_t frames, std::size_t count) {
        std::vector<std::vector<float>> out(count, std::vector<float>(frames));
        for (std::size_t c = 0; c < count; ++c) {
            for (std::size_t f = 0; f < frames; ++f) {
                // The offsets of the channels cancel out: three channels hold f − 1, f and f + 1,
                // six run from f − 2.5 to f + 2.5. An average that skipped a channel or divided by
                // the wrong count would therefore miss f.
                out[c][f] = static_cast<float>(f) + static_cast<float>(c) - 0.5f * static_cast<float>(count - 1);
            }
        }
        return out;
    };
    platform::ScopedLogCapture capture;
    const AudioConverter converter(std::nullopt, true);

    // 48 kHz to 16 kHz: step 3.0, length truncated.
    const auto out = converter.resampleBuffer(floatBuffer(48000, channels(4801, 4)));
    // 4801 ÷ 3 is 1600.33 and gives 1600 samples here, whereas outputCapacity rounds the same
    // ratio up to 1601. The two paths differ in length by design of this expectation, so neither
    // figure can stand in for the other.
    ASSERT_EQ(out.size(), 1600u);
    // Output i is input frame 3i exactly, so the last one, 1599, reads frame 4797.
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_FLOAT_EQ(out[i], 3.0f * static_cast<float>(i)) << i;
    EXPECT_EQ(debugRecords(capture), 1u);

    // 8 kHz to 16 kHz: halfway points interpolate, the last frame is held.
    const auto up = converter.resampleBuffer(floatBuffer(8000, channels(5, 3)));
    // Five frames become ten, half a frame apart. Output 3 lies at 1.5, between frames 1 and 2;
    // output 9 lies at 4.5, beyond the last frame, and repeats its value 4.
    EXPECT_EQ(up, (std::vector<float>{0, 0.5f, 1, 1.5f, 2, 2.5f, 3, 3.5f, 4, 4}));

    // 44.1 kHz to 16 kHz: a fractional step.
    const auto odd = AudioConverter().resampleBuffer(floatBuffer(44100, channels(441, 6)));
    // 441 × 16000 ÷ 44100 is 160. The step is 2.75625 frames, so output 1 is about 2.756, and
    // output 159 lies at 438.2, still inside the input.
    ASSERT_EQ(odd.size(), 160u);
    for (std::size_t i = 0; i < odd.size(); ++i) ASSERT_NEAR(odd[i], i * 44100.0 / 16000.0, 1e-3) << i;

    // At the target rate the down-mix comes back as it is.
    EXPECT_EQ(AudioConverter().resampleBuffer(floatBuffer(16000, channels(4, 5))), (std::vector<float>{0, 1, 2, 3}));

    // Integer samples have no float data for the manual path.
    auto int16 = *PcmBuffer::make(format(AudioCommonFormat::pcmFormatInt16, 48000, 4, true), 8);
    // The samples' values do not matter here; four channels select the manual path and the integer
    // format makes it fail.
    int16.setFrameLength(8);
    try {
        AudioConverter().resampleBuffer(int16);
        // Reached when nothing was thrown, which would otherwise let the test pass unnoticed.
        FAIL();
    } catch (const AudioConverterError& error) {
        EXPECT_EQ(error.kind(), AudioConverterError::Kind::failedToCreateBuffer);
    }
}

TEST(AudioConverterTest, ResampleFloatArrays) {
    const AudioConverter converter;
    // No samples give no samples, even though the rates differ.
    EXPECT_TRUE(converter.resample({}, 48000).empty());
    const auto samples = platform::testaudio::noise(777);
    // Noise compared exactly shows that equal rates bypass the filter, which would alter it.
    EXPECT_EQ(converter.resample(samples, 16000), samples);
    const auto out = converter.resample(tone(1000, 24000, 24000, 0.5f), 24000);
    // One second in, one second out: 24000 samples at 24 kHz become 16000 at 16 kHz.
    ASSERT_EQ(out.size(), 16000u);
    EXPECT_NEAR(platform::testaudio::toneLevel(out, 1000, 16000, 800, 15200), 0.5, 0.005);
    // Only the target's rate counts: a stereo 8 kHz target still gives mono.
    const AudioConverter stereo(format(AudioCommonFormat::pcmFormatFloat32, 8000, 2, false));
    // 2400 samples at 24 kHz last 0.1 s, which is 800 at 8 kHz.
    EXPECT_EQ(stereo.resample(tone(1000, 24000, 2400), 24000).size(), 800u);
    try {
        // The samples are not empty, so it is the negative rate that fails, at the point where a
        // format for the source is made.
        converter.resample(samples, -1);
        FAIL();
    } catch (const AudioConverterError& error) {
        EXPECT_EQ(error.kind(), AudioConverterError::Kind::failedToCreateSourceFormat);
    }
}

// The fields go by position: the rate first, the bits per sample and the channel count last.
platform::AudioStreamDescription int16Stereo48k() { return {48000, false, true, false, false, 16, 2}; }

// The right channel must be at least as long as the left, whose length drives the loop.
std::vector<std::byte> interleavedInt16(const std::vector<float>& left, const std::vector<float>& right) {
    std::vector<std::int16_t> values;
    for (std::size_t i = 0; i < left.size(); ++i) {
        // Scaling by 32767 keeps a full-scale 1.0 inside 16 bits; 32768 would overflow.
        values.push_back(static_cast<std::int16_t>(std::lround(left[i] * 32767)));
        values.push_back(static_cast<std::int16_t>(std::lround(right[i] * 32767)));
    }
    // Two bytes per value, copied in the machine's own byte order.
    std::vector<std::byte> out(values.size() * 2);
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

TEST(AudioConverterTest, SampleBuffers) {
    const AudioConverter converter;
    const auto left = tone(700, 48000, 9600, 0.5f);
    const platform::SampleBuffer captured(int16Stereo48k(), 9600, interleavedInt16(left, left));
    const auto extracted = converter.extractAVAudioPCMBuffer(captured);
    EXPECT_EQ(extracted.format(), *AudioFormat::fromStreamDescription(int16Stereo48k()));
    EXPECT_EQ(extracted.frameLength(), 9600u);
    const auto out = converter.resampleSampleBuffer(captured);
    // 9600 frames at 48 kHz are 0.2 s, so 3200 samples at 16 kHz. Both channels are alike, and the
    // level stays 0.5.
    ASSERT_EQ(out.size(), 3200u);
    EXPECT_NEAR(platform::testaudio::toneLevel(out, 700, 16000, 320, 2880), 0.5, 0.01);

    auto shortData = interleavedInt16(left, left);
    // Eight bytes hold two stereo frames of 16-bit samples, while the buffer below declares 100
    // frames, which need 400 bytes.
    shortData.resize(8);
    struct Case {
        const char* name;
        platform::SampleBuffer buffer;
        std::string description;
    };
    // The first two buffers declare four frames but bring no bytes either. Expecting their format
    // errors fixes the order of the checks: the format is judged before any sample is copied.
    const std::vector<Case> cases = {
        {"no format description", platform::SampleBuffer(std::nullopt, 4, {}),
         "Sample buffer is missing a valid audio format description."},
        {"24-bit samples",
         platform::SampleBuffer(platform::AudioStreamDescription{48000, false, true, false, false, 24, 1}, 4, {}),
         "Failed to create a source audio format description for CMSampleBuffer."},
        {"bytes missing", platform::SampleBuffer(int16Stereo48k(), 100, shortData),
         "Failed to copy samples from CMSampleBuffer (status: -4)"},
    };
    for (const auto& c : cases) {
        try {
            converter.resampleSampleBuffer(c.buffer);
            ADD_FAILURE() << c.name;
        } catch (const AudioConverterError& error) {
            EXPECT_EQ(error.errorDescription(), c.description) << c.name;
        }
    }
    // An empty sample buffer converts to nothing.
    EXPECT_TRUE(converter.resampleSampleBuffer(platform::SampleBuffer(int16Stereo48k(), 0, {})).empty());
}

TEST(AudioConverterTest, ErrorDescriptions) {
    // Covers four of the six kinds; the texts of the two format kinds are checked with the sample
    // buffers. An underlying exception adds its own message after the prefix, and a null one is
    // replaced by "Unknown error".
    const std::vector<std::pair<AudioConverterError, std::string>> cases = {
        {AudioConverterError::conversionFailed(std::make_exception_ptr(std::runtime_error("bad input"))),
         "Audio conversion failed: bad input"},
        {AudioConverterError::conversionFailed(nullptr), "Audio conversion failed: Unknown error"},
        {AudioConverterError::sampleBufferCopyFailed(-12731),
         "Failed to copy samples from CMSampleBuffer (status: -12731)"},
        {AudioConverterError::failedToCreateConverter(), "Failed to create audio converter"},
        {AudioConverterError::failedToCreateBuffer(), "Failed to create conversion buffer"},
    };
    for (const auto& [error, text] : cases) EXPECT_STREQ(error.what(), text.c_str());
}

// GoogleTest makes a new fixture object for each test, so every test gets its own directory and
// file names cannot clash between tests.
class AudioConverterFileTest : public ::testing::Test {
protected:
    testsupport::TempDir dir_;
};

TEST_F(AudioConverterFileTest, FilesOfAnyCommonFormatBecome16kMono) {
    struct Case {
        const char* file;
        int format;
        int rate;
    };
    const std::vector<Case> cases = {
        {"stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100},
        {"stereo.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000},
        {"stereo.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050},
    };
    for (const auto& c : cases) {
        // Multiplying before dividing keeps this whole-number arithmetic exact: 22050 × 5 ÷ 2 is
        // 55125 frames.
        SCOPED_TRACE(c.file);
        // 2.5 s, so the file is read in several chunks; the channels differ.
        const auto frames = static_cast<std::size_t>(c.rate * 5 / 2);
        const auto path = dir_.path() / c.file;
        platform::testaudio::writeAudioFile(
            path, c.format, c.rate, 2,
            platform::testaudio::interleave({tone(440, c.rate, frames, 0.6f), tone(440, c.rate, frames, 0.2f)}));
        const auto out = AudioConverter().resampleAudioFile(path);
        // 2.5 s at 16 kHz are 40000 samples, with one to spare for rounding at the odd ratios.
        EXPECT_NEAR(static_cast<double>(out.size()), 40000, 1);
        // The channels average to (0.6 + 0.2) ÷ 2 = 0.4. The tolerance is wider than for buffers
        // because Vorbis is lossy.
        EXPECT_NEAR(platform::testaudio::toneLevel(out, 440, 16000, 1600, 38400), 0.4, 0.02);
    }
}

TEST_F(AudioConverterFileTest, AFileStreamedThroughTheResamplerGivesTheSamplesOfOneWholeConversion) {
    // 48 kHz float, so the file holds exactly these samples: 4.5 s, read in five chunks of a
    // second and resampled from them as they come.
    const std::vector<float> samples = platform::testaudio::noise(216000, 0.4f, 11);
    // One channel of 32-bit floats passes through the file without rounding or mixing, so a
    // difference below can come only from how the samples reach the resampler.
    const auto path = dir_.path() / "long.wav";
    platform::testaudio::writeAudioFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, samples);
    const AudioConverter converter;
    const std::vector<float> streamed = converter.resampleAudioFile(path);
    // The same samples converted as one buffer, and as one array: bit for bit alike.
    const std::vector<float> whole = converter.resampleBuffer(floatBuffer(48000, {samples}));
    // 216000 ÷ 3: the ratio is whole, so the length has no rounding in it.
    EXPECT_EQ(whole.size(), 72000u);
    // Equality without a tolerance: a resampler restarted or flushed at a chunk boundary would
    // change samples there.
    EXPECT_TRUE(streamed == whole);
    EXPECT_TRUE(converter.resample(samples, 48000) == whole);
}

// What a file holds, as libsndfile decodes it, mixed to mono as the converter mixes.
std::vector<float> decodedMono(const std::filesystem::path& path, int& rate) {
    // `rate` is set for the caller from the file itself, and a file that cannot be opened throws,
    // so the test fails instead of comparing nothing.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) throw std::runtime_error("cannot decode " + path.string());
    rate = info.samplerate;
    std::vector<float> frame(static_cast<std::size_t>(info.channels));
    std::vector<float> mono;
    // The results are compared bit for bit, so the mix has to use the same arithmetic as the
    // converter: a sum times the reciprocal. For three channels, say, that may differ from a
    // division in the last bit.
    const float scale = 1.0f / static_cast<float>(info.channels);
    // Reads frame by frame until none arrives and does not consult the declared length, which some
    // of these files lack or overstate.
    while (sf_readf_float(file, frame.data(), 1) == 1) {
        float sum = 0;
        for (const float sample : frame) sum += sample;
        // A single channel is passed on without scaling.
        mono.push_back(info.channels == 1 ? sum : sum * scale);
    }
    sf_close(file);
    return mono;
}

TEST_F(AudioConverterFileTest, FilesOfEveryRateAndLayoutGiveTheSamplesOfOneWholeConversion) {
    // 5 s or more, so that the file is read in several chunks and its audio crosses the
    // resampler's blocks.
    const struct {
        // `streamed` has the file written without a known length; `truncated` has it cut short
        // after writing. The other rows are complete files.
        const char* name;
        int format, rate, channels;
        double seconds;
        bool streamed, truncated;
    } rows[] = {
        {"44.1 kHz 16-bit mono WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 6, false, false},
        {"48 kHz float stereo WAV", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, 5, false, false},
        {"22.05 kHz float mono WAV", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 1, 7, false, false},
        {"8 kHz 16-bit stereo WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 2, 9, false, false},
        {"44.1 kHz 16-bit stereo FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 6, false, false},
        {"48 kHz stereo WAV without a length", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, 5, true, false},
        {"48 kHz FLAC without a length", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 1, 5, true, false},
        {"44.1 kHz stereo WAV cut off, its header claiming more",
         SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 6, false, true},
    };
    const AudioConverter converter;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto frames = static_cast<std::size_t>(row.rate * row.seconds);
        std::vector<std::vector<float>> channels;
        for (int c = 0; c < row.channels; ++c) {
            // The channels get different tones, 220 and 330 Hz, and separate noise, so a channel
            // left out of the mix would show. Amplitudes of 0.3 and 0.2 add up to 0.5 and leave
            // the 16-bit formats room.
            std::vector<float> channel = tone(220.0 + 110.0 * c, row.rate, frames, 0.3f);
            const std::vector<float> hiss = platform::testaudio::noise(frames, 0.2f, 3 + static_cast<unsigned>(c));
            for (std::size_t f = 0; f < frames; ++f) channel[f] += hiss[f];
            channels.push_back(std::move(channel));
        }
        const auto path = dir_.path() / (std::string(row.name) + (row.format & SF_FORMAT_FLAC ? ".flac" : ".wav"));
        const std::vector<float> interleaved = platform::testaudio::interleave(channels);
        if (row.streamed) {
            platform::testaudio::writeStreamedAudioFile(path, row.format, row.rate, row.channels, interleaved);
        } else {
            platform::testaudio::writeAudioFile(path, row.format, row.rate, row.channels, interleaved);
        }
        // Keeps about three fifths of the six seconds, some 3.6 s, which still passes the minimum
        // of three seconds below. The header is left as it was and goes on declaring the full
        // length.
        if (row.truncated) std::filesystem::resize_file(path, std::filesystem::file_size(path) * 3 / 5 + 1);
        int rate = 0;
        const std::vector<float> mono = decodedMono(path, rate);
        ASSERT_EQ(rate, row.rate);
        // Guards the comparison: two empty results would be equal too, and a short file would not
        // span several chunks.
        ASSERT_GT(mono.size(), static_cast<std::size_t>(row.rate) * 3);
        // The reference starts from the decoded file, not from the samples written, because 16-bit
        // storage rounds them and the cut file holds fewer.
        const std::vector<float> whole = converter.resample(mono, rate);
        const std::vector<float> streamed = converter.resampleAudioFile(path);
        EXPECT_EQ(streamed.size(), whole.size());
        EXPECT_TRUE(streamed == whole);
    }
}

TEST_F(AudioConverterFileTest, ReadFailures) {
    // A failure to open comes through as the file layer's own exception, not as an
    // AudioConverterError.
    EXPECT_THROW(AudioConverter().resampleAudioFile(dir_.path() / "missing.wav"), platform::AudioFileError);
    {
        // 3 s declared at 8 kHz (read in chunks of 8000 frames), 1.5 s delivered:
        // the second read fails and the first second is kept.
        platform::testaudio::TruncatedWavPipe pipe(dir_.path() / "cut.wav", 8000, 1, 24000, 12000);
        // The target equals the file's rate, so the count of 8000 is exactly the one chunk that
        // was read in full.
        const auto out = AudioConverter(8000.0).resampleAudioFile(pipe.path());
        ASSERT_EQ(out.size(), 8000u);
        // A sample from the middle shows that the chunk kept holds real audio and not silence.
        EXPECT_FLOAT_EQ(out[4000], 0.25f);
    }
    {
        // Nothing after the header: the first read's error passes on.
        platform::testaudio::TruncatedWavPipe pipe(dir_.path() / "empty.wav", 8000, 1, 24000, 0);
        // With no audio yet to keep, an empty result would hide the failure, hence the exception.
        EXPECT_THROW(AudioConverter().resampleAudioFile(pipe.path()), platform::AudioFileError);
    }
}

TEST_F(AudioConverterFileTest, HeadersAreClaimsNotPromises) {
    using namespace platform::testaudio;
    // Every sample is 0.25, exact in 16 bits; at 16 kHz nothing is resampled.
    const std::vector<float> steady(20000, 0.25f);
    // The largest total a FLAC header can state, as the field has 36 bits. A buffer of floats
    // sized by it would take 256 GiB, so the claim must not decide an allocation.
    writeBytes(dir_.path() / "claims.flac", flacHeader(16000, 1, (std::uint64_t{1} << 36) - 1));
    writeStreamedAudioFile(dir_.path() / "streamed.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16000, 1, steady);
    writeAudioFile(dir_.path() / "1hz.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1, std::vector<float>(10, 0.25f));
    // 16000 frames are exactly one chunk of a second: the first read is complete, and what follows
    // it is missing although the header promises far more.
    TruncatedWavPipe claimsWav(dir_.path() / "claims.wav", 16000, 1, 2'000'000'000, 16000);

    struct Case {
        const char* name;
        std::filesystem::path path;
        std::optional<std::size_t> samples;  // none: the file's error
    };
    const std::vector<Case> cases = {
        {"a FLAC header claiming 2^36 frames and holding none", dir_.path() / "claims.flac", std::nullopt},
        {"a FLAC without its length", dir_.path() / "streamed.flac", 20000},
        {"a stream claiming 2e9 frames and holding 1 s", claimsWav.path(), 16000},
        {"a 1 Hz WAV", dir_.path() / "1hz.wav", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.samples) {
            // An empty vector would not do here: these files must be reported as errors.
            EXPECT_THROW(AudioConverter().resampleAudioFile(c.path), platform::AudioFileError);
            continue;
        }
        // Compares length and values at once. The 20000 samples are 1.25 s, one full chunk and a
        // partial one, so a short last chunk must be kept as well.
        EXPECT_EQ(AudioConverter().resampleAudioFile(c.path), std::vector<float>(*c.samples, 0.25f));
    }
}

}  // namespace
}  // namespace coravox
