/*
 * Runs the pipeline on toy models that follow a script and record their calls, then compares the
 * recorded tensors, the timings and the errors with values worked out in the tests. The fixture
 * builds an install and a pipeline on it for each test. Its synthesize helper clears the call log
 * before running, so the lookups that follow describe that run alone. Script settings stay in
 * force until a test changes them, and several tests rely on that.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <chrono>
#include <vector>

#include "engine/tts-kokoro/testing/toy_kokoro_v3_models.h"
#include "engine/tts-kokoro/v3/kokoro_ane_v3_error.h"
#include "engine/tts-kokoro/v3/kokoro_ane_v3_pipeline.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/ml/float16.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox::v3synthesistest {
namespace {

using kokorov3test::RecordedCall;
using kokorov3test::RecordedTensor;
using kokorov3test::ToyGeneratorOutput;
using kokorov3test::ToyKokoroV3Install;
using kokorov3test::ToyKokoroV3Layout;
using kokorov3test::ToyWeightsDeclaration;
using platform::ml::MultiArrayDataType;
using Kind = KokoroAneV3Error::Kind;

// Compared word for word with the error from the argument check, so the two texts must change
// together.
const std::string kBadArguments = "Expected 2...512 valid tokens, finite 256-value style and positive speed";

std::vector<std::int32_t> tokenIds(std::size_t count) {
    std::vector<std::int32_t> ids(count);
    // Gives 1, 8, 15 and so on, within 1 to 177. No id is 0, so real tokens stand apart from the
    // zero padding.
    for (std::size_t i = 0; i < count; ++i) ids[i] = static_cast<std::int32_t>(1 + (i * 7) % 177);
    return ids;
}

std::vector<float> voiceStyle() {
    std::vector<float> style(256);
    // Steps of 0.25 from -2.0 to 1.75, starting again every 16 values. Half precision holds each
    // of them exactly.
    for (std::size_t i = 0; i < style.size(); ++i) style[i] = 0.25f * static_cast<float>(i % 16) - 2.0f;
    return style;
}

// Sends the values through half precision and back, so an expected vector can be compared for
// equality with what a float16 input holds.
std::vector<float> halfRounded(std::vector<float> values) {
    for (float& value : values) value = platform::ml::float16ToFloat32(platform::ml::float32ToFloat16(value));
    return values;
}

std::set<std::string> namesOf(const std::map<std::string, RecordedTensor>& tensors) {
    std::set<std::string> names;
    for (const auto& entry : tensors) names.insert(entry.first);
    return names;
}

// Drops the measured times, which differ from run to run, and keeps the names of the steps that
// ran.
std::set<std::string> timingKeys(const KokoroAneV3Pipeline::Output& output) {
    std::set<std::string> keys;
    for (const auto& entry : output.timings) keys.insert(entry.first);
    return keys;
}

// Raw durations of one frame per token but the last, which takes the rest of `frames`.
std::vector<float> durationsFor(std::size_t tokens, int frames) {
    std::vector<float> durations(tokens, 1.0f);
    // For 10 tokens and 121 frames this is nine ones and then 112. The frame count must be at
    // least the token count, or the last duration falls below 1.
    durations.back() = static_cast<float>(frames - static_cast<int>(tokens) + 1);
    return durations;
}

// Owns the toy install and the pipeline under test, and can rebuild both when a test needs another
// model layout.
class KokoroAneV3SynthesisTest : public ::testing::Test {
protected:
    void make(ToyKokoroV3Layout layout = {}) {
        // The old pipeline goes first, before the install it was built on is replaced. The running
        // number gives each install its own directory under the same temporary one.
        pipeline.reset();
        install = std::make_unique<ToyKokoroV3Install>(temp.path() / std::to_string(++installs), registry, layout);
        pipeline = std::make_unique<KokoroAneV3Pipeline>(install->baseDirectory(), install->fastDirectory(),
                                                         install->decoderDirectory());
    }
    void SetUp() override { make(); }

    KokoroAneV3Pipeline::Output synthesize(std::size_t tokens, std::optional<int> frames = std::nullopt) {
        // Without a frame count the scripted durations stay as they are, which lets a test set its
        // own before the call.
        if (frames) install->script().durations = durationsFor(tokens, *frames);
        install->clearCalls();
        return pipeline->synthesize(tokenIds(tokens), voiceStyle(), 1.0f);
    }
    // Runs the same helper and hands back the error it threw, so the kind and the message can be
    // checked afterwards.
    KokoroAneV3Error failure(std::size_t tokens, std::optional<int> frames = std::nullopt) {
        return testsupport::thrownBy<KokoroAneV3Error>([&] { synthesize(tokens, frames); });
    }
    RecordedCall call(std::string_view key) const {
        auto found = install->lastCall(key);
        // Throwing names the model that did not run and spares the callers a check of an empty
        // optional.
        if (!found) throw std::logic_error("no run of " + std::string(key));
        return *found;
    }

    // Members are destroyed in reverse order, so the pipeline goes before the install, and both
    // before the registry and the directory declared above them.
    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
    int installs = 0;
    std::unique_ptr<ToyKokoroV3Install> install;
    std::unique_ptr<KokoroAneV3Pipeline> pipeline;
};

// Goes through values on both sides of the limits. An accepted value has to reach PostAlbert
// unchanged, and a rejected one must leave the call log empty.
TEST_F(KokoroAneV3SynthesisTest, ChecksArgumentsBeforeAnyModel) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // 177 is the highest valid id, so its neighbour 178 and a negative id mark the outside of the
    // range.
    std::vector<std::int32_t> with177 = tokenIds(4), with178 = tokenIds(4), withNegative = tokenIds(4);
    with177[1] = 177;
    with178[1] = 178;
    withNegative[2] = -1;
    std::vector<float> shortStyle = voiceStyle(), nanStyle = voiceStyle();
    shortStyle.pop_back();
    // Index 200 lies in the second half of the style, so the check has to look beyond the first
    // 128 values.
    nanStyle[200] = nan;
    struct Case {
        std::string name;
        std::vector<std::int32_t> ids;
        std::vector<float> style;
        float speed;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"2 tokens", tokenIds(2), voiceStyle(), 1.0f, true},
        {"512 tokens", tokenIds(512), voiceStyle(), 1.0f, true},
        {"1 token", tokenIds(1), voiceStyle(), 1.0f, false},
        {"513 tokens", tokenIds(513), voiceStyle(), 1.0f, false},
        {"id 177", with177, voiceStyle(), 1.0f, true},
        {"id 178", with178, voiceStyle(), 1.0f, false},
        {"id -1", withNegative, voiceStyle(), 1.0f, false},
        {"255 style values", tokenIds(4), shortStyle, 1.0f, false},
        {"NaN in the style", tokenIds(4), nanStyle, 1.0f, false},
        {"speed 0", tokenIds(4), voiceStyle(), 0.0f, false},
        {"speed -1", tokenIds(4), voiceStyle(), -1.0f, false},
        {"speed NaN", tokenIds(4), voiceStyle(), nan, false},
        {"speed inf", tokenIds(4), voiceStyle(), inf, false},
        {"speed 70000", tokenIds(4), voiceStyle(), 70000.0f, false},
        {"speed 65504", tokenIds(4), voiceStyle(), 65504.0f, true},
        {"speed 2^-24", tokenIds(4), voiceStyle(), std::ldexp(1.0f, -24), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        install->clearCalls();
        const auto run = [&] { return pipeline->synthesize(c.ids, c.style, c.speed); };
        if (c.accepted) {
            const auto output = run();
            // No durations are scripted here. Since each token gets at least one frame, as many
            // frames as tokens means exactly one for each.
            EXPECT_EQ(output.acousticFrames, static_cast<int>(c.ids.size()));
            // The speed travels as float16, yet plain equality works because the accepted speeds,
            // 1, 65504 and 2^-24, are exact in that format.
            EXPECT_EQ(call("PostAlbert").inputs.at("speed").values, std::vector<float>{c.speed});
            EXPECT_EQ(call("PostAlbert").inputs.at("input_ids").values,
                      std::vector<float>(c.ids.begin(), c.ids.end()));
        } else {
            const auto error = testsupport::thrownBy<KokoroAneV3Error>(run);
            EXPECT_EQ(error.kind(), Kind::invalidInput);
            EXPECT_EQ(error.message(), kBadArguments);
            // An empty log shows that the arguments were refused before the first model, not
            // merely that the run failed.
            EXPECT_TRUE(install->calls().empty());
        }
    }
}

// Covers a bucket that is exactly full, the step up to the next one, and a count too large for
// both, which runs at its own length.
TEST_F(KokoroAneV3SynthesisTest, PadsTokensToTheSmallestAlbertBucket) {
    struct Case {
        std::size_t tokens;
        std::string key;
        std::int64_t width;
    };
    for (const Case& c : {Case{32, "Albert_32", 32}, Case{33, "Albert_64", 64}, Case{65, "Albert", 65}}) {
        SCOPED_TRACE(c.key);
        const auto output = synthesize(c.tokens);
        const std::vector<std::string> keys = install->keysRun();
        EXPECT_EQ(keys.front(), c.key);
        // Exactly one encoder may run; falling back to a second one would show up in this count.
        EXPECT_EQ(std::count_if(keys.begin(), keys.end(), [](const std::string& key) { return key.starts_with("Albert"); }), 1);
        EXPECT_TRUE(output.timings.contains(c.key));

        const RecordedCall albert = call(c.key);
        const std::vector<std::int32_t> tokens = tokenIds(c.tokens);
        std::vector<float> ids(tokens.begin(), tokens.end());
        std::vector<float> mask(c.tokens, 1.0f);
        // Adds 31 zeros for 33 tokens in a width of 64, and nothing for 32 or 65 tokens, where the
        // width equals the count.
        ids.resize(c.width, 0.0f);
        mask.resize(c.width, 0.0f);
        EXPECT_EQ(albert.inputs.at("input_ids").shape, (std::vector<std::int64_t>{1, c.width}));
        EXPECT_EQ(albert.inputs.at("input_ids").values, ids);
        EXPECT_EQ(albert.inputs.at("attention_mask").values, mask);

        // The encoder rows of the real tokens only, next to the unpadded ids.
        const RecordedCall postAlbert = call("PostAlbert");
        const RecordedTensor& bert = postAlbert.inputs.at("bert_dur");
        EXPECT_EQ(bert.dataType, MultiArrayDataType::float16);
        EXPECT_EQ(bert.shape, (std::vector<std::int64_t>{1, static_cast<std::int64_t>(c.tokens), 768}));
        const std::vector<float>& encoded = albert.outputs.at("bert_dur").values;
        // For 33 tokens the first 25344 recorded values are expected. They are compared without
        // rounding, so the toy encoder's values have to be exact in half precision.
        EXPECT_EQ(bert.values, std::vector<float>(encoded.begin(), encoded.begin() + 768 * c.tokens));
        EXPECT_EQ(postAlbert.inputs.at("input_ids").shape, (std::vector<std::int64_t>{1, static_cast<std::int64_t>(c.tokens)}));
        EXPECT_EQ(postAlbert.inputs.at("attention_mask").values, std::vector<float>(c.tokens, 1.0f));
        const std::vector<float> style = voiceStyle();
        // The prosody input is the second half of the style, from index 128 on.
        EXPECT_EQ(postAlbert.inputs.at("style_s").values, halfRounded({style.begin() + 128, style.end()}));
    }
}

// Follows raw durations through rounding, the range check, the frame limit and the count check,
// each failure with its own input.
TEST_F(KokoroAneV3SynthesisTest, RoundsAndChecksDurations) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::string name;
        std::size_t tokens;
        std::vector<float> raw;
        std::vector<std::int32_t> durations;  // empty: the run fails with `error`
        std::string error;
    };
    // The order of the checks decides which error appears. A raw 2000 is allowed by itself, so
    // 2000 and 1 fail only as a sum of 2001. No durations sum to 0 and meet the frame limit first,
    // while 5 or 7 values for 6 tokens pass that limit and fail on the count.
    const std::vector<Case> cases = {
        {"halves away from zero", 4, {0.2f, 0.5f, 1.5f, 2.5f}, {1, 1, 2, 3}, ""},
        {"negative zero", 2, {-0.0f, 1.0f}, {1, 1}, ""},
        {"2000.5", 2, {2000.5f, 1.0f}, {}, "Invalid predicted durations"},
        {"negative", 2, {-0.5f, 1.0f}, {}, "Invalid predicted durations"},
        {"NaN", 2, {nan, 1.0f}, {}, "Invalid predicted durations"},
        {"2001 frames", 2, {2000.0f, 1.0f}, {}, "Audio exceeds 2000-frame limit"},
        {"no durations", 2, {}, {}, "Audio exceeds 2000-frame limit"},
        {"5 durations for 6 tokens", 6, {1, 1, 1, 1, 1}, {}, "Duration output holds 5 values for 6 tokens"},
        {"7 durations for 6 tokens", 6, {1, 1, 1, 1, 1, 1, 1}, {}, "Duration output holds 7 values for 6 tokens"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The helpers below are called without a frame count, so these raw values are not
        // overwritten.
        install->script().durations = c.raw;
        if (c.durations.empty()) {
            const auto error = failure(c.tokens);
            EXPECT_EQ(error.kind(), Kind::invalidInput);
            EXPECT_EQ(error.message(), c.error);
            // The bad durations have to stop the run before they reach the model that consumes
            // them.
            EXPECT_FALSE(install->lastCall("Alignment"));
            continue;
        }
        const auto output = synthesize(c.tokens);
        const int frames = std::accumulate(c.durations.begin(), c.durations.end(), 0);
        EXPECT_EQ(output.predictedDurations, c.durations);
        EXPECT_EQ(output.acousticFrames, frames);
        EXPECT_EQ(output.samples.size(), 600u * frames);
        // The model must receive the rounded integers, not the raw predictions.
        EXPECT_EQ(call("Alignment").inputs.at("pred_dur").values,
                  std::vector<float>(c.durations.begin(), c.durations.end()));
    }
}

// Checks the two sides of each bucket edge and then compares what passes between the models with
// tensors rebuilt by hand.
TEST_F(KokoroAneV3SynthesisTest, ChoosesTheDecoderBucketOrTheFullLengthVocoder) {
    struct Case {
        int frames;
        std::string decoder;  // empty: the fallback path
        std::set<std::string> timings;
    };
    // With 10 tokens the encoder is Albert_32 throughout. 120 frames fill their bucket exactly,
    // 121 need the next one, and 201 are more than either holds. NativeSource is timed although it
    // is not a model.
    const std::vector<Case> cases = {
        {120, "Decoder_120", {"Albert_32", "PostAlbert", "Alignment", "Prosody", "NativeSource", "Decoder_120", "SourceGenerator"}},
        {121, "Decoder_200", {"Albert_32", "PostAlbert", "Alignment", "Prosody", "NativeSource", "Decoder_200", "SourceGenerator"}},
        {201, "", {"Albert_32", "PostAlbert", "Alignment", "Prosody", "Noise", "Vocoder", "Tail"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        const auto output = synthesize(10, c.frames);
        EXPECT_EQ(output.acousticFrames, c.frames);
        EXPECT_EQ(output.samples.size(), 600u * c.frames);
        // The sets must match exactly, so a step that ran without being expected fails as well.
        EXPECT_EQ(timingKeys(output), c.timings);
        EXPECT_EQ(output.usedFastVocoder, !c.decoder.empty());
        const RecordedCall prosody = call("Prosody");
        const std::vector<float>& rawF0 = prosody.outputs.at("F0").values;
        if (c.decoder.empty()) {
            EXPECT_FALSE(install->lastCall("SourceGenerator"));
            const RecordedTensor f0 = call("Noise").inputs.at("F0_curve");
            EXPECT_EQ(f0.dataType, MultiArrayDataType::float32);
            // The Noise model gets F0 as Prosody returned it, without the half-precision rounding
            // that the decoder's curve goes through.
            EXPECT_EQ(f0.values, rawF0);
            EXPECT_EQ(namesOf(call("Vocoder").inputs),
                      (std::set<std::string>{"asr", "F0_curve", "N_pred", "style_timbre", "x_source_0", "x_source_1"}));
            EXPECT_EQ(call("Tail").inputs.at("x_pre").dataType, MultiArrayDataType::float32);
            EXPECT_EQ(output.samples, call("Tail").outputs.at("audio").values);
            continue;
        }
        const RecordedCall decoder = call(c.decoder);
        // The bucket is read from the recorded mask, so the expected sizes below follow the
        // decoder that ran.
        const auto bucket = static_cast<std::size_t>(decoder.inputs.at("mask").shape.back());
        std::vector<float> mask(c.frames, 1.0f);
        mask.resize(bucket, 0.0f);
        EXPECT_EQ(decoder.inputs.at("mask").values, mask);
        // Curves zero-filled from 2T to 2D.
        std::vector<float> f0 = halfRounded(rawF0);
        // For 121 frames in a bucket of 200 there are 242 curve values and then 158 zeros.
        f0.resize(2 * bucket, 0.0f);
        EXPECT_EQ(decoder.inputs.at("F0_curve").values, f0);
        const std::size_t frames = c.frames;
        const std::vector<float> aligned = call("Alignment").outputs.at("asr").values;
        std::vector<float> asr(512 * bucket, 0.0f);
        // Each of the 512 rows is padded on its own. Zeros added only at the end of the flat
        // vector would shift every row after the first.
        for (std::size_t r = 0; r < 512; ++r) {
            std::copy_n(aligned.begin() + r * frames, frames, asr.begin() + r * bucket);
        }
        EXPECT_EQ(decoder.inputs.at("asr").shape, (std::vector<std::int64_t>{1, 512, static_cast<std::int64_t>(bucket)}));
        EXPECT_EQ(decoder.inputs.at("asr").values, asr);
        // The generator sees the features cut back to 2T.
        const std::vector<float>& decoded = decoder.outputs.at("features").values;
        std::vector<float> cut(512 * 2 * frames);
        for (std::size_t r = 0; r < 512; ++r) {
            // The decoder's rows are twice the bucket long and the expected ones twice the frame
            // count, so source and target advance by different strides.
            std::copy_n(decoded.begin() + r * 2 * bucket, 2 * frames, cut.begin() + r * 2 * frames);
        }
        const RecordedTensor features = call("SourceGenerator").inputs.at("features");
        EXPECT_EQ(features.shape, (std::vector<std::int64_t>{1, 512, 2 * c.frames}));
        EXPECT_EQ(features.values, cut);
        // The samples must be the generator's audio as recorded, with no further change.
        EXPECT_EQ(output.samples, call("SourceGenerator").outputs.at("audio").values);
    }
}

TEST_F(KokoroAneV3SynthesisTest, TheExcitationIsTheNativeSpectrumOfTheProsodyF0) {
    // 150 frames run in the 200-frame decoder, so a spectrum sized by the bucket would not have
    // the expected shape.
    const auto output = synthesize(10, 150);
    // Stops the test here if the fallback path was taken, since that path has no SourceGenerator
    // call to look up.
    ASSERT_TRUE(output.usedFastVocoder);
    const std::vector<float> f0 = call("Prosody").outputs.at("F0").values;
    const RecordedTensor har = call("SourceGenerator").inputs.at("har");
    EXPECT_EQ(har.dataType, MultiArrayDataType::float32);
    EXPECT_EQ(har.shape, (std::vector<std::int64_t>{1, 22, 120 * 150 + 1}));
    // The expected spectrum comes from the pipeline's own source object. The test therefore covers
    // which curve goes in and where the result goes, not the arithmetic behind it.
    EXPECT_EQ(har.values, pipeline->source().sourceSpectrum(pipeline->source().harmonicSource(f0)));
}

// Lets the toy generator return its result under each accepted name. Only x_pre calls for the
// extra Tail step.
TEST_F(KokoroAneV3SynthesisTest, TakesTheWaveformFromWhatTheGeneratorReturns) {
    struct Case {
        ToyGeneratorOutput returned;
        bool tail;
    };
    for (const Case& c : {Case{ToyGeneratorOutput::audio, false}, Case{ToyGeneratorOutput::waveform, false},
                          Case{ToyGeneratorOutput::xPre, true}}) {
        SCOPED_TRACE(static_cast<int>(c.returned));
        install->script().generatorOutput = c.returned;
        const auto output = synthesize(4, 20);
        EXPECT_TRUE(output.usedFastVocoder);
        EXPECT_EQ(output.samples.size(), 600u * 20);
        EXPECT_EQ(output.timings.contains("Tail"), c.tail);
        // The last model to run tells whether the generator's output was taken as finished audio.
        EXPECT_EQ(install->keysRun().back(), c.tail ? "Tail" : "SourceGenerator");
        if (c.tail) {
            // Tail must receive the generator's intermediate result with its values unchanged.
            EXPECT_EQ(call("Tail").inputs.at("x_pre").values, call("SourceGenerator").outputs.at("x_pre").values);
        }
    }
    // With none of the three outputs present, the error names x_pre, the last one looked for.
    install->script().generatorOutput = ToyGeneratorOutput::none;
    const auto error = failure(4, 20);
    EXPECT_EQ(error.kind(), Kind::missingOutput);
    EXPECT_EQ(error.message(), "x_pre");
}

// Rebuilds the install with different generator declarations and compares the complete set of
// inputs, names and shapes alike.
TEST_F(KokoroAneV3SynthesisTest, FeedsTheGeneratorWhatItDeclares) {
    using Shape = std::vector<std::int64_t>;
    // The shapes below come to 60 feature columns, 600 for the x10 inputs and 3601 for the x60
    // inputs and the spectrum.
    const std::int64_t frames = 30;
    struct Case {
        std::string name;
        bool refS;
        ToyWeightsDeclaration weights;
        std::map<std::string, Shape> inputs;
    };
    const Shape plainMasks[] = {{1, 1, 2 * frames}, {1, 1, 20 * frames}, {1, 1, 120 * frames + 1}};
    const std::map<std::string, Shape> withRefS = {{"x_pre", {1, 512, 2 * frames}}, {"har", {1, 22, 120 * frames + 1}},
                                                   {"ref_s", {1, 256}},          {"mask", plainMasks[0]},
                                                   {"mask_x10", plainMasks[1]},   {"mask_x60", plainMasks[2]}};
    // Both variants start from the ref_s inputs and add the two weights, once with the length last
    // and once with it in the middle.
    std::map<std::string, Shape> rowWeights = withRefS, columnWeights = withRefS;
    rowWeights.insert({{"weights_x10", {1, 1, 20 * frames}}, {"weights_x60", {1, 1, 120 * frames + 1}}});
    columnWeights.insert({{"weights_x10", {1, 20 * frames, 1}}, {"weights_x60", {1, 120 * frames + 1, 1}}});
    const std::vector<Case> cases = {
        {"neither", false, ToyWeightsDeclaration::none,
         {{"features", {1, 512, 2 * frames}}, {"har", {1, 22, 120 * frames + 1}}, {"style_timbre", {1, 128}}}},
        {"ref_s", true, ToyWeightsDeclaration::none, withRefS},
        {"ref_s and [1, 1, N] weights", true, ToyWeightsDeclaration::rowShape, rowWeights},
        {"ref_s and [1, N, 1] weights", true, ToyWeightsDeclaration::columnShape, columnWeights},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToyKokoroV3Layout layout;
        layout.generatorDeclaresRefS = c.refS;
        layout.generatorWeights = c.weights;
        // The declaration belongs to the installed model, so a new layout needs a new install and
        // a new pipeline.
        make(layout);
        synthesize(4, frames);
        const RecordedCall generator = call("SourceGenerator");
        std::map<std::string, Shape> shapes;
        for (const auto& [name, tensor] : generator.inputs) shapes[name] = tensor.shape;
        // Comparing whole maps catches an input that is missing and also one the generator did not
        // declare.
        EXPECT_EQ(shapes, c.inputs);
        for (const auto& [name, tensor] : generator.inputs) {
            // The prefix covers mask, mask_x10 and mask_x60 together. They hold only ones because
            // the features were already cut to the real frames.
            if (name.starts_with("mask")) {
                EXPECT_EQ(tensor.values, std::vector<float>(tensor.values.size(), 1.0f)) << name;
            }
            if (name.starts_with("weights")) {
                EXPECT_EQ(tensor.dataType, MultiArrayDataType::float16);
                // The weight is a power of two, so it comes back from float16 unchanged and can be
                // compared exactly.
                EXPECT_EQ(tensor.values, std::vector<float>(tensor.values.size(), 0.0009765625f)) << name;
            }
        }
        if (c.refS) {
            // The whole style arrives in single precision, so it is compared without rounding.
            EXPECT_EQ(generator.inputs.at("ref_s").values, voiceStyle());
            // Index 1 lies in the first row, and cutting each row from 240 to 60 columns leaves
            // that value in place.
            EXPECT_EQ(generator.inputs.at("x_pre").values[1], call("Decoder_120").outputs.at("features").values[1]);
        } else {
            const std::vector<float> style = voiceStyle();
            EXPECT_EQ(generator.inputs.at("style_timbre").values, halfRounded({style.begin(), style.begin() + 128}));
        }
    }
}

// Gives each run one faulty model output and expects the error that belongs to it, whether the
// output is missing, of the wrong size or not finite.
TEST_F(KokoroAneV3SynthesisTest, RejectsMalformedModelOutputs) {
    struct Case {
        std::string name;
        std::size_t tokens;
        int frames;
        // Changes a freshly reset script in place. Only the durations are set afterwards, by the
        // helper, so a fault must not depend on them.
        std::function<void(kokorov3test::ToyKokoroV3Script&)> fault;
        Kind kind;
        std::string message;
    };
    // The frame counts steer the path: 20 frames use the decoder and 300 the fallback with Noise
    // and Tail. 20 frames need 40 F0 values, hence the errors for 41 and 39. The 33 tokens run in
    // the 64 bucket, where 32 rows give only 24576 values. The NaN case has the right 4 values for
    // 2 frames, so it gets past the count check.
    const std::vector<Case> cases = {
        {"600T - 1 samples", 4, 20, [](auto& s) { s.audioCountDelta = -1; }, Kind::invalidInput, "Invalid audio output"},
        {"600T + 1 samples", 4, 20, [](auto& s) { s.audioCountDelta = 1; }, Kind::invalidInput, "Invalid audio output"},
        {"an infinite sample", 4, 20, [](auto& s) { s.nonFiniteSampleAt = 7; }, Kind::invalidInput, "Invalid audio output"},
        {"an infinite sample from the tail", 4, 300, [](auto& s) { s.nonFiniteSampleAt = 0; }, Kind::invalidInput,
         "Invalid audio output"},
        {"2T + 1 F0 values", 4, 20, [](auto& s) { s.f0CountDelta = 1; }, Kind::invalidInput,
         "F0 output holds 41 values for 20 frames"},
        {"2T - 1 F0 values", 4, 20, [](auto& s) { s.f0CountDelta = -1; }, Kind::invalidInput,
         "F0 output holds 39 values for 20 frames"},
        {"a NaN in F0", 2, 2, [](auto& s) { s.f0 = std::vector<float>{100, std::nanf(""), 100, 100}; },
         Kind::invalidInput, "Expected 1...4000 finite F0 frames"},
        {"bert_dur short of the tokens", 33, 40, [](auto& s) { s.bertDurRows = 32; }, Kind::invalidInput,
         "Albert output holds 24576 values, fewer than 768 for each of 33 tokens"},
        {"no bert_dur", 4, 20, [](auto& s) { s.omittedOutputs = {{"Albert_32", "bert_dur"}}; }, Kind::missingOutput,
         "bert_dur"},
        {"no t_en", 4, 20, [](auto& s) { s.omittedOutputs = {{"PostAlbert", "t_en"}}; }, Kind::missingOutput, "t_en"},
        {"no features", 4, 20, [](auto& s) { s.omittedOutputs = {{"Decoder_120", "features"}}; }, Kind::missingOutput,
         "features"},
        {"no tail audio", 4, 300, [](auto& s) { s.omittedOutputs = {{"Tail", "audio"}}; }, Kind::missingOutput, "audio"},
        {"no x_source_1", 4, 300, [](auto& s) { s.omittedOutputs = {{"Noise", "x_source_1"}}; }, Kind::missingOutput,
         "x_source_1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the fault of the previous case, which would otherwise still be in force.
        install->script() = {};
        c.fault(install->script());
        const auto error = failure(c.tokens, c.frames);
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.message(), c.message);
    }
    // A failed run leaves the pipeline ready.
    install->script() = {};
    // The plain run shows that an exception neither keeps the lock nor spoils later results.
    EXPECT_EQ(synthesize(4, 20).samples.size(), 600u * 20);
}

// Requests the stop from inside a model evaluation, so the cancellation arrives in the middle of a
// run.
TEST_F(KokoroAneV3SynthesisTest, CancellingDuringAModelStopsBeforeTheNextOne) {
    std::stop_source stop;
    install->script().onEvaluate = [&stop](std::string_view key) {
        if (key == "Prosody") stop.request_stop();
    };
    // Set by hand because the test calls the pipeline directly, as the fixture's helper takes no
    // stop token.
    install->script().durations = durationsFor(4, 20);
    EXPECT_THROW(pipeline->synthesize(tokenIds(4), voiceStyle(), 1.0f, stop.get_token()), platform::CancellationError);
    // Prosody still appears in the log, but neither the decoder nor the native source's consumer
    // follows it.
    EXPECT_EQ(install->keysRun().back(), "Prosody");

    install->script().onEvaluate = nullptr;
    // Completes only if the cancelled run has released the pipeline's lock.
    const auto output = synthesize(4, 20);
    EXPECT_EQ(output.samples.size(), 600u * 20);
}

// Starts two equal runs at once and expects their model calls back to back, never mixed.
TEST_F(KokoroAneV3SynthesisTest, RunsOneSynthesisAtATime) {
    // Records the calls of a single run as the pattern. It also leaves the durations for 20 frames
    // in the script, which the two runs below use again.
    const std::vector<std::string> alone = [&] {
        synthesize(4, 20);
        return install->keysRun();
    }();
    // A slow encoder would let a second run's models in between, were the runs not serialised.
    install->script().onEvaluate = [](std::string_view key) {
        // Holds the first run inside a model long enough for the other one to get going.
        if (key == "PostAlbert") std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    install->clearCalls();
    std::thread other([&] { pipeline->synthesize(tokenIds(4), voiceStyle(), 1.0f); });
    pipeline->synthesize(tokenIds(4), voiceStyle(), 1.0f);
    // Both runs must be over before the log is read.
    other.join();
    std::vector<std::string> twice = alone;
    twice.insert(twice.end(), alone.begin(), alone.end());
    // The runs are identical, so the expected list is the same whichever of them gets the lock
    // first.
    EXPECT_EQ(install->keysRun(), twice);
}

}  // namespace
}  // namespace coravox::v3synthesistest
