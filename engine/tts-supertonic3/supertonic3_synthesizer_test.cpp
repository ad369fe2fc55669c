/*
 * Checks chunk synthesis end to end against toy models that record the inputs they get, plus the
 * array, index and noise helpers on their own. The fixture writes a toy repository into a
 * temporary folder, registers toy models for it and hands the synthesizer a loaded store, a text
 * processor and a voice style. Tests then change the toy options, run a chunk, and compare both
 * the returned samples and the recorded calls with values worked out by hand. Expected numbers
 * rest on 44100 samples per second and 512 × 6 = 3072 samples per latent frame. Scripted random
 * sources make the noise predictable where exact values are compared.
 */
#include "engine/tts-supertonic3/supertonic3_synthesizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "engine/foundation/ml/finite_model_output.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/hub/models/model_names.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "engine/tts-supertonic3/supertonic3_config.h"
#include "engine/tts-supertonic3/supertonic3_constants.h"
#include "engine/tts-supertonic3/supertonic3_model_store.h"
#include "engine/tts-supertonic3/supertonic3_text_processor.h"
#include "engine/tts-supertonic3/testing/supertonic3_toy_models.h"
#include "engine/tts-supertonic3/testing/supertonic3_toy_repo.h"
#include "platform/ml/multi_array.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace SynthNames = ModelNames::Supertonic3;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using supertonic3test::Supertonic3ToyCall;
using supertonic3test::Supertonic3ToyFault;
using supertonic3test::Supertonic3ToyModels;
using supertonic3test::Supertonic3ToyOptions;
using testsupport::thrownBy;

// These names must match the variants passed to make(): int4 bucketed runs are recorded under the
// first, int8 dynamic runs under the second. With a mismatch, callsOf would look up a model that
// never ran and find no calls.
const std::string kSynthBucket128 = SynthNames::vectorEstimatorFile("int4", 128);
const std::string kSynthDynamic = SynthNames::vectorEstimatorFile("int8", std::nullopt);

// splitmix64 from a seed: a reproducible stand-in for the system source.
Supertonic3RandomBits supertonic3SynthBits(std::uint64_t seed) {
    // The state sits behind a shared pointer because a std::function is copied freely. Copies go
    // on with one sequence instead of each starting again from the seed.
    auto state = std::make_shared<std::uint64_t>(seed);
    return [state] {
        std::uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
}

// Every draw is 0.5: each noise value is √(−2 ln 0.5) · cos(π).
Supertonic3RandomBits supertonic3SynthHalf() {
    // The low 24 bits are 0x800000, which is 2^23, and 2^23 / 2^24 = 0.5. The non-zero high bits
    // make a conversion that used more than the low 24 show up as a different noise value.
    return [] { return std::uint64_t{0xABCD000000800000ull}; };
}
// Worked out in float with the same formula rather than written as a rounded decimal, because
// several tests compare it with EXPECT_EQ. The cosine of half a turn is -1, so the value is about
// -1.17741.
const float kSynthHalfNoise = std::sqrt(-2.0f * std::log(0.5f)) * std::cos(6.2831855f * 0.5f);

// Cuts one channel's frames out of a [1, channels, frames] tensor. With the frame index fastest,
// channel c fills c × frames up to (c + 1) × frames: channel 100 of a 128-frame latent starts at
// value 12800. The offset ignores the batch index, so it reads the first batch item.
std::vector<float> supertonic3SynthChannel(const supertonic3test::Supertonic3ToyTensor& tensor, std::int64_t channel) {
    const std::int64_t frames = tensor.shape.at(2);
    return std::vector<float>(tensor.values.begin() + channel * frames, tensor.values.begin() + (channel + 1) * frames);
}

// Each test gets its own folder, registry and toy models, so options and recorded calls do not
// leak between tests. Within a test they do persist, which is why loops over cases set the options
// again and clear the calls where they count them.
class Supertonic3SynthesizerTest : public ::testing::Test {
protected:
    Supertonic3SynthesizerTest() {
        repo = supertonic3test::writeSupertonic3Items(supertonic3test::supertonic3RepositoryFolder(root.path()),
                                                     supertonic3test::supertonic3AllModelItems());
        toys.registerAt(registry, repo);
        // The indexer maps a code to itself, except for three letters that get indices no 32-bit
        // integer holds or a negative one. Text containing x, y and z therefore shows in the
        // recorded text_ids whether indices saturate, and whether -1 passes through unchanged.
        std::vector<std::int64_t> indexer(static_cast<std::size_t>(supertonic3test::kSupertonic3ToyIndexerSize));
        std::iota(indexer.begin(), indexer.end(), 0);
        indexer['x'] = 5'000'000'000;
        indexer['y'] = -1;
        indexer['z'] = -5'000'000'000;
        processor = std::make_shared<Supertonic3UnicodeProcessor>(std::move(indexer));
        style.name = "M1";
        style.ttlValues = supertonic3test::supertonic3ToyTtlValues(Supertonic3Voice::m1);
        // The dims must multiply to the value count: 1 × 50 × 256 = 12800 here and 1 × 8 × 16 =
        // 128 for the other style tensor.
        style.ttlDims = {1, 50, 256};
        style.dpValues = supertonic3test::supertonic3ToyDpValues(Supertonic3Voice::m1);
        style.dpDims = {1, 8, 16};
    }

    // Builds a synthesizer on a new store of its own. The defaults suit tests that care about
    // neither the estimator variant nor the exact noise; the fixed seed keeps those runs
    // reproducible.
    Supertonic3Synthesizer make(Supertonic3VectorEstimator variant = Supertonic3VectorEstimator::dynamic(
                                    Supertonic3Quantization::int8),
                                Supertonic3RandomBits bits = supertonic3SynthBits(7)) {
        auto store = std::make_shared<Supertonic3ModelStore>(root.path(), platform::ml::ComputeUnits::all, variant,
                                                             hub.context);
        // The synthesizer asks the store for its models but does not load them, so a chunk run
        // without this step ends in notInitialized.
        store->loadIfNeeded();
        return Supertonic3Synthesizer(AppLogger("Supertonic3Synthesizer"), store, processor, std::move(bits));
    }

    // Starts from the current options so that only the duration changes. The toy models follow new
    // options at their next run, so a synthesizer that already exists sees them without being
    // rebuilt.
    void setDuration(float seconds) {
        Supertonic3ToyOptions options = toys.options();
        options.durationSeconds = seconds;
        toys.setOptions(options);
    }

    testsupport::TempDir root;
    std::filesystem::path repo;
    hubtest::LoopbackHubSession hub;
    testsupport::SyntheticModelRegistry registry;
    Supertonic3ToyModels toys;
    std::shared_ptr<Supertonic3UnicodeProcessor> processor;
    Supertonic3VoiceStyle style;
};

TEST(Supertonic3MultiArrayTest, AValueCountThatMissesTheShapeIsReported) {
    const std::vector<std::int64_t> shape{1, 4};
    // The shape [1, 4] needs four values. One too few is tried here and two too many below, so
    // both directions of the mismatch are covered.
    const auto ints = thrownBy<Supertonic3Error>([&] { Supertonic3MultiArray::makeInt32(std::vector<std::int32_t>(3), shape); });
    EXPECT_EQ(ints.kind(), Supertonic3Error::Kind::invalidTensorShape);
    EXPECT_EQ(ints.stage(), "makeInt32");
    EXPECT_EQ(ints.expected(), "4 (shape [1, 4])");
    EXPECT_EQ(ints.got(), "3");
    const auto floats = thrownBy<Supertonic3Error>([&] { Supertonic3MultiArray::makeFloat32(std::vector<float>(6), shape); });
    EXPECT_EQ(floats.stage(), "makeFloat32");
    EXPECT_EQ(floats.expected(), "4 (shape [1, 4])");
    EXPECT_EQ(floats.got(), "6");

    const std::vector<std::int32_t> one{-9};
    // An empty shape has the product 1, so exactly one value fits and the array comes out with
    // shape [1]. By the same rule zero values are refused below, with a got of "0".
    const MultiArray scalar = Supertonic3MultiArray::makeInt32(one, std::vector<std::int64_t>{});
    EXPECT_EQ(scalar.dataType(), MultiArrayDataType::int32);
    EXPECT_EQ(scalar.shape(), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(scalar.value(std::size_t{0}), -9.0);
    EXPECT_EQ(thrownBy<Supertonic3Error>([] { Supertonic3MultiArray::makeFloat32({}, std::vector<std::int64_t>{}); }).got(),
              "0");
}

// Padded and permuted storage is read in logical order, whatever the element type.
TEST(Supertonic3MultiArrayTest, ExtractFloatsReadsEveryLayoutInLogicalOrder) {
    // The negative numbers sit at the start of a row, where a wrong stride is quick to spot, and
    // 5.5 tells integer storage from floating storage. Every value is exact in float16, so the
    // results can be compared without a tolerance.
    const std::vector<float> logical{1, 2, 3, -4, 5.5f, 6, 7, 8, -9, 10, 11, 12};  // shape [2, 2, 3]
    struct Layout {
        const char* name;
        MultiArray::Shape storage;
        MultiArray::Shape strides;
    };
    // All four layouts hold the same logical [2, 2, 3] array and differ in where elements lie. The
    // value -4 at [0, 1, 0] is at offset 3 when dense, 5 with padded rows and 1 with the channel
    // last. A reader that copied storage front to back would pass only the dense case.
    const Layout layouts[] = {
        {"dense", {2, 2, 3}, {6, 3, 1}},
        {"padded rows", {2, 2, 5}, {10, 5, 1}},
        {"padded planes", {2, 3, 3}, {9, 3, 1}},
        {"channel last", {2, 3, 2}, {6, 1, 2}},
    };
    for (MultiArrayDataType type : {MultiArrayDataType::float32, MultiArrayDataType::float16,
                                    MultiArrayDataType::int32, MultiArrayDataType::float64}) {
        for (const Layout& layout : layouts) {
            SCOPED_TRACE(std::string(platform::ml::dataTypeName(type)) + " " + layout.name);
            const MultiArray storage(layout.storage, type);
            MultiArray array = storage.view(0, {2, 2, 3}, layout.strides);
            for (std::size_t i = 0; i < logical.size(); ++i) array.setValue(i, logical[i]);
            std::vector<float> expected = logical;
            // Storing 5.5 in an integer array drops the fraction, so element 4 reads back as 5.
            if (type == MultiArrayDataType::int32) expected[4] = 5.0f;
            EXPECT_EQ(Supertonic3MultiArray::extractFloats(array), expected);
        }
    }
}

TEST(Supertonic3NarrowIndexTest, IndicesSaturateAtThe32BitLimits) {
    // Covers values beyond each limit, values exactly on each limit, and ordinary ones that must
    // stay as they are. The minimum is spelled as a subtraction because 2147483648 does not fit an
    // int before the minus sign is applied.
    const std::pair<std::int64_t, std::int32_t> cases[] = {
        {5'000'000'000, 2'147'483'647},   {2'147'483'647, 2'147'483'647}, {-1, -1}, {0, 0},
        {-5'000'000'000, -2'147'483'647 - 1}, {-2'147'483'648, -2'147'483'647 - 1}, {65, 65},
    };
    for (const auto& [index, narrowed] : cases) EXPECT_EQ(supertonic3NarrowIndex(index), narrowed) << index;
}

TEST(Supertonic3NoiseTest, TheLatentLengthCoversTheLongestDurationInWholeFrames) {
    struct Case {
        std::vector<float> durations;
        std::int64_t frames;
        std::vector<std::int64_t> ones;  // mask ones per item
    };
    // Frames are samples divided by 3072, rounded up. One second is 44100 / 3072 = 14.4, so 15
    // frames; 0.05 s is 2205 samples, so 1; half a second is 22050 / 3072 = 7.2, so 8. In the
    // batch of two the longer item sets the length, and the shorter one has 8 mask ones followed
    // by 7 zeros. No durations give empty arrays.
    const Case cases[] = {
        {{1.0f}, 15, {15}},
        {{0.05f}, 1, {1}},
        {{}, 0, {}},
        {{1.0f, 0.5f}, 15, {15, 8}},
    };
    for (const Case& c : cases) {
        const Supertonic3NoisyLatent latent =
            Supertonic3Synthesizer::sampleNoisyLatent(c.durations, 44100, 512, 6, 24, supertonic3SynthHalf());
        EXPECT_EQ(latent.latentLength, c.frames);
        // The latent dim times the compress factor: 24 × 6 = 144.
        EXPECT_EQ(latent.channels, 144);
        EXPECT_EQ(latent.batch, static_cast<std::int64_t>(c.durations.size()));
        ASSERT_EQ(latent.noise.size(), c.durations.size() * 144 * static_cast<std::size_t>(c.frames));
        ASSERT_EQ(latent.latentMask.size(), c.durations.size() * static_cast<std::size_t>(c.frames));
        for (std::size_t b = 0; b < c.ones.size(); ++b) {
            for (std::int64_t t = 0; t < c.frames; ++t) {
                const bool inside = t < c.ones[b];
                EXPECT_EQ(latent.latentMask[b * c.frames + t], inside ? 1.0f : 0.0f);
                for (std::int64_t ch : {0, 77, 143}) {
                    // Noise is laid out batch, channel, frame, so the index is (b × 144 + ch) ×
                    // frames + t. Frames past an item's own length must hold 0 as well as being
                    // masked out, or the padding of a shorter item would carry noise.
                    EXPECT_EQ(latent.noise[(b * 144 + ch) * c.frames + t], inside ? kSynthHalfNoise : 0.0f);
                }
            }
        }
    }
    EXPECT_NEAR(kSynthHalfNoise, -1.1774100f, 1e-6f);
}

TEST(Supertonic3NoiseTest, TheSameSourceGivesTheSameNoiseAndTheSystemSourceNever) {
    const std::vector<float> d{1.0f};
    auto draw = [&](const Supertonic3RandomBits& bits) {
        return Supertonic3Synthesizer::sampleNoisyLatent(d, 44100, 512, 6, 24, bits).noise;
    };
    const std::vector<float> a = draw(supertonic3SynthBits(3));
    EXPECT_EQ(a, draw(supertonic3SynthBits(3)));
    EXPECT_NE(a, draw(supertonic3SynthBits(4)));
    const Supertonic3RandomBits system = supertonic3SystemRandomBits();
    EXPECT_NE(draw(system), draw(system));
    // Two separately made system sources must differ too, not just two draws from one source.
    EXPECT_NE(draw(supertonic3SystemRandomBits()), draw(supertonic3SystemRandomBits()));
    // Standard normal draws: the mean and the spread of 2160 values stay near 0 and 1.
    const double mean = std::accumulate(a.begin(), a.end(), 0.0) / static_cast<double>(a.size());
    double square = 0.0;
    for (float v : a) square += (v - mean) * (v - mean);
    // For 2160 independent normal draws (144 channels × 15 frames) the mean strays by about 1 /
    // √2160 = 0.02, so 0.1 leaves wide room. The seed is fixed, so the outcome does not vary from
    // run to run.
    EXPECT_NEAR(mean, 0.0, 0.1);
    EXPECT_NEAR(std::sqrt(square / static_cast<double>(a.size())), 1.0, 0.1);
}

TEST_F(Supertonic3SynthesizerTest, SpeedScalesThePredictedDurationWithAFloor) {
    struct Case {
        float predicted;
        float speed;
        float duration;
        std::int64_t frames;
    };
    // The duration is the prediction divided by the speed: 1.0 / 2.0 = 0.5 s. A result below 0.05
    // s is raised to 0.05, as for 0.02. Speeds of 0, -1 and 0.01 all give 10 s, which is 0.5 /
    // 0.05, so a tiny or negative speed neither divides by zero nor yields a negative length. Ten
    // seconds take 441000 / 3072 = 143.6, so 144 frames.
    const Case cases[] = {
        {1.0f, 1.0f, 1.0f, 15},  {0.02f, 1.0f, 0.05f, 1}, {1.0f, 2.0f, 0.5f, 8},
        {0.5f, 0.0f, 10.0f, 144}, {0.5f, -1.0f, 10.0f, 144}, {0.5f, 0.01f, 10.0f, 144},
    };
    Supertonic3Synthesizer synth = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.predicted) + " at speed " + std::to_string(c.speed));
        setDuration(c.predicted);
        toys.clearCalls();
        const Supertonic3ChunkResult result = synth.synthesizeChunk("Hello.", "en", style, 2, c.speed);
        EXPECT_FLOAT_EQ(result.duration, c.duration);
        // Whole frames decode to more audio than was asked for, and the surplus is cut. At 0.5 s,
        // 8 frames cover 24576 samples and 22050 are kept.
        const std::int64_t kept = static_cast<std::int64_t>(44100.0f * c.duration);
        EXPECT_EQ(static_cast<std::int64_t>(result.samples.size()), kept);
        EXPECT_EQ(toys.lastCallOf(kSynthDynamic).input("noisy_latent").shape, (std::vector<std::int64_t>{1, 144, c.frames}));
        EXPECT_EQ(toys.lastCallOf(SynthNames::vocoderFile).input("latent").shape, (std::vector<std::int64_t>{1, 144, c.frames}));
    }
}

TEST_F(Supertonic3SynthesizerTest, ADurationWithoutASampleCountIsRefusedBeforeTheEstimator) {
    Supertonic3Synthesizer synth = make();
    // 1e30 is a finite float, but times 44100 it is far beyond the 64-bit range of about 9.2e18.
    // It has to be refused before the conversion to an integer, which is undefined in C++ for such
    // a value.
    for (float predicted : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f}) {
        SCOPED_TRACE(predicted);
        setDuration(predicted);
        toys.clearCalls();
        const auto error = thrownBy<Supertonic3Error>([&] { synth.synthesizeChunk("Hello.", "en", style, 2, 1.0f); });
        EXPECT_EQ(error.kind(), Supertonic3Error::Kind::inferenceFailed);
        EXPECT_EQ(error.stage(), "duration_predictor");
        EXPECT_TRUE(toys.callsOf(kSynthDynamic).empty());
    }
}

TEST_F(Supertonic3SynthesizerTest, TheModelsGetTheChunkTensors) {
    Supertonic3Synthesizer synth = make(Supertonic3VectorEstimator::dynamic(Supertonic3Quantization::int8),
                                        supertonic3SynthHalf());
    const Supertonic3ChunkResult result = synth.synthesizeChunk("Hi xyz", "en", style, 4, 1.0f);

    const Supertonic3ToyCall dp = toys.lastCallOf(SynthNames::durationPredictorFile);
    EXPECT_EQ(dp.input("text_ids").shape, (std::vector<std::int64_t>{1, 128}));
    EXPECT_EQ(dp.input("text_ids").dataType, MultiArrayDataType::int32);
    EXPECT_EQ(dp.input("text_mask").shape, (std::vector<std::int64_t>{1, 1, 128}));
    EXPECT_EQ(dp.input("style_dp").shape, (std::vector<std::int64_t>{1, 8, 16}));
    EXPECT_EQ(dp.input("style_dp").values, style.dpValues);
    const std::vector<float>& ids = dp.input("text_ids").values;
    // The toy records inputs as floats, so the 32-bit maximum is rounded to 2147483648. The
    // expected value goes through the same cast and still matches.
    EXPECT_NE(std::find(ids.begin(), ids.end(), static_cast<float>(std::numeric_limits<std::int32_t>::max())), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), -1.0f), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), static_cast<float>(std::numeric_limits<std::int32_t>::min())), ids.end());

    const Supertonic3ToyCall te = toys.lastCallOf(SynthNames::textEncoderFile);
    EXPECT_EQ(te.input("text_ids").values, ids);
    EXPECT_EQ(te.input("style_ttl").shape, (std::vector<std::int64_t>{1, 50, 256}));
    EXPECT_EQ(te.input("style_ttl").values, style.ttlValues);

    const std::vector<Supertonic3ToyCall> steps = toys.callsOf(kSynthDynamic);
    ASSERT_EQ(steps.size(), 4u);
    for (std::size_t s = 0; s < steps.size(); ++s) {
        // Steps count from 0 while the total stays at 4, so the estimator sees 0, 1, 2, 3 and
        // never the total itself.
        EXPECT_EQ(steps[s].input("current_step").values, std::vector<float>{static_cast<float>(s)});
        EXPECT_EQ(steps[s].input("total_step").values, std::vector<float>{4.0f});
        EXPECT_EQ(steps[s].input("text_emb").shape, (std::vector<std::int64_t>{1, 4, 128}));
        // The toy encoder puts the first text id into its output, so finding it here shows that
        // the encoder's result for this text reached the estimator.
        EXPECT_EQ(steps[s].input("text_emb").values[0], ids[0]);
        EXPECT_EQ(steps[s].input("latent_mask").values, std::vector<float>(15, 1.0f));
        // Each step adds a quarter to the latent it got.
        const float expected = kSynthHalfNoise + 0.25f * static_cast<float>(s);
        // The first and last values are both checked, so feeding an earlier latent back in, or
        // updating only part of it, would show. Step 2, for example, must receive the noise plus
        // 0.5.
        EXPECT_FLOAT_EQ(steps[s].input("noisy_latent").values[0], expected);
        EXPECT_FLOAT_EQ(steps[s].input("noisy_latent").values.back(), expected);
    }
    const std::vector<float> latent = toys.lastCallOf(SynthNames::vocoderFile).input("latent").values;
    ASSERT_EQ(latent.size(), 144u * 15u);
    // Four steps of a quarter add 1.0 in total, so the vocoder must get the output of the last
    // step, not its input.
    EXPECT_FLOAT_EQ(latent[0], kSynthHalfNoise + 1.0f);
    ASSERT_EQ(result.samples.size(), 44100u);
    EXPECT_FLOAT_EQ(result.samples.back(), kSynthHalfNoise + 1.0f);
}

TEST_F(Supertonic3SynthesizerTest, ABucketedEstimatorSeesAPaddedLatentAndTheVocoderTheCutOne) {
    Supertonic3Synthesizer synth = make(Supertonic3VectorEstimator::aneBucketed(Supertonic3Quantization::int4),
                                        supertonic3SynthHalf());
    synth.synthesizeChunk("Hello.", "en", style, 2, 1.0f);
    const std::vector<Supertonic3ToyCall> steps = toys.callsOf(kSynthBucket128);
    ASSERT_EQ(steps.size(), 2u);
    const auto& noisy = steps[0].input("noisy_latent");
    EXPECT_EQ(noisy.shape, (std::vector<std::int64_t>{1, 144, 128}));
    for (std::int64_t c : {0, 100, 143}) {
        // One second needs 15 frames, and the bucket takes 128, so each channel is 15 noise values
        // followed by 113 zeros. Padding has to be added per channel: appended once at the end of
        // the flat data, it would shift every channel after the first.
        std::vector<float> row(128, 0.0f);
        std::fill_n(row.begin(), 15, kSynthHalfNoise);
        EXPECT_EQ(supertonic3SynthChannel(noisy, c), row);
    }
    std::vector<float> mask(128, 0.0f);
    std::fill_n(mask.begin(), 15, 1.0f);
    EXPECT_EQ(steps[0].input("latent_mask").shape, (std::vector<std::int64_t>{1, 1, 128}));
    EXPECT_EQ(steps[0].input("latent_mask").values, mask);
    const Supertonic3ToyCall vocoder = toys.lastCallOf(SynthNames::vocoderFile);
    const auto& latent = vocoder.input("latent");
    // The 113 padded frames are cut again before decoding. Two steps of a half each have added 1.0
    // to the 15 that remain.
    EXPECT_EQ(latent.shape, (std::vector<std::int64_t>{1, 144, 15}));
    EXPECT_EQ(supertonic3SynthChannel(latent, 143), std::vector<float>(15, kSynthHalfNoise + 1.0f));
}

// The bucket hands back padded storage (in its own element type); the result must not change.
TEST_F(Supertonic3SynthesizerTest, PaddedEstimatorAndVocoderOutputsReadAsDenseOnes) {
    for (MultiArrayDataType type : {MultiArrayDataType::float32, MultiArrayDataType::float16}) {
        SCOPED_TRACE(std::string(platform::ml::dataTypeName(type)));
        Supertonic3Synthesizer synth = make(Supertonic3VectorEstimator::aneBucketed(Supertonic3Quantization::int4));
        std::vector<float> results[2];
        for (bool padded : {false, true}) {
            Supertonic3ToyOptions options;
            options.paddedOutputs = padded;
            options.outputType = type;
            toys.setOptions(options);
            toys.clearCalls();
            // A new synthesizer with a newly seeded source per run gives the dense and the padded
            // run equal noise. Reusing one would move the source on, and the results would differ
            // for that reason alone. The loaded store is shared.
            const Supertonic3Synthesizer fresh(synth.logger(), synth.store(), synth.processor(), supertonic3SynthBits(11));
            results[padded ? 1 : 0] = fresh.synthesizeChunk("Hello.", "en", style, 3, 1.0f).samples;
            const Supertonic3ToyCall vocoder = toys.lastCallOf(SynthNames::vocoderFile);
            EXPECT_EQ(vocoder.input("latent").shape, (std::vector<std::int64_t>{1, 144, 15}));
        }
        ASSERT_EQ(results[0].size(), 44100u);
        EXPECT_EQ(results[1], results[0]);
    }
}

TEST_F(Supertonic3SynthesizerTest, NoStepsLetTheVocoderDecodeTheNoise) {
    Supertonic3Synthesizer synth = make(Supertonic3VectorEstimator::dynamic(Supertonic3Quantization::int8),
                                        supertonic3SynthHalf());
    const Supertonic3ChunkResult result = synth.synthesizeChunk("Hello.", "en", style, 0, 1.0f);
    EXPECT_TRUE(toys.callsOf(kSynthDynamic).empty());
    // With zero steps the latent reaches the vocoder as drawn, so every value equals the noise
    // constant.
    EXPECT_EQ(toys.lastCallOf(SynthNames::vocoderFile).input("latent").values, std::vector<float>(144 * 15, kSynthHalfNoise));
    EXPECT_EQ(result.samples, std::vector<float>(44100, kSynthHalfNoise));

    // Unlike zero, a negative count is an error, reported under the stage the steps belong to.
    const auto negative = thrownBy<Supertonic3Error>([&] { synth.synthesizeChunk("Hello.", "en", style, -1, 1.0f); });
    EXPECT_EQ(negative.kind(), Supertonic3Error::Kind::inferenceFailed);
    EXPECT_EQ(negative.stage(), "vector_estimator");
}

TEST_F(Supertonic3SynthesizerTest, AShortVocoderOutputComesBackWhole) {
    Supertonic3Synthesizer synth = make();
    // Both lengths are below the 44100 samples that one second asks for. The output is neither
    // padded nor refused, even when empty, and the reported duration stays at the predicted 1.0 s
    // instead of being worked out from the samples.
    for (std::int64_t samples : {100, 0}) {
        Supertonic3ToyOptions options;
        options.wavSamples = samples;
        toys.setOptions(options);
        const Supertonic3ChunkResult result = synth.synthesizeChunk("Hello.", "en", style, 1, 1.0f);
        EXPECT_EQ(static_cast<std::int64_t>(result.samples.size()), samples);
        EXPECT_FLOAT_EQ(result.duration, 1.0f);
    }
}

TEST_F(Supertonic3SynthesizerTest, ANonFiniteVocoderSampleIsNoAudio) {
    struct Case {
        float value;
        std::int64_t index;
    };
    // 44100 of the vocoder's 46080 samples are kept: the last kept one counts too.
    const Case cases[] = {{std::numeric_limits<float>::quiet_NaN(), 1000},
                          {std::numeric_limits<float>::infinity(), 44099}};
    Supertonic3Synthesizer synth = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Supertonic3ToyOptions options;
        options.wavValues[c.index] = c.value;
        toys.setOptions(options);
        toys.clearCalls();
        const auto error =
            thrownBy<NonFiniteModelOutputError>([&] { synth.synthesizeChunk("Hello.", "en", style, 2, 1.0f); });
        // The failure has its own error type, which names the model, the output and the position
        // of the bad sample instead of a stage.
        EXPECT_EQ(error.model(), "Supertonic-3 vocoder");
        EXPECT_EQ(error.output(), "wav");
        EXPECT_EQ(error.index(), static_cast<std::size_t>(c.index));
        // A single vocoder call shows that the decode is not repeated after a bad sample.
        EXPECT_EQ(toys.callsOf(SynthNames::vocoderFile).size(), 1u);
    }
}

TEST_F(Supertonic3SynthesizerTest, TheSameSourceGivesTheSameSamples) {
    Supertonic3Synthesizer first = make(Supertonic3VectorEstimator::dynamic(Supertonic3Quantization::int8),
                                        supertonic3SynthBits(5));
    // Shares the store with the first synthesizer but has its own source from the same seed, so
    // equal samples can come only from equal noise.
    const Supertonic3Synthesizer second(first.logger(), first.store(), first.processor(), supertonic3SynthBits(5));
    const std::vector<float> a = first.synthesizeChunk("Hello.", "en", style, 2, 1.0f).samples;
    EXPECT_EQ(a, second.synthesizeChunk("Hello.", "en", style, 2, 1.0f).samples);
    // The source moves on: the next call draws other noise.
    EXPECT_NE(a, first.synthesizeChunk("Hello.", "en", style, 2, 1.0f).samples);
    // Leaves out the last argument to exercise the default system source.
    const Supertonic3Synthesizer system(first.logger(), first.store(), first.processor());
    EXPECT_NE(system.synthesizeChunk("Hello.", "en", style, 2, 1.0f).samples,
              system.synthesizeChunk("Hello.", "en", style, 2, 1.0f).samples);
}

TEST_F(Supertonic3SynthesizerTest, AStyleThatMissesItsDimsFailsAsATensor) {
    Supertonic3Synthesizer synth = make();
    Supertonic3VoiceStyle wrong = style;
    // The count stays at 12800, but the dims now multiply to 1 × 50 × 128 = 6400. The values
    // themselves are unremarkable, so only the mismatch can cause the failure.
    wrong.ttlValues.assign(12800, 0.5f);
    wrong.ttlDims = {1, 50, 128};
    const auto error = thrownBy<Supertonic3Error>([&] { synth.synthesizeChunk("Hello.", "en", wrong, 2, 1.0f); });
    EXPECT_EQ(error.kind(), Supertonic3Error::Kind::invalidTensorShape);
    EXPECT_EQ(error.stage(), "tensor");
    EXPECT_EQ(error.expected(), "[1, 50, 128]");
    // A search limited to position 0 tests for a prefix; the text after the bracket is left open.
    EXPECT_EQ(error.got().rfind("len=12800 (", 0), 0u) << error.got();
    // No model has run, so the style is checked before the duration predictor starts.
    EXPECT_TRUE(toys.calls().empty());

    // The first entry of the dims is the batch, replaced by 1.
    Supertonic3VoiceStyle batched = style;
    // Taken literally, 7 × 8 × 16 would need 896 values and fail. With the batch entry replaced by
    // 1, the 128 values fit.
    batched.dpDims = {7, 8, 16};
    synth.synthesizeChunk("Hello.", "en", batched, 1, 1.0f);
    EXPECT_EQ(toys.lastCallOf(SynthNames::durationPredictorFile).input("style_dp").shape,
              (std::vector<std::int64_t>{1, 8, 16}));
}

TEST_F(Supertonic3SynthesizerTest, AFailingModelEndsTheChunkNamingItsStage) {
    struct Case {
        std::string bundle;
        Supertonic3ToyFault fault;
        std::string stage;
        std::string underlying;
    };
    // Covers a model that throws and one that answers without the expected output. Both end as
    // inferenceFailed with the stage's name, and the underlying text tells them apart.
    const Case cases[] = {
        {std::string(SynthNames::durationPredictorFile), Supertonic3ToyFault::throws, "duration_predictor",
         "toy DurationPredictor.mlmodelc refused the input"},
        {std::string(SynthNames::durationPredictorFile), Supertonic3ToyFault::missingOutput, "duration_predictor",
         "missing 'duration' output"},
        {std::string(SynthNames::textEncoderFile), Supertonic3ToyFault::missingOutput, "text_encoder",
         "missing 'text_emb' output"},
        {kSynthDynamic, Supertonic3ToyFault::throws, "vector_estimator", "toy " + kSynthDynamic + " refused the input"},
        {kSynthDynamic, Supertonic3ToyFault::missingOutput, "vector_estimator", "missing 'denoised_latent' output"},
        {std::string(SynthNames::vocoderFile), Supertonic3ToyFault::missingOutput, "vocoder", "missing 'wav' output"},
    };
    Supertonic3Synthesizer synth = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundle);
        // Fresh options for each case, so the fault of the previous case does not stay active and
        // fail an earlier stage.
        Supertonic3ToyOptions options;
        options.faults[c.bundle] = c.fault;
        toys.setOptions(options);
        const auto error = thrownBy<Supertonic3Error>([&] { synth.synthesizeChunk("Hello.", "en", style, 2, 1.0f); });
        EXPECT_EQ(error.kind(), Supertonic3Error::Kind::inferenceFailed);
        EXPECT_EQ(error.stage(), c.stage);
        EXPECT_NE(error.underlying().find(c.underlying), std::string::npos) << error.underlying();
        EXPECT_EQ(std::string(error.what()), "Supertonic3 " + c.stage + " inference failed: " + error.underlying());
    }
}

TEST_F(Supertonic3SynthesizerTest, TextFailuresAndAnUnloadedStoreComeFirst) {
    Supertonic3Synthesizer synth = make();
    EXPECT_EQ(thrownBy<Supertonic3Error>([&] { synth.synthesizeChunk("Hello.", "xx", style, 2, 1.0f); }).kind(),
              Supertonic3Error::Kind::unsupportedLanguage);
    // Text made only of spaces counts as empty.
    EXPECT_EQ(thrownBy<Supertonic3Error>([&] { synth.synthesizeChunk("   ", "en", style, 2, 1.0f); }).kind(),
              Supertonic3Error::Kind::emptyText);
    // Checked before the unload below, so it covers both text failures: neither reached a model.
    EXPECT_TRUE(toys.calls().empty());
    // The synthesizer holds the same store rather than its models, so unloading it from outside
    // takes effect at the next chunk.
    synth.store()->unload();
    EXPECT_EQ(thrownBy<Supertonic3Error>([&] { synth.synthesizeChunk("Hello.", "en", style, 2, 1.0f); }).kind(),
              Supertonic3Error::Kind::notInitialized);
}

}  // namespace
}  // namespace coravox
