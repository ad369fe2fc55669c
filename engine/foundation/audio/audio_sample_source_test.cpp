/*
 * Tests reading samples from memory and from disk, then the factory that converts an audio file
 * into a disk-backed source. The first part runs one table of requests against both kinds of
 * source. The factory tests share a fixture that redirects the temporary folder and the log
 * console, so each can check the result, the files left behind and the messages written. Because
 * the fixture changes process-wide settings, it puts them back after every test.
 */
#include "engine/foundation/audio/audio_sample_source.h"

#include <cstdlib>
#include <numeric>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/audio/audio_converter.h"
#include "engine/foundation/audio/audio_source_factory.h"
#include "platform/audio/private_file_writer.h"
#include "platform/audio/testing/test_audio.h"
#include "platform/log/capture_log_sink.h"
#include "platform/regex/regex.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

using platform::testaudio::tone;

// The writer is closed before the file is mapped, because the source takes its sample count from
// the mapped length.
DiskBackedAudioSampleSource diskSource(const std::filesystem::path& path, const std::vector<float>& samples) {
    platform::PrivateFileWriter writer(path);
    writer.write(std::as_bytes(std::span<const float>(samples)));
    writer.close();
    return DiskBackedAudioSampleSource(platform::MappedFile::open(path), path);
}

TEST(AudioSampleSourceTest, CopyRuleOfBothSources) {
    std::vector<float> samples(100);
    // Each sample equals its own index, so a copied value shows which offset it came from. No
    // sample is negative, which leaves −1 free to mark entries that were not written.
    std::iota(samples.begin(), samples.end(), 0.0f);
    testsupport::TempDir dir;
    const ArrayAudioSampleSource array(samples);
    const auto disk = diskSource(dir.path() / "samples.raw", samples);
    const ArrayAudioSampleSource emptySource({});

    struct Case {
        const char* name;
        std::int64_t offset, count;
        std::size_t destination;
        std::vector<float> expected;  // -1 marks an untouched entry
    };
    auto range = [](float from, std::size_t n) {
        std::vector<float> out(n);
        std::iota(out.begin(), out.end(), from);
        return out;
    };
    // Appends n entries of −1, for the part of the destination that a short copy must leave alone.
    auto untouched = [](std::vector<float> v, std::size_t n) {
        v.resize(v.size() + n, -1.0f);
        return v;
    };
    const std::vector<Case> cases = {
        {"a negative offset counts as 0", -5, 10, 10, range(0, 10)},
        {"the end cuts the copy short", 95, 10, 10, untouched(range(95, 5), 5)},
        {"a window in the middle", 40, 3, 3, range(40, 3)},
        {"no count", 10, 0, 3, {-1, -1, -1}},
        {"a negative count", 10, -4, 3, {-1, -1, -1}},
        {"offset at the end", 100, 5, 3, {-1, -1, -1}},
        {"a destination smaller than the count", 0, 10, 4, range(0, 4)},
    };
    // Both sources are called through the base class with the same cases, so a difference in their
    // copy rules would show up as a failure of just one of them.
    for (const AudioSampleSource* source : {static_cast<const AudioSampleSource*>(&array),
                                            static_cast<const AudioSampleSource*>(&disk)}) {
        EXPECT_EQ(source->sampleCount(), 100);
        for (const auto& c : cases) {
            std::vector<float> destination(c.destination, -1.0f);
            source->copySamples(destination, c.offset, c.count);
            EXPECT_EQ(destination, c.expected) << c.name << (source == &array ? " (array)" : " (disk)");
        }
    }
    std::vector<float> destination(2, -1.0f);
    emptySource.copySamples(destination, 0, 2);
    EXPECT_EQ(destination, (std::vector<float>{-1, -1}));
}

TEST(AudioSampleSourceTest, DiskBackedCopiesShareTheFile) {
    testsupport::TempDir dir;
    const auto path = dir.path() / "shared.raw";
    const std::vector<float> samples = {0.5f, -0.25f, 1.0f};
    const auto source = diskSource(path, samples);
    const DiskBackedAudioSampleSource copy = source;  // NOLINT: a copy on purpose
    EXPECT_EQ(source.floatStride(), 4);
    // The same address shows that copying the source duplicated neither the mapping nor the
    // samples.
    EXPECT_EQ(copy.mappedData().data(), source.mappedData().data());
    copy.cleanup();
    EXPECT_FALSE(std::filesystem::exists(path));
    source.cleanup();  // already gone: ignored
    // The mapping stays readable after the file is gone.
    std::vector<float> out(3);
    // On POSIX systems removing a file only takes away its name; pages already mapped stay valid
    // until they are unmapped.
    source.copySamples(out, 0, 3);
    EXPECT_EQ(out, samples);
}

// Each test gets a temporary folder of its own, so the files the factory
// leaves or removes can be counted.
class AudioSourceFactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old value is kept so that TearDown can restore it. It is copied into a string at
        // once, because the pointer from getenv may not outlive the setenv that follows.
        const char* previous = std::getenv("TMPDIR");
        if (previous) previousTmp_ = previous;
        ::setenv("TMPDIR", tmp_.path().c_str(), 1);
        savedLevel_ = AppLogger::minimumLevel();
        savedMirror_ = AppLogger::mirrorsToConsole();
        AppLogger::setMinimumLevel(AppLogger::Level::debug);
        AppLogger::setMirrorsToConsole(true);
        // Console output goes into a pipe that the test reads back. Its read end is set to
        // non-blocking because the write end stays open: once the pipe is empty, a blocking read
        // would wait for ever instead of ending the loop in console().
        ASSERT_EQ(::pipe(console_), 0);
        ::fcntl(console_[0], F_SETFL, O_NONBLOCK);
        previousConsole_ = LogConsole::setOutputDescriptor(console_[1]);
    }
    void TearDown() override {
        // The console gets its old descriptor back before the pipe is closed, so that later log
        // output is not sent to a closed descriptor.
        LogConsole::setOutputDescriptor(previousConsole_);
        ::close(console_[0]);
        ::close(console_[1]);
        AppLogger::setMinimumLevel(savedLevel_);
        AppLogger::setMirrorsToConsole(savedMirror_);
        // A variable that was not set before is removed again, not set to an empty string, which
        // is a different state for code that reads it.
        if (previousTmp_) {
            ::setenv("TMPDIR", previousTmp_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

    // Lists the top level of the redirected folder only, in no particular order; the tests just
    // ask whether it is empty.
    std::vector<std::filesystem::path> tempFiles() const {
        std::vector<std::filesystem::path> out;
        for (const auto& entry : std::filesystem::directory_iterator(tmp_.path())) out.push_back(entry.path());
        return out;
    }

    // What the engine's warnings and errors copied to the console.
    std::string console() {
        // Reading drains the pipe, so each call returns only what was written since the previous
        // one. A test that needs the text twice has to keep it.
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(console_[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }

    std::size_t debugRecords(const platform::ScopedLogCapture& capture) const {
        std::size_t count = 0;
        for (const auto& r : capture.records()) {
            // The capture may hold records of other parts of the engine, so only the factory's own
            // debug records are counted.
            if (r.category == "AudioSourceFactory" && r.level == platform::LogLevel::debug) ++count;
        }
        return count;
    }

    testsupport::TempDir tmp_;
    // Input files get a folder of their own; in tmp_ they would be counted as files that the
    // factory left behind.
    testsupport::TempDir input_;
    std::optional<std::string> previousTmp_;
    AppLogger::Level savedLevel_{};
    bool savedMirror_ = true;
    int console_[2] = {-1, -1};
    int previousConsole_ = -1;
    platform::ScopedLogCapture capture_;
};

TEST_F(AudioSourceFactoryTest, OutputBufferFrames) {
    // The size is the output of a 16384-frame read, rounded up: 16384 × 16000 ÷ 48000 = 5461.3
    // becomes 5462. Rounding down would leave the last frame without room.
    EXPECT_EQ(AudioSourceFactory::outputBufferFrames(48000, 16000), 5462u);
    EXPECT_EQ(AudioSourceFactory::outputBufferFrames(8000, 16000), 32768u);
    EXPECT_EQ(AudioSourceFactory::outputBufferFrames(192000, 8000), 1024u);  // 683 raised to the minimum
    EXPECT_EQ(AudioSourceFactory::outputBufferFrames(16000, 16000), 16384u);
}

TEST_F(AudioSourceFactoryTest, Stereo48kFileStreamsInto16kMonoSamplesOnDisk) {
    const auto path = input_.path() / "meeting.wav";
    // 144123 frames take eight full reads and a partial one of 13051, so the joins between reads
    // and the end of the input are both covered. The number divides by 3 to exactly 48041 output
    // samples.
    const std::size_t frames = 48000 * 3 + 123;  // several 16 384-frame reads
    platform::testaudio::writeAudioFile(
        path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2,
        platform::testaudio::interleave({tone(300, 48000, frames, 0.5f), tone(300, 48000, frames, 0.1f)}));

    const AudioSourceFactory factory;
    const auto result = factory.makeDiskBackedSource(path, 16000);
    const auto& source = result.source;
    EXPECT_GE(result.loadDuration, 0.0);
    EXPECT_NEAR(static_cast<double>(source.sampleCount()), frames / 3.0, 1);

    // A private file of the expected name, exactly four bytes per sample.
    const auto name = source.fileURL().filename().string();
    // The name must contain a UUID in upper-case hexadecimal, grouped 8-4-4-4-12, which keeps the
    // files of separate conversions apart.
    EXPECT_TRUE(platform::Regex::compile("coravox-streaming-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.raw")
                    ->matchesWhole(platform::toUtf16(name)))
        << name;
    EXPECT_EQ(source.fileURL().parent_path(), tmp_.path());
    EXPECT_EQ(std::filesystem::file_size(source.fileURL()), static_cast<std::uintmax_t>(4 * source.sampleCount()));
    struct stat info {};
    ASSERT_EQ(::stat(source.fileURL().c_str(), &info), 0);
    // The mask leaves only the permission bits: the owner may read and write, and nobody else has
    // access.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The same audio as the in-memory conversion, within the resamplers' differences.
    const auto reference = AudioConverter().resampleAudioFile(path);
    // A fatal check, because the loop below indexes the reference by positions taken from the
    // source.
    ASSERT_EQ(static_cast<std::size_t>(source.sampleCount()), reference.size());
    std::vector<float> window(16000);
    source.copySamples(window, 16000, 16000);
    // The channels have amplitudes 0.5 and 0.1 in phase, so averaging them to mono gives (0.5 +
    // 0.1) ÷ 2 = 0.3. The window is the second second of audio, away from the edges where a
    // resampler's filter runs in and out.
    EXPECT_NEAR(platform::testaudio::toneLevel(window, 300, 16000), 0.3, 0.005);
    // A step of 101 samples is about 1.89 periods of the tone, so the compared points fall on
    // varying phases and not always on the same part of the wave.
    for (std::size_t i = 0; i < window.size(); i += 101) ASSERT_NEAR(window[i], reference[16000 + i], 2e-3) << i;
    EXPECT_EQ(debugRecords(capture_), 3u) << "conversion, file size and sample count";
    EXPECT_EQ(console(), "") << "no warning";

    source.cleanup();
    EXPECT_TRUE(tempFiles().empty());
}

TEST_F(AudioSourceFactoryTest, UpsamplingAMonoFile) {
    // Once with its length in the header, once streamed without it.
    const auto path = input_.path() / "phone.flac";
    const auto streamed = input_.path() / "streamed.flac";
    platform::testaudio::writeAudioFile(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000, 1, tone(200, 8000, 20000));
    platform::testaudio::writeStreamedAudioFile(streamed, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000, 1,
                                                tone(200, 8000, 20000));
    // Both files hold 20000 frames at 8 kHz and must give about 40000 samples at 16 kHz. The
    // second shows that the length comes from reading to the end and not from the header.
    for (const auto& file : {path, streamed}) {
        SCOPED_TRACE(file.filename());
        const auto result = AudioSourceFactory().makeDiskBackedSource(file, 16000);
        EXPECT_NEAR(static_cast<double>(result.source.sampleCount()), 40000, 1);
        result.source.cleanup();
    }
}

TEST_F(AudioSourceFactoryTest, FailuresAreProcessingFailedAndLeaveNoFileBehind) {
    try {
        // A source should not be returned here; if it were, FAIL() on the next line would end the
        // test.
        AudioSourceFactory().makeDiskBackedSource(input_.path() / "missing.wav", 16000);
        FAIL();
    } catch (const AudioSourceError& error) {
        EXPECT_TRUE(error.message().starts_with("Streaming audio source creation failed: ")) << error.message();
        // message() holds the bare text, while what() puts the error's kind in front of it.
        EXPECT_EQ(std::string(error.what()), "Processing failed: " + error.message());
        EXPECT_NE(console().find("Streaming audio source creation failed: "), std::string::npos);
    }
    EXPECT_TRUE(tempFiles().empty());

    // A rate no audio has: refused before any buffer is sized by it.
    const auto oneHertz = input_.path() / "1hz.wav";
    // By the sizing rule tested above, a 16384-frame read at 1 Hz would need 16384 × 16000 =
    // 262144000 output frames.
    platform::testaudio::writeAudioFile(oneHertz, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1, std::vector<float>(10));
    try {
        AudioSourceFactory().makeDiskBackedSource(oneHertz, 16000);
        FAIL();
    } catch (const AudioSourceError& error) {
        EXPECT_TRUE(error.message().starts_with("Streaming audio source creation failed: ")) << error.message();
        EXPECT_NE(error.message().find("sample rate of 1 Hz"), std::string::npos) << error.message();
    }
    EXPECT_TRUE(tempFiles().empty());

    {
        // 40 000 frames declared, 20 000 delivered: the second read fails.
        platform::testaudio::TruncatedWavPipe pipe(input_.path() / "cut.wav", 16000, 1, 40000, 20000);
        // The first read gets its full 16384 frames, and the second finds only 3616 of the 23616
        // still promised. The failure thus comes in the middle of a conversion.
        try {
            AudioSourceFactory().makeDiskBackedSource(pipe.path(), 16000);
            FAIL();
        } catch (const AudioSourceError& error) {
            EXPECT_TRUE(error.message().starts_with("Failed while reading audio: ")) << error.message();
            // Kept in a variable because the failure message below prints the same text, and a
            // second call would find the pipe empty.
            const auto text = console();
            EXPECT_NE(text.find("Streaming conversion failed before file mapping: Processing failed: Failed while "
                                "reading audio: "),
                      std::string::npos)
                << text;
        }
    }
    // The conversion was under way when it failed, so this also covers an unfinished sample file.
    EXPECT_TRUE(tempFiles().empty());
}

TEST_F(AudioSourceFactoryTest, AnUnwritableTemporaryFolder) {
    // A folder where nobody, not even root, can create files.
    ::setenv("TMPDIR", "/proc", 1);
    // The input stays in its own writable folder, so it can be created and read as usual, and only
    // the temporary file meets the unwritable one. The path in the expected message also shows
    // that TMPDIR is looked up again after SetUp set it.
    const auto path = input_.path() / "short.wav";
    platform::testaudio::writeAudioFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, tone(200, 16000, 1600));
    try {
        AudioSourceFactory().makeDiskBackedSource(path, 16000);
        FAIL();
    } catch (const AudioSourceError& error) {
        EXPECT_TRUE(error.message().starts_with("Failed to create temporary audio buffer at /proc/coravox-streaming-"))
            << error.message();
    }
}

}  // namespace
}  // namespace coravox
