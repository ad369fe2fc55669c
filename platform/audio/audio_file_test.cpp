/*
 * Checks AudioFile against files and a pipe made on the spot in a temporary folder. Known samples
 * are written, read back in chunks through readAll and compared by sample, or by tone level for
 * the lossy codec. Further tests cover refused files, the limits of the sample rate, a header
 * without a length and a stream that ends too early.
 */
#include "platform/audio/audio_file.h"

#include <fstream>

#include <gtest/gtest.h>

#include "platform/audio/testing/test_audio.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

using testaudio::tone;

// Reads the whole file in chunks of `chunk` frames; one vector per channel.
std::vector<std::vector<float>> readAll(AudioFile& file, std::uint32_t chunk) {
    // The chunk must be above zero: a buffer without room reads as the end of the file, and the
    // channels would come back empty.
    std::vector<std::vector<float>> channels(file.processingFormat().channelCount());
    auto buffer = *PcmBuffer::make(file.processingFormat(), chunk);
    while (true) {
        file.read(buffer, chunk);
        // Zero frames is the only end signal used here, so the loop works for files of unknown
        // length too.
        if (buffer.frameLength() == 0) break;
        for (std::uint32_t c = 0; c < channels.size(); ++c) {
            channels[c].insert(channels[c].end(), buffer.floatChannelData(c),
                               buffer.floatChannelData(c) + buffer.frameLength());
        }
    }
    return channels;
}

// Each channel has its own frequency and level, so swapped or mixed channels fail the comparison.
TEST(AudioFileTest, ReadsCommonFormatsAsFloatChannelsAtTheFileRate) {
    struct Case {
        const char* name;
        const char* file;
        int format;
        double tolerance;  // per sample; a lossy codec is judged by level only
    };
    // 1/32768 is one step of a 16-bit sample, the float file must match exactly, and a negative
    // tolerance selects the level check.
    const std::vector<Case> cases = {
        {"16-bit WAV", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0 / 32768},
        {"float WAV", "b.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0},
        {"FLAC", "c.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1.0 / 32768},
        {"Ogg Vorbis", "d.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, -1},
    };
    testsupport::TempDir dir;
    const auto left = tone(440, 44100, 44100, 0.5f);
    const auto right = tone(1000, 44100, 44100, 0.25f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.path() / c.file;
        testaudio::writeAudioFile(path, c.format, 44100, 2, testaudio::interleave({left, right}));
        auto file = AudioFile::openForReading(path);
        EXPECT_EQ(file.processingFormat(), *AudioFormat::make(AudioCommonFormat::pcmFormatFloat32, 44100, 2, false));
        EXPECT_EQ(file.length(), 44100);
        EXPECT_TRUE(file.lengthIsKnown());
        EXPECT_EQ(file.byteSize(), std::filesystem::file_size(path));
        // 10000 does not divide 44100, so the last of five reads delivers only 4100 frames and
        // must not be taken for a truncated file.
        const auto channels = readAll(file, 10000);
        EXPECT_EQ(file.framePosition(), 44100);
        ASSERT_EQ(channels[0].size(), 44100u);
        if (c.tolerance >= 0) {
            // Every 97th sample gives 455 checks per channel; ASSERT stops at the first mismatch
            // instead of reporting hundreds.
            for (std::size_t i = 0; i < left.size(); i += 97) {
                ASSERT_NEAR(channels[0][i], left[i], c.tolerance) << i;
                ASSERT_NEAR(channels[1][i], right[i], c.tolerance) << i;
            }
        } else {
            // Vorbis does not keep the samples, so the level must only come within 0.02 of the
            // amplitude the tone was made with.
            EXPECT_NEAR(testaudio::toneLevel(channels[0], 440, 44100, 4410, 40000), 0.5, 0.02);
            EXPECT_NEAR(testaudio::toneLevel(channels[1], 1000, 44100, 4410, 40000), 0.25, 0.02);
        }
    }
}

TEST(AudioFileTest, OpeningFailuresSayWhy) {
    testsupport::TempDir dir;
    EXPECT_THROW(AudioFile::openForReading(dir.path() / "missing.wav"), AudioFileError);
    std::ofstream(dir.path() / "text.wav") << "this is not audio at all, just some text";
    // Caught by hand, not with EXPECT_THROW, because the message has to name the file. FAIL covers
    // the case where nothing is thrown.
    try {
        AudioFile::openForReading(dir.path() / "text.wav");
        FAIL() << "a text file opened as audio";
    } catch (const AudioFileError& error) {
        EXPECT_NE(std::string(error.what()).find("text.wav"), std::string::npos) << error.what();
    }
}

TEST(AudioFileTest, OnlySampleRatesFrom1000To384000HzOpen) {
    testsupport::TempDir dir;
    // Both limits are inclusive: 1000 and 384000 open, while 999 and 384001, one step outside, do
    // not.
    const std::vector<std::pair<int, bool>> cases = {
        {1, false}, {999, false}, {1000, true}, {384000, true}, {384001, false}, {1000000, false},
    };
    for (const auto& [rate, opens] : cases) {
        SCOPED_TRACE(rate);
        const auto path = dir.path() / (std::to_string(rate) + ".wav");
        // A hundred samples are enough, as the rate is judged on opening, before any are read.
        testaudio::writeAudioFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 1, std::vector<float>(100, 0.5f));
        if (opens) {
            EXPECT_EQ(AudioFile::openForReading(path).processingFormat().sampleRate(), rate);
        } else {
            EXPECT_THROW(AudioFile::openForReading(path), AudioFileError);
        }
    }
}

// With no declared length a short read is no error: 20000 frames in chunks of 8192 arrive as 8192,
// 8192 and 3616, then 0.
TEST(AudioFileTest, AFileWithoutItsLengthIsReadToTheEnd) {
    testsupport::TempDir dir;
    const auto path = dir.path() / "streamed.flac";
    const auto samples = tone(440, 16000, 20000, 0.5f);
    testaudio::writeStreamedAudioFile(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16000, 1, samples);
    auto file = AudioFile::openForReading(path);
    EXPECT_FALSE(file.lengthIsKnown());
    EXPECT_EQ(file.length(), AudioFile::unknownLength);
    const auto channels = readAll(file, 8192);
    ASSERT_EQ(channels[0].size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); i += 97) ASSERT_NEAR(channels[0][i], samples[i], 1.0 / 32768) << i;
}

TEST(AudioFileTest, AStreamEndingBeforeItsDeclaredLengthFailsTheRead) {
    testsupport::TempDir dir;
    // Declares 3 s at 8 kHz, delivers 1.5 s.
    testaudio::TruncatedWavPipe pipe(dir.path() / "cut.wav", 8000, 1, 24000, 12000);
    {
        // The inner scope destroys the reader before the pipe helper.
        auto file = AudioFile::openForReading(pipe.path());
        // The header's claim is reported as it stands, although only 12000 frames will come.
        EXPECT_EQ(file.length(), 24000);
        EXPECT_EQ(file.byteSize(), 0u) << "a pipe has no size";
        auto buffer = *PcmBuffer::make(file.processingFormat(), 8000);
        // The first 8000 of the 12000 frames are there, so this read is full and shows no sign of
        // the cut.
        file.read(buffer, 8000);
        EXPECT_EQ(buffer.frameLength(), 8000u);
        EXPECT_FLOAT_EQ(buffer.floatChannelData(0)[0], 0.25f);
        // Only 4000 frames are left where 8000 were asked for and 16000 are still declared.
        EXPECT_THROW(file.read(buffer, 8000), AudioFileError);
    }
}

}  // namespace
}  // namespace platform
