/*
 * Runs the transcription entries against scripted models and checks which route an input takes,
 * what the preprocessor is told and what becomes of the caller's decoder state. A test builds a
 * scripted set, wraps it in a manager, transcribes samples, a buffer or a file, then reads the
 * set's pass count and recorded inputs. The lengths sit on the edges of the routing rules: the
 * shortest accepted input, one full window and the streaming threshold. The set must outlive the
 * checks, because the evidence is read from it after the call.
 */
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "engine/asr/manager/asr_manager.h"
#include "engine/asr/decoding/tdt_decoder_state.h"
#include "engine/asr/manager/testing/scripted_asr_manager.h"
#include "engine/foundation/core/asr_error.h"
#include "platform/audio/audio_file.h"
#include "platform/audio/pcm_buffer.h"
#include "platform/audio/testing/test_audio.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

using asrtest::emit;
using asrtest::ScriptedAsrSet;
using Ids = std::vector<std::int64_t>;

// The U+2581 mark opens a word; it does not show in the result text, so token 10 alone reads
// "the".
const TokenVocabulary kVocabulary{{10, "\u2581the"}, {11, "\u2581cat"}};

// The environment handed over has no entries, so variables set on the test machine, such as the
// emission delay, do not reach the manager.
std::shared_ptr<AsrManager> managerFor(const ScriptedAsrSet& set, ASRConfig config = ASRConfig::defaultConfig()) {
    return AsrManager::create(std::move(config), set.models, fixedEnvironment({}));
}

// Turns a thrown ASRError into its kind. Other exception types pass through to the test framework.
ASRError::Kind failureKind(const std::function<void()>& call) {
    try {
        call();
    } catch (const ASRError& error) {
        return error.kind();
    }
    // The return value below is only a filler; this recorded failure fails the test even if the
    // caller expected processingFailed.
    ADD_FAILURE() << "no ASRError";
    return ASRError::Kind::processingFailed;
}

// The temporary folder of the disk-backed sources, private to one test.
class ScopedTemporaryFolder {
public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may not survive the change.
    ScopedTemporaryFolder() : previous_(std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt) {
        ::setenv("TMPDIR", folder_.path().c_str(), 1);
    }
    // Runs before folder_ is destroyed, so TMPDIR stops naming the folder before it is removed. A
    // variable that was unset before is unset again, not left empty.
    ~ScopedTemporaryFolder() {
        if (previous_) ::setenv("TMPDIR", previous_->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }
    std::size_t streamingFiles() const {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
            if (entry.path().filename().string().starts_with("coravox-streaming-")) ++count;
        }
        return count;
    }

private:
    testsupport::TempDir folder_;
    std::optional<std::string> previous_;
};

TEST(TranscribeTest, UpToOneWindowOfSamplesDecodesOnceWithTheCallersState) {
    // 6401 samples are padded to six frames of 1280, which is 7680. 240000 is 187.5 frames, but
    // rounding up would overrun the window, so the count stays.
    const struct {
        std::size_t count;
        double audioLength;
    } cases[] = {{6401, 7680}, {240000, 240000}};
    for (const auto& c : cases) {
        ScriptedAsrSet set(AsrModelVersion::v3, {{1, {{0, emit(10)}}}}, kVocabulary);
        const auto manager = managerFor(set);
        TdtDecoderState state(2);
        const auto result = manager->transcribe(std::vector<float>(c.count, 0.0f), state);
        EXPECT_EQ(set.passes(), 1u);
        EXPECT_EQ(set.preprocessorInputs->inputs().at(0).scalars.at("audio_length"), c.audioLength);
        EXPECT_EQ(result.text, "the");
        // Duration follows the unpadded count, unlike audio_length above.
        EXPECT_DOUBLE_EQ(result.duration, static_cast<double>(c.count) / 16000.0);
        // The decoded token in the caller's own state shows that no copy was used.
        EXPECT_EQ(state.lastToken, 10);
    }
}

TEST(TranscribeTest, RefusalsComeBeforeAnyModelRuns) {
    ScriptedAsrSet set(AsrModelVersion::v3, {});
    const auto manager = managerFor(set);
    TdtDecoderState state(2);
    // One sample short of 0.3 s at 16 kHz, which is 4800.
    EXPECT_EQ(failureKind([&] { manager->transcribe(std::vector<float>(4799, 0.1f), state); }),
              ASRError::Kind::invalidAudioData);
    EXPECT_EQ(set.passes(), 0u);

    const auto empty = AsrManager::create(ASRConfig::defaultConfig(), fixedEnvironment({}));
    EXPECT_EQ(failureKind([&] { empty->transcribe(std::vector<float>(16000, 0.1f), state); }),
              ASRError::Kind::notInitialized);
    // The path does not exist, yet the error is notInitialized, which proves that the models are
    // checked before the file is opened.
    EXPECT_EQ(failureKind([&] { empty->transcribeDiskBacked("/nonexistent.wav", state); }),
              ASRError::Kind::notInitialized);
}

TEST(TranscribeTest, ShortFilesAreReadWholeAndConverted) {
    testsupport::TempDir folder;
    const auto path = folder.path() / "one-second.wav";
    platform::testaudio::writeAudioFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1,
                                        platform::testaudio::tone(440, 48000, 48000));
    // With streaming on, the length is estimated first: 48000 frames at 48 kHz come to 16000,
    // below 480000. With it off, the estimate is skipped. Both must end in the same in-memory
    // decode.
    for (const bool streaming : {true, false}) {
        ScriptedAsrSet set(AsrModelVersion::v3, {{1, {{0, emit(11)}}}}, kVocabulary);
        const auto manager =
            managerFor(set, ASRConfig(16000, TdtConfig::defaultConfig(), 1024, 4, streaming, 480000));
        TdtDecoderState state(2);
        const auto result = manager->transcribe(path, state);
        EXPECT_EQ(result.text, "cat");
        EXPECT_EQ(set.preprocessorInputs->inputs().at(0).scalars.at("audio_length"), 16640);  // 16000 frame-padded
    }
}

TEST(TranscribeTest, BuffersAreConvertedTo16kMonoFirst) {
    const auto samples = platform::testaudio::tone(440, 48000, 48000);
    auto buffer = *platform::PcmBuffer::make(
        *platform::AudioFormat::make(platform::AudioCommonFormat::pcmFormatFloat32, 48000, 1, false), 48000);
    std::copy(samples.begin(), samples.end(), buffer.floatChannelData(0));
    buffer.setFrameLength(48000);
    ScriptedAsrSet set(AsrModelVersion::v3, {{1, {{0, emit(11)}}}}, kVocabulary);
    const auto manager = managerFor(set);
    TdtDecoderState state(2);
    const auto result = manager->transcribe(buffer, state);
    EXPECT_EQ(result.text, "cat");
    EXPECT_DOUBLE_EQ(result.duration, 1.0);
    EXPECT_EQ(set.preprocessorInputs->inputs().at(0).scalars.at("audio_length"), 16640);
}

TEST(TranscribeTest, AFileWithoutASampleRateFailsWithTheReadersError) {
    testsupport::TempDir folder;
    const auto path = folder.path() / "no-rate.wav";
    auto bytes = platform::testaudio::wavHeader(0, 1, 4000);
    bytes.resize(bytes.size() + 8000, 0);
    platform::testaudio::writeBytes(path, bytes);
    ScriptedAsrSet set(AsrModelVersion::v3, {});
    const auto manager = managerFor(set);
    TdtDecoderState state(2);
    // Expects the audio file error and not an ASRError, so failureKind cannot be used here.
    EXPECT_THROW(manager->transcribe(path, state), platform::AudioFileError);
    EXPECT_EQ(set.passes(), 0u);
}

TEST(TranscribeTest, LongSamplesGoToTheChunkProcessorWithAProgressSessionAndLeaveTheStateAlone) {
    ScriptedAsrSet set(AsrModelVersion::v3, {{1, {{0, emit(10)}}}}, kVocabulary);
    const auto manager = managerFor(set);
    const auto progress = manager->transcriptionProgressStream();
    TdtDecoderState state(2);
    // A value the script does not emit, so a write to the state would show.
    state.lastToken = 77;
    const auto hidden = state.hiddenState;
    // One sample more than a window holds.
    manager->transcribe(platform::testaudio::tone(300, 16000, 240001), state);
    EXPECT_GE(set.passes(), 2u);  // chunks, not one window
    EXPECT_EQ(state.lastToken, 77);
    // Compares identity and not contents: swapping in a new array with equal values would fail.
    EXPECT_TRUE(state.hiddenState.isSameArray(hidden));
    std::optional<double> last;
    while (const auto fraction = progress->next()) last = fraction;
    EXPECT_EQ(last, 1.0);  // finished, and the stream has ended
}

TEST(TranscribeTest, DiskBackedFilesLeaveNoTemporaryFileBehind) {
    // Under 0.3 s the file is refused before any model runs; over the streaming threshold a file
    // goes the disk-backed way in chunks, without the caller's state.
    const struct {
        std::size_t frames;
        bool refused;
    } cases[] = {{4799, true}, {480001, false}};
    for (const auto& c : cases) {
        // Must exist before the transcription, so that the temporary file is created in the folder
        // that is counted.
        ScopedTemporaryFolder temporary;
        testsupport::TempDir folder;
        const auto path = folder.path() / "speech.wav";
        platform::testaudio::writeAudioFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1,
                                            platform::testaudio::tone(300, 16000, c.frames));
        ScriptedAsrSet set(AsrModelVersion::v3, {});
        const auto manager = managerFor(set);
        TdtDecoderState state(2);
        state.lastToken = 77;
        if (c.refused) {
            EXPECT_EQ(failureKind([&] { manager->transcribeDiskBacked(path, state); }),
                      ASRError::Kind::invalidAudioData);
            EXPECT_EQ(set.passes(), 0u);
        } else {
            manager->transcribe(path, state);
            // Two windows hold 480000 samples, so the one extra sample needs a third pass.
            EXPECT_GE(set.passes(), 3u);
        }
        EXPECT_EQ(state.lastToken, 77);
        // Counted while the manager is still alive, so the removal is due to the call and not to a
        // destructor.
        EXPECT_EQ(temporary.streamingFiles(), 0u) << c.frames;
    }
}

}  // namespace
}  // namespace coravox
