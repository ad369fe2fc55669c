/*
 * Runs the manager on scripted networks that record what they are given, so that the tests can
 * check both the segments and the data on the way to them: window borders, scaling, bucket padding
 * and array layouts. Expected times follow from the frames, at 160 samples or 10 ms each, and from
 * the silence scores the scripted scorer returns. Further cases cover empty input, refused model
 * outputs, real WAV files and detections from several threads. Each test builds its own networks
 * and manager, so recorded calls do not mix between tests.
 */
#include "engine/streaming/vad/fsmn_vad_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/core/asr_error.h"
#include "engine/streaming/testing/wav_fixtures.h"
#include "engine/streaming/vad/testing/fsmn_scripted_models.h"
#include "platform/audio/audio_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using fsmntest::FsmnPreprocessorOptions;
using fsmntest::FsmnScorerOptions;
using fsmntest::FsmnScriptedPreprocessor;
using fsmntest::FsmnScriptedScorer;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using FsmnSegments = std::vector<FsmnVadSegment>;

// The scores measure silence, so the low value is the one for speech.
constexpr float kFsmnSpeech = 0.05f;
constexpr float kFsmnSilence = 0.95f;

// Silence scores of absolute frames: speech from `first` to before `end`.
fsmntest::FsmnSilenceScript fsmnSpeechFrames(std::int64_t first, std::int64_t end) {
    // With (100, 400) the table has 400 entries, silence in 0 to 99 and speech in 100 to 399;
    // frames past the table are silence again. `first` must not exceed `end`.
    std::vector<float> table(static_cast<std::size_t>(end), kFsmnSilence);
    std::fill(table.begin() + first, table.end(), kFsmnSpeech);
    return fsmntest::silenceByFrame(std::move(table), kFsmnSilence);
}

// The range is half-open. Multiplying by 32768, a power of two, keeps these samples exact, so the
// tests can compare floats for equality.
std::vector<float> fsmnScaled(const std::vector<float>& audio, std::size_t begin, std::size_t end) {
    std::vector<float> scaled;
    for (std::size_t i = begin; i < end; ++i) scaled.push_back(audio[i] * 32768.0f);
    return scaled;
}

FsmnVadModels fsmnModels(const FsmnScriptedPreprocessor& preprocessor, const FsmnScriptedScorer& scorer) {
    return {preprocessor.model(), scorer.model()};
}

TEST(FsmnVadManagerTest, ARecordingLongerThanAWindowIsScoredInTwoWindowsOverlappingTwoFrames) {
    // One sample more than a window. The second window starts 320 samples early and holds 321,
    // which rounds up to 3 frames; rounded down it would give 2, both already scored by the first.
    const std::vector<float> audio = fsmntest::rampAudio(488'321);
    // Frames rounded up, so that the second window gives one frame beyond its 2 overlap frames.
    FsmnScriptedPreprocessor preprocessor({.frameCount = [](std::int64_t n) { return (n + 159) / 160; }});
    FsmnScriptedScorer scorer({.silence = fsmnSpeechFrames(100, 4000)});
    FsmnVadManager manager(fsmnModels(preprocessor, scorer));

    // Speech from frame 100 to the end: 3052 frames of the first window and frame 3052 of the
    // second; the second window's first 2 frames (3050, 3051) are not counted twice.
    EXPECT_EQ(manager.detect(audio), (FsmnSegments{{790, 30530}}));

    const auto waveforms = preprocessor.waveforms();
    ASSERT_EQ(waveforms.size(), 2u);
    EXPECT_EQ(waveforms[0], fsmnScaled(audio, 0, 488'320));
    EXPECT_EQ(waveforms[1], fsmnScaled(audio, 488'000, 488'321));
    const auto calls = scorer.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].bucket, 3072);
    EXPECT_EQ(calls[1].bucket, 512);
    // The ramp makes value 0 the frame's number in the whole recording, so frame 2 of the second
    // window shows as 3052, the first one that is new.
    EXPECT_EQ(calls[0].frame(3051)[0], 3051.0f);
    EXPECT_EQ(calls[1].frame(0)[0], 3050.0f);
    EXPECT_EQ(calls[1].frame(2)[0], 3052.0f);
}

TEST(FsmnVadManagerTest, SamplesAreScaledToTheSixteenBitRangeAndFeatsZeroPaddedToTheBucket) {
    std::vector<float> audio(1000);
    // Levels run from -0.5 to 0.5 in steps of 1/8, all exact in float. The period of 9 does not
    // divide 160, so frame 0 starts at -0.5 and frame 1 at 0.375, and a shifted frame shows.
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<float>(static_cast<int>(i % 9) - 4) / 8.0f;
    FsmnScriptedPreprocessor preprocessor;
    FsmnScriptedScorer scorer({.silence = fsmntest::silenceByLevel(0.05f)});
    FsmnVadManager manager(fsmnModels(preprocessor, scorer));
    manager.detect(audio);

    ASSERT_EQ(preprocessor.waveforms().size(), 1u);
    EXPECT_EQ(preprocessor.waveforms()[0], fsmnScaled(audio, 0, audio.size()));
    EXPECT_EQ(preprocessor.waveforms()[0][1], -3.0f / 8.0f * 32768.0f);
    const auto calls = scorer.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].bucket, 512);
    for (std::int64_t t = 0; t < 6; ++t) {  // 1000 / 160 frames
        const auto frame = calls[0].frame(t);
        EXPECT_EQ(frame[0], audio[static_cast<std::size_t>(t) * 160] * 32768.0f) << t;
        EXPECT_EQ(frame[2], static_cast<float>(t));
        EXPECT_EQ(frame[3], 0.25f);
        EXPECT_EQ(frame[399], 1.0f);
    }
    // Six frames fill 2400 values; the rest of the bucket must be zero.
    EXPECT_TRUE(std::all_of(calls[0].feats.begin() + 6 * 400, calls[0].feats.end(), [](float v) { return v == 0.0f; }));
}

TEST(FsmnVadManagerTest, EveryFeatureLayoutReachesTheScorerAlike) {
    struct Case {
        MultiArrayDataType type;
        std::int64_t padding;
    };
    // The unpadded cases take the two block routes of the feature copy, the padded ones go value
    // by value.
    const std::vector<Case> cases{
        {MultiArrayDataType::float32, 0},
        {MultiArrayDataType::float32, 3},
        {MultiArrayDataType::float16, 0},
        {MultiArrayDataType::float16, 3},
    };
    // 1000 frames: every value of the ramp's features is exact in float16.
    const std::vector<float> audio = fsmntest::rampAudio(160'000);
    std::vector<float> reference;
    for (const Case& c : cases) {
        FsmnScriptedPreprocessor preprocessor({.dataType = c.type, .padding = c.padding});
        FsmnScriptedScorer scorer({.silence = fsmnSpeechFrames(100, 400)});
        FsmnVadManager manager(fsmnModels(preprocessor, scorer));
        const std::string name = std::string(platform::ml::dataTypeName(c.type)) + " + " + std::to_string(c.padding);
        // The 15th speech frame is 114, and 35 back is 79, hence 790 ms. The 5th silent frame,
        // 404, opens the pause; its 80th frame is 483, and 70 back is 413, hence 4130 ms.
        EXPECT_EQ(manager.detect(audio), (FsmnSegments{{790, 4130}})) << name;
        const auto calls = scorer.calls();
        ASSERT_EQ(calls.size(), 1u) << name;
        EXPECT_EQ(calls[0].bucket, 1024) << name;
        // The first case sets the reference and checks its last real frame, 999, and the first
        // padding frame, 1000. The others need only match it value for value.
        if (reference.empty()) {
            reference = calls[0].feats;
            EXPECT_EQ(calls[0].frame(999)[0], 999.0f);
            EXPECT_EQ(calls[0].frame(999)[1], 999.0f / 32768.0f);
            EXPECT_EQ(calls[0].frame(999)[399], 1.0f);
            EXPECT_EQ(calls[0].frame(1000)[399], 0.0f);
        }
        EXPECT_EQ(calls[0].feats, reference) << name;
    }
}

TEST(FsmnVadManagerTest, TheSilenceScoreIsClassZeroOfEachFrameWhateverTheLayout) {
    struct Case {
        MultiArrayDataType type;
        std::int64_t classes;
        std::int64_t padding;
    };
    // Other classes and padding hold speech-like values: a reader off by a class finds speech.
    const std::vector<Case> cases{
        {MultiArrayDataType::float32, 2, 0}, {MultiArrayDataType::float32, 3, 2}, {MultiArrayDataType::float16, 2, 0},
        {MultiArrayDataType::float16, 4, 1}, {MultiArrayDataType::float64, 2, 3},
    };
    // 600 frames, enough for the pause after frame 399 to reach frame 483 and close the segment.
    const std::vector<float> audio = fsmntest::rampAudio(96'000);
    // Only float32 is read through the stride; float16 and float64 take the indexed read, so both
    // routes meet padding.
    for (const Case& c : cases) {
        FsmnScriptedPreprocessor preprocessor;
        FsmnScriptedScorer scorer(
            {.silence = fsmnSpeechFrames(100, 400), .classes = c.classes, .dataType = c.type, .padding = c.padding});
        FsmnVadManager manager(fsmnModels(preprocessor, scorer));
        EXPECT_EQ(manager.detect(audio), (FsmnSegments{{790, 4130}}))
            << platform::ml::dataTypeName(c.type) << " C " << c.classes << " + " << c.padding;
    }
}

TEST(FsmnVadManagerTest, NoSamplesOrNoFeatureFramesGiveNoSegments) {
    struct Case {
        std::string name;
        std::vector<float> audio;
        std::function<std::int64_t(std::int64_t)> frameCount;
        std::size_t preprocessorCalls;
    };
    // Empty audio makes no window, so even the preprocessor stays idle; the other two run it once
    // and stop at zero frames.
    const std::vector<Case> cases{
        {"empty audio", {}, {}, 0},
        {"shorter than a frame", std::vector<float>(159, 0.5f), {}, 1},
        {"no frames", std::vector<float>(16'000, 0.5f), [](std::int64_t) { return std::int64_t{0}; }, 1},
    };
    for (const Case& c : cases) {
        FsmnScriptedPreprocessor preprocessor({.frameCount = c.frameCount});
        FsmnScriptedScorer scorer({.silence = [](std::span<const float>) { return kFsmnSpeech; }});
        FsmnVadManager manager(fsmnModels(preprocessor, scorer));
        EXPECT_EQ(manager.detect(c.audio), FsmnSegments{}) << c.name;
        EXPECT_EQ(preprocessor.waveforms().size(), c.preprocessorCalls) << c.name;
        EXPECT_TRUE(scorer.calls().empty()) << c.name;
    }
}

TEST(FsmnVadManagerTest, MissingOrMalformedOutputsAreProcessingFailures) {
    const auto speech = [](std::span<const float>) { return kFsmnSpeech; };
    // The shape is captured by value because the returned function runs after this argument is
    // gone.
    const auto scoresOf = [](MultiArray::Shape shape) {
        return [shape](const fsmntest::FsmnScorerCall&) { return MultiArray(shape, MultiArrayDataType::float32); };
    };
    struct Case {
        FsmnPreprocessorOptions preprocessor;
        FsmnScorerOptions scorer;
        std::string message;
        std::size_t scorerCalls;
    };
    // scorerCalls tells on which side of the scorer the refusal comes: features are checked before
    // it runs, scores after. 3073 is one frame above the largest bucket, and [1, 5, 2] is one
    // short of the 6 frames fed.
    const std::vector<Case> cases{
        {{.declaresFeatures = false}, {.silence = speech}, "FSMN-VAD preprocessor produced no `features`", 0},
        {{}, {.silence = speech, .declaresScores = false}, "FSMN-VAD scorer produced no `scores`", 1},
        {{.featuresOverride = [](const std::vector<float>&) { return MultiArray({400}, MultiArrayDataType::float32); }},
         {.silence = speech},
         "FSMN-VAD preprocessor produced `features` of shape [400], expected [1, T, 400]",
         0},
        {{.frameCount = [](std::int64_t) { return std::int64_t{3073}; }},
         {.silence = speech},
         "FSMN-VAD preprocessor produced `features` of shape [1, 3073, 400], more than 3072 frames in one window",
         0},
        {{.featuresOverride =
              [](const std::vector<float>&) { return MultiArray({1, 6, 200}, MultiArrayDataType::float32); }},
         {.silence = speech},
         "FSMN-VAD preprocessor produced `features` of shape [1, 6, 200], fewer than 400 values a frame",
         0},
        {{},
         {.silence = speech, .scoresOverride = scoresOf({1, 512})},
         "FSMN-VAD scorer produced `scores` of shape [1, 512] for 6 feature frames, expected [1, frames, classes]",
         1},
        {{},
         {.silence = speech, .scoresOverride = scoresOf({1, 5, 2})},
         "FSMN-VAD scorer produced `scores` of shape [1, 5, 2] for 6 feature frames, expected [1, frames, classes]",
         1},
        {{},
         {.silence = speech, .scoresOverride = scoresOf({1, 512, 0})},
         "FSMN-VAD scorer produced `scores` of shape [1, 512, 0] for 6 feature frames, expected [1, frames, classes]",
         1},
    };
    const std::vector<float> audio(1000, 0.25f);
    for (const Case& c : cases) {
        FsmnScriptedPreprocessor preprocessor(c.preprocessor);
        FsmnScriptedScorer scorer(c.scorer);
        FsmnVadManager manager(fsmnModels(preprocessor, scorer));
        const ASRError error = testsupport::thrownBy<ASRError>([&] { manager.detect(audio); });
        EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed) << c.message;
        EXPECT_EQ(error.errorDescription(), "ASR processing failed: " + c.message);
        EXPECT_EQ(scorer.calls().size(), c.scorerCalls) << c.message;
    }
}

// Records what the file path hands to the detection over samples.
class FsmnRecordingManager : public FsmnVadManager {
public:
    using FsmnVadManager::FsmnVadManager;
    using FsmnVadManager::detect;
    // Reached from the path overload too, as that calls detect virtually. The using-declaration
    // above keeps the path overload visible, which this override would otherwise hide.
    std::vector<FsmnVadSegment> detect(std::span<const float> audio) override {
        sampleCounts.push_back(audio.size());
        return FsmnVadManager::detect(audio);
    }
    // One entry for each call, written before the base class locks, so a manager of this type
    // belongs to one thread.
    std::vector<std::size_t> sampleCounts;
};

TEST(FsmnVadManagerTest, AFileIsReadAt16kHzAndItsToneBurstsBecomeSegments) {
    const testsupport::TempDir temp;
    // Bursts at frames 100–299 and 500–599 of 700.
    const auto file = streamingtest::joinedWav(temp.path(), "bursts.wav",
                                               {{16'000, 0}, {32'000, 440}, {32'000, 0}, {16'000, 660}, {16'000, 0}});
    // Confirms the fixture first: the five pieces add up to 112,000 samples, or 700 frames.
    ASSERT_EQ(streamingtest::wavSampleCount(file), 112'000);
    FsmnScriptedPreprocessor preprocessor;
    FsmnScriptedScorer scorer({.silence = fsmntest::silenceByLevel(0.05f)});
    FsmnRecordingManager manager(fsmnModels(preprocessor, scorer));

    // Each starts 35 frames before its 15th loud frame and ends 70 frames before the 80th frame
    // of the pause that the 5th quiet frame begins.
    EXPECT_EQ(manager.detect(file), (FsmnSegments{{790, 3130}, {4790, 6130}}));
    EXPECT_EQ(manager.sampleCounts, std::vector<std::size_t>{112'000});
    ASSERT_EQ(preprocessor.waveforms().size(), 1u);
    EXPECT_EQ(preprocessor.waveforms()[0].size(), 112'000u);

    // The file fails to open before any samples exist, so the recorded count stays at 1.
    EXPECT_THROW(manager.detect(temp.path() / "missing.wav"), platform::AudioFileError);
    EXPECT_EQ(manager.sampleCounts.size(), 1u);
}

TEST(FsmnVadManagerTest, DetectionsRunOneAtATime) {
    std::atomic<int> inFlight{0};
    std::atomic<int> most{0};
    FsmnScriptedPreprocessor preprocessor({.featuresOverride = [&](const std::vector<float>&) {
        const int now = ++inFlight;
        // Raises `most` to `now` without losing a higher value from another thread: a failed
        // exchange reloads `seen`, and the loop ends once `seen` has reached `now`.
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        // Yielding gives the other threads time to enter, so overlapping detections would push
        // `most` above 1.
        for (int i = 0; i < 200; ++i) std::this_thread::yield();
        --inFlight;
        // 20 frames of speech: 35 frames before the 15th would lie ahead of the recording, so the
        // segment starts at 0, and it ends with frame 20, at 200 ms.
        return MultiArray({1, 20, 400}, MultiArrayDataType::float32);
    }});
    FsmnScriptedScorer scorer({.silence = [](std::span<const float>) { return kFsmnSpeech; }});
    FsmnVadManager manager(fsmnModels(preprocessor, scorer));
    std::vector<std::thread> threads;
    std::atomic<int> right{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                // The comparison binds tighter than the addition, so each right answer adds 1, and
                // 4 threads of 25 runs reach 100.
                right += manager.detect(std::vector<float>(1000, 0.1f)) == FsmnSegments{{0, 200}};
            }
        });
    }
    // The threads use the manager and counters by reference, so they must end before the totals
    // are read.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(right.load(), 100);
    EXPECT_EQ(most.load(), 1);
    // Each recording fits one window, so there is one preprocessor call per detection.
    EXPECT_EQ(preprocessor.waveforms().size(), 100u);
}

}  // namespace
}  // namespace coravox
