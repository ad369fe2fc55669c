/*
 * Runs the capture manager against a live PulseAudio session, with a real clock and capture queue.
 * Test signals go through a WAV file, are resampled to the pipe source's rate and are fed into
 * that source while the manager records; the resulting chunks are judged by size, timestamps,
 * loudness and pitch. A further test loads a source of its own and removes it during the
 * recording. Because the timing is real, loudness and pitch are held to bounds instead of exact
 * values, and reading is limited by deadlines.
 */
#include "app/controller/audio_capture_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <sndfile.h>

#include "core/wire/tavrin_error.h"
#include "platform/audio/audio_file.h"
#include "platform/audio/testing/test_audio.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/main_queue.h"
#include "platform/desktop/pulse/pulse_audio_device_enumerator.h"
#include "platform/desktop/pulse/pulse_capture_backend.h"
#include "platform/desktop/pulse/pulse_microphone_access.h"
#include "platform/desktop/pulse/testing/pulse_test_session.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

namespace pulsetest = platform::pulsetest;
using namespace std::chrono_literals;

// The low byte comes first in each pair, and a trailing odd byte is dropped.
std::vector<std::int16_t> samplesOf(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return samples;
}

// Sign changes per second of the chunk's samples read as s16le mono at `rate`: twice the
// frequency of a pure tone.
double signChangesPerSecond(const AudioChunk& chunk, int rate) {
    auto samples = samplesOf(chunk.data);
    int changes = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        // Zero counts with the positive samples, so a change is a step between negative and
        // non-negative. In a chunk of 640 samples at 16000 Hz, one change is worth 25 a second.
        changes += (samples[i - 1] < 0) != (samples[i] < 0);
    }
    return changes * double(rate) / double(samples.size());
}

// The first channel of an audio file, at `rate`.
std::vector<float> readWav(const std::filesystem::path& wav, int rate) {
    auto file = platform::AudioFile::openForReading(wav);
    double fileRate = file.processingFormat().sampleRate();
    auto buffer = platform::PcmBuffer::make(file.processingFormat(), 4096);
    std::vector<float> samples;
    while (true) {
        file.read(*buffer, 4096);
        // A read that yields no frames marks the end of the file.
        if (buffer->frameLength() == 0) {
            break;
        }
        const float* channel = buffer->floatChannelData(0);
        samples.insert(samples.end(), channel, channel + buffer->frameLength());
    }
    return pulsetest::resampled(samples, fileRate, rate);
}

// 0.4 s of silence, 0.6 s of a 440 Hz tone at half of full scale, 0.4 s of silence, as a WAV.
std::vector<float> toneBetweenSilences(int rate) {
    testsupport::TempDir folder;
    auto wav = folder.path() / "tone.wav";
    constexpr int fileRate = 44100;
    std::vector<float> signal(fileRate * 4 / 10, 0.0f);
    auto tone = platform::testaudio::tone(440, fileRate, fileRate * 6 / 10, 0.5f);
    signal.insert(signal.end(), tone.begin(), tone.end());
    // The resize appends zeros, which are the closing silence.
    signal.resize(signal.size() + fileRate * 4 / 10, 0.0f);
    platform::testaudio::writeAudioFile(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, fileRate, 1, signal);
    // The result is computed before the temporary folder goes out of scope, so the file is still
    // there to read.
    return readWav(wav, rate);
}

// Czech speech from the speech synthesiser.
std::vector<float> czechSpeech(int rate) {
    testsupport::TempDir folder;
    auto wav = folder.path() / "speech.wav";
    std::string command = "espeak-ng -v cs --stdout \"Dobrý den, tohle je zkouška diktování do Velmaru.\" > " +
                          wav.string();
    // A missing synthesiser gives a non-zero status from the shell and ends the test with an
    // exception, not a skip.
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("espeak-ng failed");
    }
    return readWav(wav, rate);
}

class AudioCaptureManagerDesktopTest : public ::testing::Test {
protected:
    // A missing session is a failure, not a skip. The rate is parsed with atoi, which gives 0 for
    // text that is not a number, so the assertion catches that as well.
    void SetUp() override {
        if (auto missing = pulsetest::missingSession()) {
            FAIL() << *missing;
        }
        pipeRate = std::atoi(pulsetest::sessionVariable("VELMAR_PIPE_SOURCE_RATE").c_str());
        ASSERT_GT(pipeRate, 0);
    }

    // Reads chunks until the stream ends, fails or `duration` passed.
    std::vector<AudioChunk> record(const AudioChunkStream& stream, std::chrono::milliseconds duration) {
        std::vector<AudioChunk> chunks;
        // Fixed once before the loop, so all chunks share one time limit instead of getting a new
        // one each.
        auto deadline = std::chrono::steady_clock::now() + duration;
        while (true) {
            // A failed stream throws from here, and the exception is left to reach the calling
            // test.
            auto next = stream->nextUntil({}, deadline);
            if (next.status != platform::NextStatus::element) {
                return chunks;
            }
            chunks.push_back(std::move(*next.element));
        }
    }

    void expectWellFormed(const std::vector<AudioChunk>& chunks, int rate) {
        // The sink's own measure of 40 ms: 1280 bytes at 16000 Hz, 1920 at 24000 Hz.
        const std::size_t target = static_cast<std::size_t>(rate) * 2 / 25;
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_GE(chunks[i].data.size(), target) << i;
            EXPECT_EQ(chunks[i].data.size() % 2, 0u) << i;
            EXPECT_GE(chunks[i].level, 0.0f);
            EXPECT_LE(chunks[i].level, 1.0f);
            if (i > 0) {
                // Strictly later, since each chunk is stamped when its own first buffer arrives.
                EXPECT_GT(chunks[i].capturedAt, chunks[i - 1].capturedAt) << i;
            }
        }
    }

    int pipeRate = 0;
    std::shared_ptr<platform::PulseConnection> connection = std::make_shared<platform::PulseConnection>("velmar-test");
    platform::ManualMainQueue queue;
    platform::PulseMicrophoneAccess access{connection};
    platform::SystemClock clock;
    // Declared last and so destroyed first, while the clock and the access it refers to still
    // exist.
    AudioCaptureManager manager{std::make_shared<platform::PulseCaptureBackend>(connection), access,
                                AudioInputDevices(std::make_shared<platform::PulseAudioDeviceEnumerator>(connection, queue)),
                                clock};
};

TEST_F(AudioCaptureManagerDesktopTest, RecordsAToneBetweenSilencesAtTheProvidersRates) {
    for (int rate : {16000, 24000}) {
        SCOPED_TRACE(rate);
        auto signal = toneBetweenSilences(pipeRate);
        double startedAt = clock.uptime();
        auto stream = manager.start(rate, "");
        EXPECT_FALSE(manager.activeDeviceName().empty());
        std::vector<AudioChunk> chunks;
        {
            // The feeder is made after start has returned, and 1600 ms of reading leave 200 ms
            // beyond the 1.4 s signal.
            pulsetest::PipeSourceFeeder feeder(pulsetest::toInt16(signal), pipeRate);
            chunks = record(stream, 1600ms);
        }
        manager.stop();
        ASSERT_GT(chunks.size(), 10u);
        expectWellFormed(chunks, rate);
        EXPECT_GE(chunks.front().capturedAt, startedAt);

        // The middle of the loud run lies wholly inside the tone.
        std::vector<const AudioChunk*> loud;
        for (const auto& chunk : chunks) {
            // A sine at half of full scale has an RMS of about 0.354, or -9 dB, which lies above
            // the -14 dB where the level reaches 1.
            if (chunk.level > 0.9f) {
                loud.push_back(&chunk);
            }
        }
        ASSERT_GT(loud.size(), 5u) << "the tone is missing";
        // A 440 Hz tone changes sign 880 times a second. The margin of 40 allows for one change
        // more or less at the edge of a 40 ms chunk. A tone sampled at 24000 Hz but counted as
        // 16000 Hz would come out near 587.
        EXPECT_NEAR(signChangesPerSecond(*loud[loud.size() / 2], rate), 880, 40) << "not s16le mono at the asked rate";
        auto quietest = std::min_element(chunks.begin(), chunks.end(),
                                         [](const auto& a, const auto& b) { return a.level < b.level; });
        EXPECT_LT(quietest->level, 0.05f);
    }
}

TEST_F(AudioCaptureManagerDesktopTest, RecordsCzechSpeech) {
    auto speech = czechSpeech(pipeRate);
    ASSERT_GT(speech.size(), static_cast<std::size_t>(pipeRate));
    double spoken = double(speech.size()) / pipeRate;
    for (int rate : {16000, 24000}) {
        SCOPED_TRACE(rate);
        auto stream = manager.start(rate, pulsetest::sessionVariable("VELMAR_PIPE_SOURCE_NAME"));
        std::vector<AudioChunk> chunks;
        {
            pulsetest::PipeSourceFeeder feeder(pulsetest::toInt16(speech), pipeRate);
            // Reads for the length of the speech and 300 ms more.
            chunks = record(stream, std::chrono::milliseconds(static_cast<int>(spoken * 1000)) + 300ms);
        }
        manager.stop();
        expectWellFormed(chunks, rate);
        std::size_t bytes = 0;
        std::size_t voiced = 0;
        for (const auto& chunk : chunks) {
            bytes += chunk.data.size();
            voiced += chunk.level > 0.5f;
        }
        // Bytes divided by twice the rate are the seconds captured; over four fifths of the speech
        // must have arrived.
        EXPECT_GT(double(bytes) / (rate * 2), spoken * 0.8);
        // Pauses and soft sounds fall below the threshold, so a quarter of the chunks is enough.
        EXPECT_GT(voiced, chunks.size() / 4) << "the speech is hardly audible";
    }
}

TEST_F(AudioCaptureManagerDesktopTest, UnpluggingTheChosenSourceFailsTheStream) {
    pulsetest::LoadedModule sine("module-sine-source source_name=velmar_sine_source rate=16000 frequency=440");
    auto stream = manager.start(16000, "velmar_sine_source");
    auto before = record(stream, 300ms);
    ASSERT_FALSE(before.empty()) << "the sine source delivered nothing";
    EXPECT_GT(before.back().level, 0.5f);

    sine.unload();
    auto deadline = std::chrono::steady_clock::now() + 5s;
    try {
        // Chunks queued before the unload are read off first, as the error comes after them. If no
        // error arrives by the deadline, the loop ends quietly and the next statement reports it.
        while (stream->nextUntil({}, deadline).status == platform::NextStatus::element) {
        }
        FAIL() << "the stream did not fail";
    } catch (const TavrinError& error) {
        EXPECT_EQ(error.text(), CaptureSink::disconnectedMessage);
    }
    manager.stop();

    // With the source gone, its name leads to no device, so a new start is refused at once.
    EXPECT_THROW(manager.start(16000, "velmar_sine_source"), TavrinError);
}

}  // namespace
}  // namespace velmar
