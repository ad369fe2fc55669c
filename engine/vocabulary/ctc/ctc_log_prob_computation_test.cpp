/*
 * Drives the keyword spotter's audio path with synthetic mel and encoder models, so that no real
 * model is needed and the frames coming out are known in advance. A Rig joins the two models to a
 * spotter; a test scripts the encoder's frames, runs audio through, then checks both the result
 * and the calls that the models recorded. Much of the arithmetic rests on an encoder table of 188
 * frames for the fixed 240000-sample input, about 1276.6 samples a frame. The tests go from chunk
 * boundaries through single chunks, inputs, outputs and failures to merged chunks, keyword
 * detection and debug logging.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/foundation/core/asr_error.h"
#include "engine/vocabulary/ctc/ctc_keyword_spotter.h"
#include "engine/vocabulary/testing/synthetic_ctc_models.h"
#include "platform/log/capture_log_sink.h"
#include "platform/ml/float16.h"
#include "platform/ml/ml_error.h"

namespace coravox::logprobtest {
namespace {

using platform::ml::MultiArrayDataType;
using vocabtest::SyntheticCtcEncoder;
using vocabtest::SyntheticCtcEncoderOptions;
using vocabtest::SyntheticCtcMel;
using vocabtest::SyntheticCtcMelOptions;
using Range = CtcKeywordSpotter::SampleRange;

// Has to match the column in which frameTable puts the blank.
constexpr std::int64_t kAudioBlank = 2;

// T frames of [log p, log (1 − p), log-blank] with probabilities summing to 1, so that the
// log-softmax leaves them as they are (up to rounding).
LogProbFrames frameTable(std::size_t frames, float tokenProbability, float blankProbability = 0.0f) {
    // The second column takes whatever probability is left, so 0.5 and 0.25 give a row of 0.5,
    // 0.25, 0.25. With the default blank probability of 0 the third entry is log 0 = -infinity,
    // which the merging test relies on.
    const float rest = 1.0f - tokenProbability - blankProbability;
    std::vector<float> row{std::log(tokenProbability), std::log(rest), std::log(blankProbability)};
    return LogProbFrames(frames, row);
}

// Each sample's value is its own index, so a recorded model input shows which part of the audio it
// was cut from. Floats hold integers exactly up to 2^24, far above the lengths used here.
std::vector<float> rampAudio(std::size_t count) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<float>(i);
    return samples;
}

// The models are declared before the spotter because members are initialized in declaration order
// and the spotter is built from both of them.
struct Rig {
    explicit Rig(SyntheticCtcEncoder::Script script, SyntheticCtcEncoderOptions encoderOptions = {},
                 SyntheticCtcMelOptions melOptions = {}, bool debugMode = false)
        : mel(melOptions), encoder(std::move(script), encoderOptions),
          spotter(vocabtest::makeCtcModels(mel, encoder), kAudioBlank, debugMode) {}

    SyntheticCtcMel mel;
    SyntheticCtcEncoder encoder;
    CtcKeywordSpotter spotter;
};

// Returns the message of the ASRError that run throws, or a text that matches no expected message
// when nothing is thrown. Another exception type is not caught and fails the test by itself.
std::string failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const ASRError& error) {
        EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed);
        return error.message();
    }
    return "no failure";
}

// The cases sit on both sides of each boundary: 240000 fills one chunk exactly, and 448000 =
// 208000 + 240000 fills two. One sample more in either case opens another chunk that starts 32000
// samples before the previous end.
TEST(CtcLogProbComputationTest, ChunksOverlapByTwoSecondsAndTheLastIsCutAtTheEnd) {
    struct Case {
        std::int64_t total;
        std::vector<Range> ranges;
    };
    const std::vector<Case> cases{
        {1, {{0, 1}}},
        {240000, {{0, 240000}}},
        {240001, {{0, 240000}, {208000, 240001}}},
        {448000, {{0, 240000}, {208000, 448000}}},
        {448001, {{0, 240000}, {208000, 448000}, {416000, 448001}}},
        {500000, {{0, 240000}, {208000, 448000}, {416000, 500000}}},
    };
    // Streaming the total names the failing case.
    for (const Case& c : cases) EXPECT_EQ(CtcKeywordSpotter::chunkRanges(c.total), c.ranges) << c.total;
}

// The prediction counts show that empty audio returns before either model is called, and not
// merely that the result is empty.
TEST(CtcLogProbComputationTest, NoSamplesRunNoModel) {
    Rig rig(SyntheticCtcEncoder::always(frameTable(188, 0.5f, 0.25f)));
    const auto result = rig.spotter.spotKeywordsWithLogProbs({}, CustomVocabularyContext{});
    EXPECT_TRUE(result.detections.empty());
    EXPECT_TRUE(result.logProbs.empty());
    EXPECT_EQ(result.frameDuration, 0.0);
    EXPECT_EQ(result.totalFrames, 0);
    EXPECT_EQ(rig.mel.model()->predictionCount(), 0u);
    EXPECT_EQ(rig.encoder.model()->predictionCount(), 0u);
}

// At exactly the model's length nothing is trimmed, and a frame lasts 240000 / 188 / 16000 = 15 /
// 188 s.
TEST(CtcLogProbComputationTest, FullChunkKeepsEveryFrame) {
    Rig rig(SyntheticCtcEncoder::always(frameTable(188, 0.5f, 0.25f)));
    const auto result = rig.spotter.computeLogProbs(rampAudio(240000));
    EXPECT_EQ(result.logProbs.size(), 188u);
    EXPECT_EQ(result.totalFrames, 188);
    EXPECT_EQ(result.audioSamplesUsed, 240000);
    EXPECT_DOUBLE_EQ(result.frameDuration, 15.0 / 188);
    ASSERT_EQ(rig.mel.calls().size(), 1u);
    EXPECT_EQ(rig.mel.calls()[0].audioLength, 240000);
}

// One second of audio fills a fifteenth of the input, so most of the 188 frames cover padding and
// must go. The frame duration is then that second divided by the 13 frames kept, a little shorter
// than in a full chunk.
TEST(CtcLogProbComputationTest, ShortChunkKeepsTheFramesThatCoverItsSamples) {
    Rig rig(SyntheticCtcEncoder::always(frameTable(188, 0.5f, 0.25f)));
    const auto result = rig.spotter.computeLogProbs(std::vector<float>(16000, 0.25f));
    // ceil(16000 / (240000 / 188)) = 13.
    EXPECT_EQ(result.logProbs.size(), 13u);
    EXPECT_EQ(result.totalFrames, 13);
    EXPECT_EQ(result.audioSamplesUsed, 16000);
    EXPECT_DOUBLE_EQ(result.frameDuration, 16000.0 / 13 / 16000);
}

// Covers both shapes with both float types, plus a model that declares nothing about its audio. In
// that last case the float16 in the table has no effect, and the input falls back to
// one-dimensional float32.
TEST(CtcLogProbComputationTest, AudioInputFollowsTheDeclaredShapeAndType) {
    using Declaration = SyntheticCtcMelOptions::AudioDeclaration;
    struct Case {
        Declaration declaration;
        MultiArrayDataType declaredType;
        platform::ml::MultiArray::Shape shape;
        MultiArrayDataType type;
    };
    const std::vector<Case> cases{
        {Declaration::oneDimensional, MultiArrayDataType::float32, {240000}, MultiArrayDataType::float32},
        {Declaration::twoDimensional, MultiArrayDataType::float32, {1, 240000}, MultiArrayDataType::float32},
        {Declaration::oneDimensional, MultiArrayDataType::float16, {240000}, MultiArrayDataType::float16},
        {Declaration::twoDimensional, MultiArrayDataType::float16, {1, 240000}, MultiArrayDataType::float16},
        {Declaration::undeclared, MultiArrayDataType::float16, {240000}, MultiArrayDataType::float32},
    };
    std::vector<float> audio(1000);
    // Runs from -0.3 to about 0.7 in steps that float16 mostly cannot hold exactly, so a wrong
    // conversion shows up as a different value.
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = 0.001f * static_cast<float>(i) - 0.3f;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.declaration) << " " << platform::ml::dataTypeName(c.declaredType));
        SyntheticCtcMelOptions options;
        options.audio = c.declaration;
        options.audioType = c.declaredType;
        Rig rig(SyntheticCtcEncoder::always(frameTable(188, 0.5f, 0.25f)), {}, options);
        rig.spotter.computeLogProbs(audio);
        const auto calls = rig.mel.calls();
        // An assertion and not an expectation, because the lines below index the first call.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].audioShape, c.shape);
        EXPECT_EQ(calls[0].audioType, c.type);
        EXPECT_EQ(calls[0].audioLength, 1000);
        ASSERT_EQ(calls[0].audio.size(), 240000u);
        for (std::size_t i = 0; i < audio.size(); ++i) {
            // For float16 the expected value makes the same round trip as the sample, which allows
            // an exact comparison.
            const float expected = c.type == MultiArrayDataType::float16
                                       ? platform::ml::float16ToFloat32(platform::ml::float32ToFloat16(audio[i]))
                                       : audio[i];
            ASSERT_EQ(calls[0].audio[i], expected) << i;
        }
        // The 239000 positions after the audio must be zero. The assertion stops at the first
        // wrong one instead of reporting thousands.
        for (std::size_t i = audio.size(); i < 240000; ++i) ASSERT_EQ(calls[0].audio[i], 0.0f) << i;
    }
}

TEST(CtcLogProbComputationTest, AnAudioInputOfANonFloatTypeIsRefusedBeforeTheMelModelRuns) {
    // Samples go out as float32 unless float16 is declared: a model that reads its "audio" as
    // another type would misread them, so it refuses them and nothing is computed.
    const std::vector<float> audio(1000, 0.25f);
    for (const MultiArrayDataType declared : {MultiArrayDataType::int32, MultiArrayDataType::float64}) {
        SCOPED_TRACE(platform::ml::dataTypeName(declared));
        SyntheticCtcMelOptions options;
        options.audioType = declared;
        Rig rig(SyntheticCtcEncoder::always(frameTable(188, 0.5f, 0.25f)), {}, options);
        // The refusal is an MLError from the prediction call, which computeLogProbs passes on
        // unchanged, so failureOf, which expects an ASRError, does not fit here.
        try {
            rig.spotter.computeLogProbs(audio);
            ADD_FAILURE() << "computed";
        } catch (const platform::ml::MLError& error) {
            EXPECT_EQ(error.kind(), platform::ml::MLError::Kind::invalidInput);
            EXPECT_EQ(std::string(error.what()), "the input \"audio\" is declared " +
                                                     std::string(platform::ml::dataTypeName(declared)) +
                                                     " but was given float32");
        }
        // No recorded mel call and no encoder prediction: the refusal comes before any work is
        // done.
        EXPECT_TRUE(rig.mel.calls().empty());
        EXPECT_EQ(rig.encoder.model()->predictionCount(), 0u);
    }
}

// Checks the order in which the mel length is chosen. A reported length of 100 is used for rank 3
// features, the last dimension (1501) when none is reported, and dimension 2 for rank 4 even
// though 100 was reported.
TEST(CtcLogProbComputationTest, EncoderGetsTheMelFeaturesTheirLengthAndTheFlag) {
    struct Case {
        const char* name;
        bool producesMelLength;
        bool rank4;
        std::int64_t melLength;
    };
    // 16000 samples: 100 hops hold audio; the features have 240000 / 160 + 1 = 1501 frames.
    const std::vector<Case> cases{
        {"mel_length given", true, false, 100},
        {"from the features' last dimension", false, false, 1501},
        {"rank 4: dimension 2 overrides", true, true, 1501},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticCtcMelOptions options;
        options.producesMelLength = c.producesMelLength;
        options.rank4Features = c.rank4;
        Rig rig(SyntheticCtcEncoder::always(frameTable(188, 0.5f, 0.25f)), {}, options);
        rig.spotter.computeLogProbs(std::vector<float>(16000, 0.25f));
        const auto calls = rig.encoder.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].melLength, c.melLength);
        // In the rank 4 shape the last dimension is 1, so a length wrongly taken from there would
        // be noticed.
        const platform::ml::MultiArray::Shape featuresShape =
            c.rank4 ? platform::ml::MultiArray::Shape{1, 1, 1501, 1} : platform::ml::MultiArray::Shape{1, 1, 1501};
        EXPECT_EQ(calls[0].featuresShape, featuresShape);
        EXPECT_EQ(calls[0].firstFeature, 0.25f) << "the mel features pass on unchanged";
        // The flag reaches the encoder with the value 1 in each of the cases.
        EXPECT_EQ(calls[0].input1, 1.0f);
    }
}

// Each block breaks one stage and expects the message of that stage, so a failure can be traced to
// the model or output that caused it.
TEST(CtcLogProbComputationTest, ModelOutputsThatAreMissingOrMalformedFail) {
    SyntheticCtcMelOptions noFeatures;
    noFeatures.producesFeatures = false;
    Rig missingFeatures(SyntheticCtcEncoder::always(frameTable(188, 0.5f, 0.25f)), {}, noFeatures);
    EXPECT_EQ(failureOf([&] { missingFeatures.spotter.computeLogProbs(std::vector<float>(100, 0.1f)); }),
              "Missing melspectrogram_features from CTC MelSpectrogram model");
    // Without features there is nothing to feed the encoder, so it must not have run.
    EXPECT_EQ(missingFeatures.encoder.model()->predictionCount(), 0u);

    Rig silent(SyntheticCtcEncoder::always(frameTable(188, 0.5f, 0.25f)));
    // An empty chunk passed straight to computeLogProbs fails here because its mel length comes
    // out as zero. The same input through spotKeywordsWithLogProbs returns an empty result
    // instead.
    EXPECT_EQ(failureOf([&] { silent.spotter.computeLogProbs({}); }), "Invalid mel_length for CTC encoder input");

    SyntheticCtcEncoderOptions none;
    none.outputs = SyntheticCtcEncoderOptions::Outputs::none;
    Rig noHead(SyntheticCtcEncoder::always(frameTable(188, 0.5f, 0.25f)), none);
    EXPECT_EQ(failureOf([&] { noHead.spotter.computeLogProbs(std::vector<float>(100, 0.1f)); }),
              "Missing CTC head output from encoder model (expected ctc_head_raw_output or ctc_head_output)");

    SyntheticCtcEncoderOptions rank2;
    rank2.layout = SyntheticCtcEncoderOptions::Layout::rank2;
    Rig flat(SyntheticCtcEncoder::always(frameTable(188, 0.5f, 0.25f)), rank2);
    EXPECT_EQ(failureOf([&] { flat.spotter.computeLogProbs(std::vector<float>(100, 0.1f)); }),
              "Unexpected CTC output rank: [188, 3]");
    // The public entry point lets the error through. what() carries a prefix that message(), used
    // by failureOf above, does not.
    try {
        flat.spotter.spotKeywordsWithLogProbs(std::vector<float>(100, 0.1f), CustomVocabularyContext{});
        ADD_FAILURE() << "the error did not propagate";
    } catch (const ASRError& error) {
        EXPECT_STREQ(error.what(), "ASR processing failed: Unexpected CTC output rank: [188, 3]");
    }

    // Default-constructed models are rejected on the first computation, not when the spotter is
    // built.
    const CtcKeywordSpotter empty(CtcModels{}, kAudioBlank);
    EXPECT_EQ(failureOf([&] { empty.computeLogProbs(std::vector<float>(100, 0.1f)); }), "CTC models are not loaded");
}

// Goes through the output names, both axis orders and both float types, and expects identical
// frames from all of them. For [2, 0, 1] the exponentials sum to 11.107, whose log is 2.408, so a
// row becomes about [-0.408, -2.408, -1.408]. The logits are small integers that float16 holds
// exactly, so one expected table serves both types.
TEST(CtcLogProbComputationTest, EveryOutputLayoutAndTypeReadsTheSameFrames) {
    // Raw logits [2, 0, 1]: frames are their log-softmax.
    const LogProbFrames logits(188, std::vector<float>{2.0f, 0.0f, 1.0f});
    const LogProbFrames expected = CtcKeywordSpotter::applyLogSoftmax(logits, kAudioBlank, 1.0f, 0.0f);
    using Outputs = SyntheticCtcEncoderOptions::Outputs;
    using Layout = SyntheticCtcEncoderOptions::Layout;
    for (const Outputs outputs : {Outputs::raw, Outputs::head, Outputs::both}) {
        for (const Layout layout : {Layout::timeMajor, Layout::vocabularyMajor}) {
            for (const MultiArrayDataType type : {MultiArrayDataType::float32, MultiArrayDataType::float16}) {
                SCOPED_TRACE(::testing::Message() << static_cast<int>(outputs) << " " << static_cast<int>(layout) << " "
                                                  << platform::ml::dataTypeName(type));
                SyntheticCtcEncoderOptions options;
                options.outputs = outputs;
                options.layout = layout;
                options.outputType = type;
                // The vocabulary-major encoder leaves input_1 undeclared, which shows that such an
                // encoder still runs.
                options.declaresInput1 = layout == Layout::timeMajor;
                Rig rig(SyntheticCtcEncoder::always(logits), options);
                const auto result = rig.spotter.computeLogProbs(rampAudio(240000));
                ASSERT_EQ(result.logProbs.size(), 188u);
                // A step of 37 samples frames 0, 37, 74, 111, 148 and 185, enough to expose
                // swapped axes or strides.
                for (std::size_t t = 0; t < 188; t += 37) {
                    ASSERT_EQ(result.logProbs[t].size(), 3u);
                    for (std::size_t v = 0; v < 3; ++v) EXPECT_FLOAT_EQ(result.logProbs[t][v], expected[t][v]);
                }
            }
        }
    }
}

// One sample over the limit gives the smallest second chunk, 208000 to 240001, which is 32001
// samples. The ramp audio proves where each chunk begins and ends, and the two token
// probabilities, 0.2 and 0.6, show which chunk a merged frame came from.
TEST(CtcLogProbComputationTest, LongAudioRunsInOverlappingChunks) {
    Rig rig(SyntheticCtcEncoder::perCall({frameTable(188, 0.2f), frameTable(188, 0.6f)}));
    const auto result = rig.spotter.computeLogProbsChunked(rampAudio(240001));
    const auto calls = rig.mel.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].audioLength, 240000);
    EXPECT_EQ(calls[0].audio[0], 0.0f);
    EXPECT_EQ(calls[0].audio[239999], 239999.0f);
    EXPECT_EQ(calls[1].audioLength, 32001);
    EXPECT_EQ(calls[1].audio[0], 208000.0f);
    EXPECT_EQ(calls[1].audio[32000], 240000.0f);
    // The first position after the second chunk's audio is padding.
    EXPECT_EQ(calls[1].audio[32001], 0.0f);

    // 188 frames of 15 s / 188; 25 of them cover the 2 s overlap. The second chunk keeps
    // ceil(32001 / (240000 / 188)) = 26: 25 averaged into the tail, one appended.
    ASSERT_EQ(result.logProbs.size(), 189u);
    EXPECT_EQ(result.totalFrames, 189);
    EXPECT_EQ(result.audioSamplesUsed, 240001);
    EXPECT_DOUBLE_EQ(result.frameDuration, 15.0 / 188);
    for (std::size_t t = 0; t < 189; ++t) {
        // Averaging starts at frame 188 - 25 = 163, where (0.2 + 0.6) / 2 = 0.4. Frame 188 comes
        // from the second chunk alone.
        const float token = t < 163 ? 0.2f : t < 188 ? 0.4f : 0.6f;
        EXPECT_NEAR(result.logProbs[t][0], std::log(token), 1e-5) << t;
        EXPECT_NEAR(result.logProbs[t][1], std::log(1 - token), 1e-5) << t;
        // Compared exactly, since averaging two -infinity logs without the early return would give
        // NaN.
        EXPECT_EQ(result.logProbs[t][2], -std::numeric_limits<float>::infinity()) << "a blank impossible in both stays so";
    }
}

// With 100 frames over the full input, one spans 2400 samples, and 32001 / 2400 = 13.33 is rounded
// up to 14.
TEST(CtcLogProbComputationTest, ShortLastChunkMergesIntoTheTailAndAddsNothing) {
    // The second chunk's encoder gives 100 frames: 14 of them cover its 32001 samples, fewer than
    // the 25 that the overlap spans.
    Rig rig(SyntheticCtcEncoder::perCall({frameTable(188, 0.2f), frameTable(100, 0.6f)}));
    const auto result = rig.spotter.computeLogProbsChunked(rampAudio(240001));
    ASSERT_EQ(result.logProbs.size(), 188u);
    for (std::size_t t = 0; t < 188; ++t) {
        // The 14 averaged frames are the last ones, from 188 - 14 = 174 on, and the total stays at
        // 188.
        EXPECT_NEAR(result.logProbs[t][0], std::log(t < 174 ? 0.2f : 0.4f), 1e-5) << t;
    }
}

// Follows the whole path from samples to detections with a term made of the single token 0.
TEST(CtcLogProbComputationTest, SpotsTermsInTheComputedFrames) {
    // Token 0 likely in frames 4 and 9 of the 13 that 16000 samples keep.
    LogProbFrames logits = frameTable(188, 0.05f, 0.9f);
    // These two rows swap the odds, with 0.9 for the token and 0.05 for the blank, while the rows
    // around them favour the blank. Both lie below 13, so trimming leaves them in place.
    logits[4] = logits[9] = frameTable(1, 0.9f, 0.05f)[0];
    Rig rig(SyntheticCtcEncoder::always(logits));
    CustomVocabularyContext vocabulary;
    vocabulary.terms = {CustomVocabularyTerm("Velmar", std::nullopt, std::nullopt, std::nullopt, std::vector<std::int64_t>{0})};
    const auto result = rig.spotter.spotKeywordsWithLogProbs(std::vector<float>(16000, 0.1f), vocabulary);
    ASSERT_EQ(result.logProbs.size(), 13u);
    EXPECT_EQ(result.totalFrames, 13);
    const double frameDuration = 16000.0 / 13 / 16000;
    EXPECT_DOUBLE_EQ(result.frameDuration, frameDuration);
    ASSERT_EQ(result.detections.size(), 2u);
    EXPECT_EQ(result.detections[0].startFrame, 4);
    EXPECT_EQ(result.detections[1].startFrame, 9);
    // Times are frame numbers multiplied by the duration of the trimmed chunk. The one-token match
    // fills a single frame, so it ends where frame 10 begins.
    EXPECT_DOUBLE_EQ(result.detections[1].startTime, 9 * frameDuration);
    EXPECT_DOUBLE_EQ(result.detections[1].endTime, 10 * frameDuration);
    EXPECT_EQ(result.detections[1].totalFrames, 13);
}

// Debug records of the spotter's category, in order; their text is hidden by the log and is
// checked where it is made.
std::size_t spotterDebugRecords(const platform::ScopedLogCapture& capture) {
    std::size_t count = 0;
    for (const auto& record : capture.records()) {
        // A record from another category or level is reported as a failure, yet it still counts.
        EXPECT_EQ(record.category, "CtcKeywordSpotter");
        EXPECT_EQ(record.level, platform::LogLevel::debug);
        ++count;
    }
    return count;
}

// Pins the number of debug records, so a step that stops logging or logs twice is caught. For
// 240001 samples the sum is 4 + 9 + 12 + 3 = 28; the second chunk has three lines more than the
// first because it is trimmed. The last case repeats that audio with debugging off and expects
// silence.
TEST(CtcLogProbComputationTest, DebugModeWritesOneLineAStep) {
    struct Case {
        std::size_t samples;
        bool debugMode;
        std::size_t lines;
    };
    // A chunk: audio (2), mel features, outputs, shape, choice, log-probs (7), trimming (3 more
    // when the audio is shorter). Chunked: a header (4), per chunk its line, its own and its
    // result, and the merge (3).
    const std::vector<Case> cases{
        {16000, true, 10}, {240000, true, 7}, {240001, true, 4 + (1 + 7 + 1) + (1 + 10 + 1) + 3}, {240001, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.samples << (c.debugMode ? " debugging" : ""));
        Rig rig(SyntheticCtcEncoder::always(frameTable(188, 0.5f, 0.25f)), {}, {}, c.debugMode);
        // Opened after the rig is built, so that the count covers the spotting call and not the
        // setup.
        platform::ScopedLogCapture capture;
        rig.spotter.spotKeywordsWithLogProbs(rampAudio(c.samples), CustomVocabularyContext{});
        EXPECT_EQ(spotterDebugRecords(capture), c.lines);
    }
}

}  // namespace
}  // namespace coravox::logprobtest
