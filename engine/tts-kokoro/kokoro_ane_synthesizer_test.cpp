/*
 * Drives the synthesizer against toy stage models that record the inputs they get and the outputs
 * they give. An options object makes a toy stage drop an output, change its element type or
 * strides, fail, or wait at a gate, and the tests then compare the recorded arrays, the error and
 * the counts of lookups and predictions. Those counts show how far a run got, since a stage's
 * number equals the count of stages before it. The cancellation tests run the synthesizer on a
 * second thread and use the gate to time the stop request.
 */
#include "engine/tts-kokoro/kokoro_ane_synthesizer.h"

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <utility>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/foundation/ml/finite_model_output.h"
#include "engine/tts-frontend/kokoro_ane_types.h"
#include "engine/tts-kokoro/testing/toy_kokoro_stage_models.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/ml/float16.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using kokorotest::ToyKokoroStageModels;
using kokorotest::ToyKokoroStageOptions;
using kokorotest::ToyStageFailure;
using kokorotest::ToyStageGate;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using testsupport::thrownBy;
using SynthStage = KokoroAneStage;

// Default durations 1 + id % 3: [1, 1, 3, 3, 1], nine frames.
const std::vector<std::int32_t> kSynthIds = {0, 12, 47, 5, 0};
// Written out by hand from the ids: 47 % 3 is 2, which gives 3, while 0 and 12 leave no remainder
// and give 1.
const std::vector<std::int32_t> kSynthDefaultDurations = {1, 1, 3, 3, 1};

// Values half precision rounds, so a test sees which precision reached a stage.
std::vector<float> synthStyle(float base, std::size_t count = 128) {
    std::vector<float> style(count);
    // Steps of a thousandth: base 0.1 runs from 0.1 to 0.227. The count is a parameter so that the
    // length tests can ask for a style of the wrong size.
    for (std::size_t i = 0; i < count; ++i) style[i] = base + static_cast<float>(i) / 1000.0f;
    return style;
}

// There and back through half precision, which gives the float a stage sees when its input was
// stored as float16.
float synthHalf(float value) { return platform::ml::float16ToFloat32(platform::ml::float32ToFloat16(value)); }

// Takes the vector by value, so the caller's list stays unrounded and can be compared with the
// result.
std::vector<float> synthHalf(std::vector<float> values) {
    for (float& value : values) value = synthHalf(value);
    return values;
}

KokoroAneSynthesisResult synthRun(const ToyKokoroStageModels& models, float speed = 1.0f,
                                  const std::vector<std::int32_t>& ids = kSynthIds, std::stop_token stop = {}) {
    // The two styles start from different bases, so a style handed to the wrong stage would show
    // up in the recorded values.
    return KokoroAneSynthesizer::synthesize(ids, synthStyle(0.1f), synthStyle(0.3f), speed, models, stop);
}

std::vector<float> synthRecorded(const std::optional<MultiArray>& array) {
    // An array that was never recorded fails the test through this exception, where reading the
    // empty optional would be undefined.
    if (!array) throw std::logic_error("nothing synthRecorded");
    return array->floatValues();
}

// In the row with 129 and 0 both lengths are wrong and the message names style_s, which fixes the
// order of the two checks.
TEST(KokoroAneSynthesizerTest, StyleLengthsAreCheckedBeforeAnyModel) {
    struct Row {
        std::size_t styleS;
        std::size_t styleTimbre;
        std::string message;
    };
    const Row rows[] = {
        {127, 128, "style_s must be length 128, got 127"},
        {129, 0, "style_s must be length 128, got 129"},
        {128, 127, "style_timbre must be length 128, got 127"},
        {128, 0, "style_timbre must be length 128, got 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        ToyKokoroStageModels models;
        const auto error = thrownBy<KokoroAneError>([&] {
            KokoroAneSynthesizer::synthesize(kSynthIds, synthStyle(0.1f, row.styleS), synthStyle(0.3f, row.styleTimbre),
                                             1.0f, models);
        });
        EXPECT_EQ(error.kind(), KokoroAneError::Kind::invalidVoicePack);
        EXPECT_EQ(error.message(), row.message);
        // No lookup at all, so a wrong style is refused before the store is even asked for a
        // model.
        EXPECT_EQ(models.lookupCount(), 0u);
        EXPECT_EQ(models.totalPredictions(), 0u);
    }
}

// Feeds raw durations through the toy postAlbert and checks either the whole frames that reach
// alignment or the error that stops the run before it.
TEST(KokoroAneSynthesizerTest, DurationsAreRoundedClampedAndCapped) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Row {
        const char* name;
        std::vector<float> raw;
        std::vector<std::int32_t> durations;  // empty: the run fails
        long long have = 0;                   // acousticFramesExceedCap; else nonFiniteModelOutput
    };
    // In the first row 0.2 becomes 1, 1.5 becomes 2, 2.5 becomes 3, -3 becomes 1 and 2600.4 is cut
    // to 2000, in total 2007. The sums 2000 and 2001 sit on either side of the cap, where 0.5, 0
    // and -1 count as 1 each. In the NaN row the values of 3000 would break the cap too, but the
    // check for finite values goes first.
    const Row rows[] = {
        {"rounded half away, clamped", {0.2f, 1.5f, 2.5f, -3.0f, 2600.4f}, {}, 2007},
        {"the same under the cap", {0.2f, 1.5f, 2.5f, -3.0f, 2.4f}, {1, 2, 3, 1, 2}},
        {"sum 2000", {1000.0f, 997.0f, 0.5f, 0.0f, -1.0f}, {1000, 997, 1, 1, 1}},
        {"sum 2001", {1000.0f, 998.0f, 0.5f, 0.0f, -1.0f}, {}, 2001},
        {"fewer than tokens", {2.0f, 3.49f}, {2, 3}},
        {"NaN beside values over the cap", {3000.0f, nan, 3000.0f, 1.0f, 1.0f}, {}},
        {"infinity", {1.0f, 1.0f, inf, 1.0f, 1.0f}, {}},
        {"minus infinity", {-inf}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ToyKokoroStageOptions options;
        options.rawDurations = row.raw;
        ToyKokoroStageModels models(options);
        if (!row.durations.empty()) {
            const KokoroAneSynthesisResult result = synthRun(models);
            EXPECT_EQ(result.predictedDurations, row.durations);
            long long total = 0;
            for (const std::int32_t duration : row.durations) total += duration;
            EXPECT_EQ(result.acousticFrames, total);
            // Still five for the row with two durations: the token count comes from the ids and
            // not from what the model returned.
            EXPECT_EQ(result.encoderTokens, 5);
            // The toy chain gives 600 samples per frame, so the nine-frame row makes 5400.
            EXPECT_EQ(result.samples.size(), static_cast<std::size_t>(600 * total));
            // Looks at what alignment received and not just at the result, so both are known to
            // hold the same rounded values.
            const auto predDur = models.input(SynthStage::alignment, "pred_dur");
            ASSERT_TRUE(predDur);
            EXPECT_EQ(predDur->dataType(), MultiArrayDataType::int32);
            EXPECT_EQ(predDur->shape(), (MultiArray::Shape{1, static_cast<std::int64_t>(row.durations.size())}));
            EXPECT_EQ(predDur->floatValues(), std::vector<float>(row.durations.begin(), row.durations.end()));
            continue;
        }
        const auto error = thrownBy<KokoroAneError>([&] { synthRun(models); });
        if (row.have > 0) {
            EXPECT_EQ(error.kind(), KokoroAneError::Kind::acousticFramesExceedCap);
            EXPECT_EQ(error.have(), row.have);
            EXPECT_EQ(error.cap(), 2000);
        } else {
            EXPECT_EQ(error.kind(), KokoroAneError::Kind::nonFiniteModelOutput);
            EXPECT_EQ(error.stage(), "postAlbert");
            EXPECT_EQ(error.output(), "duration");
        }
        // The durations are checked as soon as they are read, so the next stage never predicts on
        // refused ones.
        EXPECT_EQ(models.predictionCount(SynthStage::alignment), 0u);
    }
}

TEST(KokoroAneSynthesizerTest, SuccessfulRunFillsTheResult) {
    ToyKokoroStageModels models;
    const KokoroAneSynthesisResult result = synthRun(models);

    // Compared with the tail's recorded output, which shows the samples pass through unscaled and
    // in order.
    EXPECT_EQ(result.samples, synthRecorded(models.output(SynthStage::tail, "audio")));
    EXPECT_EQ(result.samples.size(), 600u * 9u);
    EXPECT_EQ(result.sampleRate, 24000);
    EXPECT_EQ(result.encoderTokens, 5);
    EXPECT_EQ(result.acousticFrames, 9);
    EXPECT_EQ(result.inputIds, kSynthIds);
    EXPECT_EQ(result.predictedDurations, kSynthDefaultDurations);
    EXPECT_FALSE(result.normalizedText.has_value());
    EXPECT_EQ(result.phonemes, "");
    EXPECT_FALSE(result.usedFastVocoder);
    const KokoroAneStageTimings& timings = result.timings;
    // The seven stages that run have a measured time; the three other fields, checked below,
    // belong to none of them and stay at zero.
    for (const double stageMs : {timings.albert, timings.postAlbert, timings.alignment, timings.prosody,
                                 timings.noise, timings.vocoder, timings.tail}) {
        EXPECT_GT(stageMs, 0.0);
    }
    EXPECT_EQ(timings.nativeSource, 0.0);
    EXPECT_EQ(timings.decoder, 0.0);
    EXPECT_EQ(timings.generator, 0.0);
    for (const SynthStage stage : allCases<SynthStage>()) EXPECT_EQ(models.predictionCount(stage), 1u) << rawValue(stage);
    // One lookup per stage: the run does not fetch a model twice or ask for one it will not use.
    EXPECT_EQ(models.lookupCount(), 7u);
}

TEST(KokoroAneSynthesizerTest, EachStageGetsItsInputsInThePlansPrecision) {
    const float speed = 1.1f;
    ToyKokoroStageModels models;
    synthRun(models, speed);
    const std::vector<float> f0 = synthRecorded(models.output(SynthStage::prosody, "F0"));
    // A guard on the test itself. If rounding left F0 unchanged, the rows below could not tell the
    // single-precision copy from the half-precision one.
    ASSERT_NE(synthHalf(f0), f0);
    const std::vector<float> styleS = synthStyle(0.1f);
    const std::vector<float> timbre = synthStyle(0.3f);
    ASSERT_NE(synthHalf(timbre), timbre);
    struct Row {
        SynthStage stage;
        const char* input;
        MultiArrayDataType type;
        MultiArray::Shape shape;
        std::vector<float> values;
    };
    // F0_curve and style_timbre appear twice with different types: noise takes them in single
    // precision and the vocoder in half. The half-precision rows expect values rounded once from
    // the original floats.
    const Row rows[] = {
        {SynthStage::albert, "input_ids", MultiArrayDataType::int32, {1, 5}, {0, 12, 47, 5, 0}},
        {SynthStage::albert, "attention_mask", MultiArrayDataType::int32, {1, 5}, {1, 1, 1, 1, 1}},
        {SynthStage::postAlbert, "speed", MultiArrayDataType::float16, {1}, {synthHalf(speed)}},
        {SynthStage::postAlbert, "style_s", MultiArrayDataType::float16, {1, 128}, synthHalf(styleS)},
        {SynthStage::postAlbert, "attention_mask", MultiArrayDataType::int32, {1, 5}, {1, 1, 1, 1, 1}},
        {SynthStage::prosody, "style_s", MultiArrayDataType::float16, {1, 128}, synthHalf(styleS)},
        {SynthStage::noise, "F0_curve", MultiArrayDataType::float32, {1, 18}, f0},
        {SynthStage::noise, "style_timbre", MultiArrayDataType::float32, {1, 128}, timbre},
        {SynthStage::vocoder, "F0_curve", MultiArrayDataType::float16, {1, 18}, synthHalf(f0)},
        {SynthStage::vocoder, "style_timbre", MultiArrayDataType::float16, {1, 128}, synthHalf(timbre)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(rawValue(row.stage)) + " " + row.input);
        const auto input = models.input(row.stage, row.input);
        ASSERT_TRUE(input);
        EXPECT_EQ(input->dataType(), row.type);
        EXPECT_EQ(input->shape(), row.shape);
        EXPECT_EQ(input->floatValues(), row.values);
    }
    ASSERT_NE(synthHalf(speed), speed);
    // The half-precision speed is what the chain carries on: t_en[0, i] = ids[i] × speed.
    const std::vector<float> tEn = synthRecorded(models.output(SynthStage::postAlbert, "t_en"));
    // Uses the second id, since the first is 0 and would give 0 at any speed. Half precision turns
    // 1.1 into 1.099609375, so 13.1953125 is expected here and not 13.2.
    EXPECT_EQ(tEn[1], 12.0f * synthHalf(speed));
}

// Every output reaches the next stage with its own shape and the plan's element type, contiguous,
// whatever element type or strides the model gave it.
TEST(KokoroAneSynthesizerTest, OutputsAreCopiedWithTheirShapeByEveryRoute) {
    // One edge of the stage chain: the output it starts from, the input it ends in, and the
    // element type that input must have.
    struct Link {
        SynthStage from;
        const char* output;
        SynthStage to;
        const char* input;
        MultiArrayDataType type;
    };
    // F0 leaves prosody once but has two links, because noise and the vocoder take it in different
    // types.
    const Link links[] = {
        {SynthStage::albert, "bert_dur", SynthStage::postAlbert, "bert_dur", MultiArrayDataType::float16},
        {SynthStage::postAlbert, "d", SynthStage::alignment, "d", MultiArrayDataType::float16},
        {SynthStage::postAlbert, "t_en", SynthStage::alignment, "t_en", MultiArrayDataType::float16},
        {SynthStage::alignment, "en", SynthStage::prosody, "en", MultiArrayDataType::float16},
        {SynthStage::alignment, "asr", SynthStage::vocoder, "asr", MultiArrayDataType::float16},
        {SynthStage::prosody, "F0", SynthStage::noise, "F0_curve", MultiArrayDataType::float32},
        {SynthStage::prosody, "F0", SynthStage::vocoder, "F0_curve", MultiArrayDataType::float16},
        {SynthStage::prosody, "N", SynthStage::vocoder, "N_pred", MultiArrayDataType::float16},
        {SynthStage::noise, "x_source_0", SynthStage::vocoder, "x_source_0", MultiArrayDataType::float16},
        {SynthStage::noise, "x_source_1", SynthStage::vocoder, "x_source_1", MultiArrayDataType::float16},
        {SynthStage::vocoder, "x_pre", SynthStage::tail, "x_pre", MultiArrayDataType::float32},
    };
    // A way for the toy models to hand out their outputs: `types` replaces the element type of the
    // outputs it names, and `strided` lists those laid out with gaps.
    struct Route {
        const char* name;
        std::map<std::string, MultiArrayDataType> types;
        std::set<std::string> strided;
    };
    const Route routes[] = {
        {"plan types, dense", {}, {}},
        {"other float types",
         {{"bert_dur", MultiArrayDataType::float32},
          {"en", MultiArrayDataType::float32},
          {"F0", MultiArrayDataType::float16},
          {"x_source_0", MultiArrayDataType::float32},
          {"x_pre", MultiArrayDataType::float16},
          {"audio", MultiArrayDataType::float16}},
         {}},
        {"strided", {}, {"bert_dur", "d", "t_en", "asr", "F0", "N", "x_source_1", "x_pre", "audio", "duration"}},
        {"strided of other types",
         {{"d", MultiArrayDataType::float32},
          {"N", MultiArrayDataType::float16},
          {"x_pre", MultiArrayDataType::float64},
          {"duration", MultiArrayDataType::int32}},
         {"d", "N", "x_pre", "duration"}},
        {"integer and double durations", {{"duration", MultiArrayDataType::float64}}, {}},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        ToyKokoroStageOptions options;
        options.outputTypes = route.types;
        options.stridedOutputs = route.strided;
        ToyKokoroStageModels models(options);
        const KokoroAneSynthesisResult result = synthRun(models);
        // The durations come out the same from integer, double or strided arrays, since they are
        // read as floats before the rounding.
        EXPECT_EQ(result.predictedDurations, kSynthDefaultDurations);
        EXPECT_EQ(result.samples, synthRecorded(models.output(SynthStage::tail, "audio")));
        for (const Link& link : links) {
            SCOPED_TRACE(std::string(link.output) + " to " + std::string(rawValue(link.to)));
            const auto produced = models.output(link.from, link.output);
            const auto received = models.input(link.to, link.input);
            // Fatal, because the lines below dereference both arrays.
            ASSERT_TRUE(produced && received);
            EXPECT_EQ(received->dataType(), link.type);
            EXPECT_TRUE(received->isContiguous());
            EXPECT_EQ(received->shape(), produced->shape());
            const std::vector<float> values = produced->floatValues();
            // The expected values start from what the model produced and are rounded if the link
            // is float16. Rounding a value that is already half precision changes nothing, so the
            // same rule serves for outputs of either type.
            EXPECT_EQ(received->floatValues(), link.type == MultiArrayDataType::float16 ? synthHalf(values) : values);
        }
    }
}

// Leaves out one output at a time and expects the error to name the stage that should have given
// it, with the feature's name in the expected shape.
TEST(KokoroAneSynthesizerTest, MissingOutputNamesTheStageAndFeature) {
    struct Row {
        const char* output;
        SynthStage stage;
    };
    const Row rows[] = {
        {"bert_dur", SynthStage::albert}, {"duration", SynthStage::postAlbert}, {"t_en", SynthStage::postAlbert},
        {"asr", SynthStage::alignment},   {"N", SynthStage::prosody},           {"x_source_1", SynthStage::noise},
        {"x_pre", SynthStage::vocoder},   {"audio", SynthStage::tail},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.output);
        ToyKokoroStageOptions options;
        options.omittedOutputs = {row.output};
        ToyKokoroStageModels models(options);
        const auto error = thrownBy<KokoroAneError>([&] { synthRun(models); });
        EXPECT_EQ(error.kind(), KokoroAneError::Kind::unexpectedOutputShape);
        EXPECT_EQ(error.stage(), rawValue(row.stage));
        EXPECT_EQ(error.expected(), std::string("MLMultiArray for '") + row.output + "'");
        EXPECT_EQ(error.got(), "nil");
        EXPECT_EQ(models.predictionCount(row.stage), 1u);
        // The stage itself did predict, and nothing after it: for noise, number 4, that makes five
        // predictions.
        EXPECT_EQ(models.totalPredictions(), static_cast<std::size_t>(static_cast<int>(row.stage) + 1));
    }
    // Outputs are read in the plan's order: with both gone, the first is named.
    const std::pair<std::string, std::string> pairs[] = {{"x_source_0", "x_source_1"}, {"d", "t_en"}};
    for (const auto& pair : pairs) {
        const std::string& omitted = pair.first;
        ToyKokoroStageOptions options;
        options.omittedOutputs = {pair.first, pair.second};
        ToyKokoroStageModels models(options);
        // Where both `d` and `t_en` are gone, `d` is named, because the synthesizer fetches it
        // first.
        EXPECT_EQ(thrownBy<KokoroAneError>([&] { synthRun(models); }).expected(),
                  "MLMultiArray for '" + omitted + "'");
    }
}

// Sets two failures against each other at every stage: a model that cannot be looked up, and one
// that is found but fails to predict.
TEST(KokoroAneSynthesizerTest, StageFailuresEndTheRunAtThatStage) {
    for (const SynthStage stage : allCases<SynthStage>()) {
        SCOPED_TRACE(rawValue(stage));
        {
            ToyKokoroStageOptions options;
            options.unloadedStage = stage;
            ToyKokoroStageModels models(options);
            const auto error = thrownBy<KokoroAneError>([&] { synthRun(models); });
            EXPECT_EQ(error.kind(), KokoroAneError::Kind::modelNotLoaded);
            EXPECT_EQ(error.message(), bundleName(stage));
            // The lookup fails before its prediction. For alignment, number 2, that leaves two
            // predictions and three lookups.
            EXPECT_EQ(models.totalPredictions(), static_cast<std::size_t>(stage));
            EXPECT_EQ(models.lookupCount(), static_cast<std::size_t>(stage) + 1);
        }
        {
            ToyKokoroStageOptions options;
            options.failingStage = stage;
            ToyKokoroStageModels models(options);
            const auto error = thrownBy<KokoroAneError>([&] { synthRun(models); });
            EXPECT_EQ(error.kind(), KokoroAneError::Kind::predictionFailed);
            EXPECT_EQ(error.stage(), rawValue(stage));
            // Rethrowing the stored exception proves that the model's own error, type and text
            // included, survives inside the wrapper.
            const auto underlying = thrownBy<ToyStageFailure>([&] { std::rethrow_exception(error.underlying()); });
            EXPECT_EQ(std::string(underlying.what()), "toy " + std::string(rawValue(stage)) + " failed");
            // One more than in the block above, because the failing prediction was started and is
            // counted.
            EXPECT_EQ(models.totalPredictions(), static_cast<std::size_t>(stage) + 1);
        }
    }
}

TEST(KokoroAneSynthesizerTest, ANonFiniteTailSampleIsNoAudio) {
    for (const float level : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(level);
        ToyKokoroStageOptions options;
        // Well past the first sample, so the error shows where the value sits.
        options.tailSample = {{4321, level}};
        ToyKokoroStageModels models(options);
        // This is a separate error type and not a KokoroAneError; it carries the model, the output
        // and the index of the sample.
        const auto error = thrownBy<NonFiniteModelOutputError>([&] { synthRun(models); });
        EXPECT_EQ(error.model(), "Kokoro tail");
        EXPECT_EQ(error.output(), "audio");
        EXPECT_EQ(error.index(), 4321u);
        // The tail did run once, so the samples are refused after the whole chain has finished.
        EXPECT_EQ(models.predictionCount(SynthStage::tail), 1u);
    }
}

// A stop requested while a stage predicts ends the run with the cancellation error at the check
// point after it, or from the failing prediction itself; there is no check point after the tail.
TEST(KokoroAneSynthesizerTest, StopDuringAStagePredictionCancels) {
    for (const SynthStage stage : allCases<SynthStage>()) {
        // A returning prediction is caught by the check point after it. A failing one must come
        // out as a cancellation, not as a failed prediction, since the stop was already requested.
        for (const bool failAfterRelease : {false, true}) {
            SCOPED_TRACE(std::string(rawValue(stage)) + (failAfterRelease ? " failing" : " returning"));
            ToyKokoroStageOptions options;
            options.gate = std::make_shared<ToyStageGate>();
            options.gate->stage = stage;
            options.gate->failAfterRelease = failAfterRelease;
            ToyKokoroStageModels models(options);
            std::stop_source stop;
            std::optional<KokoroAneSynthesisResult> result;
            std::exception_ptr failure;
            // An exception that left the thread's function would end the program, so it is stored
            // here and examined after the join.
            std::thread run([&] {
                try {
                    result = synthRun(models, 1.0f, kSynthIds, stop.get_token());
                } catch (...) {
                    failure = std::current_exception();
                }
            });
            // The order of these three steps matters: wait until the stage is inside its
            // prediction, request the stop, then let it go on. Were the gate released first, the
            // run could get past the check point before the stop arrived.
            options.gate->entered.wait();
            stop.request_stop();
            options.gate->release.count_down();
            // `result` and `failure` are written by the other thread, so they may be read only
            // after this join.
            run.join();
            // A stop that arrives while the tail predicts comes too late to matter, and the run
            // returns its full 5400 samples.
            if (stage == SynthStage::tail && !failAfterRelease) {
                ASSERT_TRUE(result);
                EXPECT_EQ(result->samples.size(), 600u * 9u);
                continue;
            }
            EXPECT_TRUE(platform::isCancellation(failure));
            EXPECT_FALSE(result);
            // The gated stage is the last one to predict, so the stop took effect before the next
            // stage began.
            EXPECT_EQ(models.totalPredictions(), static_cast<std::size_t>(stage) + 1);
        }
    }
}

// A token stopped in advance ends the run at the first check, before any model is looked up.
TEST(KokoroAneSynthesizerTest, StopBeforeTheRunTouchesNoModel) {
    ToyKokoroStageModels models;
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(synthRun(models, 1.0f, kSynthIds, stop.get_token()), platform::CancellationError);
    EXPECT_EQ(models.lookupCount(), 0u);
    // The style checks still come first.
    EXPECT_THROW(KokoroAneSynthesizer::synthesize(kSynthIds, synthStyle(0.1f, 3), synthStyle(0.3f), 1.0f, models,
                                                  stop.get_token()),
                 KokoroAneError);
}

}  // namespace
}  // namespace coravox
