/*
 * Runs the synthesizer end to end against toy encoder and decoder models that record the inputs
 * they were given. A typical case sets the encoder's log durations or the decoder's output through
 * options, builds a rig, runs a few tokens and inspects the samples or the recorded decoder runs.
 * An empty record shows that a refusal came before that model ran. The noise source, the duration
 * rule and the array helpers are also called directly, where exact numbers would be hard to see
 * through a whole run.
 */
#include "engine/tts-vozudod/vozudod_synthesizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <cstdint>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

#include "engine/foundation/ml/finite_model_output.h"
#include "engine/tts-vozudod/testing/vozudod_toy_models.h"
#include "engine/tts-vozudod/testing/vozudod_toy_repo.h"
#include "engine/tts-vozudod/vozudod_constants.h"
#include "engine/tts-vozudod/vozudod_model_store.h"
#include "platform/ml/float16.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using testsupport::thrownBy;
using vozudodtest::VozudodToyDecoderOptions;
using vozudodtest::VozudodToyEncoderOptions;

// Written out again because the synthesizer's own constant is local to its source file.
constexpr std::uint64_t kVozudodTestGamma = 0x9E3779B97F4A7C15ULL;

// A store loaded from toy bundles in a temp folder, and a synthesizer over it.
struct VozudodRig {
    // The bundle is written and registered in the body, before loadIfNeeded asks for it. Passing
    // load as false leaves the store unloaded, for the test of that state.
    explicit VozudodRig(VozudodToyEncoderOptions encoder = {}, VozudodToyDecoderOptions decoder = {},
                        VozudodVariant variant = VozudodVariant::micro, bool load = true)
        : models(std::move(encoder), decoder),
          store(std::make_shared<VozudodModelStore>(variant, dir.path(), platform::ml::ComputeUnits::cpuOnly)),
          synthesizer(store, variant) {
        models.registerAt(registry, vozudodtest::writeVozudodVariant(dir.path(), variant));
        if (load) store->loadIfNeeded();
    }

    // Ids count up from 1, so none equals the padding id 0. The default noiseScale of 0 makes the
    // latent equal the expanded means, so the seed has no effect unless a test raises it.
    std::vector<float> run(std::int64_t tokenCount, std::uint64_t seed = 7, float noiseScale = 0.0f,
                           float speed = 1.0f) const {
        std::vector<std::int32_t> ids(static_cast<std::size_t>(tokenCount));
        std::iota(ids.begin(), ids.end(), 1);
        return synthesizer.synthesize(ids, seed, noiseScale, speed);
    }

    // Members are built in this order, whatever the initializer list says: the folder exists
    // before the store takes its path, and the store before the synthesizer shares it. Destruction
    // runs in reverse, so the folder goes last.
    testsupport::TempDir dir;
    testsupport::SyntheticModelRegistry registry;
    vozudodtest::VozudodToyModels models;
    std::shared_ptr<VozudodModelStore> store;
    VozudodSynthesizer synthesizer;
};

// Log durations whose ceiling at speed 1 is `frames[t]` (half a frame below each count).
std::function<float(std::int64_t)> vozudodLogwForFrames(std::vector<float> frames) {
    // The half frame of slack keeps rounding in log and exp from crossing a whole number: 100 is
    // stored as log(99.5), which comes back near 99.5 and rounds up to 100. Tokens past the list
    // get 0, which is one frame at speed 1.
    return [frames](std::int64_t t) {
        return t < static_cast<std::int64_t>(frames.size()) ? std::log(frames[static_cast<std::size_t>(t)] - 0.5f)
                                                            : 0.0f;
    };
}

VozudodToyEncoderOptions vozudodEncoderWithFrames(std::vector<float> frames) {
    VozudodToyEncoderOptions options;
    options.logw = vozudodLogwForFrames(std::move(frames));
    return options;
}

// Compares exactly, so a mask entry of any other value is left out of the count.
std::int64_t vozudodOnes(const std::vector<float>& mask) {
    return std::count(mask.begin(), mask.end(), 1.0f);
}

TEST(VozudodSynthesizerTest, TokenCountOutsideTheEncoderWidthIsRefusedBeforeAnyPrediction) {
    VozudodRig rig;
    // The nearest counts on either side of the accepted range.
    for (const std::int64_t count : {0, 513}) {
        const auto error = thrownBy<VozudodError>([&] { rig.run(count); });
        EXPECT_EQ(error.kind(), VozudodError::Kind::inputProcessingFailed);
        EXPECT_EQ(std::string(error.what()), "Vozudod input processing failed: token count " + std::to_string(count) +
                                                 " out of range (1...512)");
    }
    // Nothing was recorded, so both counts were refused before the encoder ran.
    EXPECT_TRUE(rig.models.encoderTokens().empty());
}

TEST(VozudodSynthesizerTest, SpeedThatIsNotFiniteAndPositiveIsRefusedBeforeAnyPrediction) {
    VozudodRig rig;
    const float inf = std::numeric_limits<float>::infinity();
    // -0.0 compares equal to 0 and NaN fails every comparison, so a test for negative values alone
    // would let both through.
    for (const float speed : {0.0f, -0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), inf, -inf}) {
        SCOPED_TRACE(speed);
        EXPECT_EQ(thrownBy<VozudodError>([&] { rig.run(4, 7, 0.0f, speed); }).kind(),
                  VozudodError::Kind::inputProcessingFailed);
        // durations() can be called without synthesize, so it has to refuse the same speeds by
        // itself.
        const std::vector<float> logw(4, 0.0f);
        EXPECT_EQ(thrownBy<VozudodError>([&] { vozudod_detail::durations(logw, 4, speed); }).kind(),
                  VozudodError::Kind::inputProcessingFailed);
    }
    // The default stream format prints -1.0f without decimals, hence "-1" in the text.
    EXPECT_EQ(std::string(thrownBy<VozudodError>([&] { rig.run(4, 7, 0.0f, -1.0f); }).what()),
              "Vozudod input processing failed: speed -1 is not a finite positive number");
    EXPECT_TRUE(rig.models.encoderTokens().empty());
}

TEST(VozudodSynthesizerTest, EncoderGetsTheIdsAndMaskPaddedToItsWidth) {
    VozudodRig rig;
    // Id 0 appears among the real tokens, so the mask must mark five positions although only two
    // ids are nonzero. A mask derived from the ids would fail here.
    rig.synthesizer.synthesize(std::vector<std::int32_t>{0, 43, 0, 16, 0}, 1, 0.0f, 1.0f);
    ASSERT_EQ(rig.models.encoderTokens().size(), 1u);
    std::vector<std::int32_t> tokens(512, 0);
    tokens[1] = 43;
    tokens[3] = 16;
    std::vector<float> mask(512, 0.0f);
    std::fill_n(mask.begin(), 5, 1.0f);
    EXPECT_EQ(rig.models.encoderTokens()[0], tokens);
    EXPECT_EQ(rig.models.encoderMasks()[0], mask);
}

TEST(VozudodSynthesizerTest, TotalFramesPickTheSmallestBucketAndSetTheLength) {
    struct Case {
        std::vector<float> frames;
        std::int64_t total;
        std::int64_t bucket;
    };
    // The totals sit on both sides of the bucket limits: 256 and 1024 fit exactly, while 257 and
    // 1025 move up to 384 and 2048. The last case uses the largest total that is accepted.
    const std::vector<Case> cases = {
        {{1}, 1, 256},
        {{100, 156}, 256, 256},
        {{200, 57}, 257, 384},
        {{100, 100, 100}, 300, 384},
        {{1000, 24}, 1024, 1024},
        {{1025}, 1025, 2048},
        {{1024, 1024}, 2048, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        VozudodRig rig(vozudodEncoderWithFrames(c.frames));
        const std::vector<float> samples = rig.run(static_cast<std::int64_t>(c.frames.size()));
        // The length follows the total and not the bucket: 257 frames give 65792 samples although
        // the decoder ran with 384 frames.
        EXPECT_EQ(static_cast<std::int64_t>(samples.size()), c.total * 256);
        ASSERT_EQ(rig.models.decoderRuns().size(), 1u);
        const vozudodtest::VozudodDecoderRun run = rig.models.decoderRuns()[0];
        EXPECT_EQ(run.bucket, c.bucket);
        EXPECT_EQ(vozudodOnes(run.yMask), c.total);
        // Together with the count above, this shows that the ones form a single run from the start
        // of the mask.
        EXPECT_TRUE(std::all_of(run.yMask.begin(), run.yMask.begin() + c.total, [](float v) { return v == 1.0f; }));
        // The latent always spans the whole bucket, padding included, for each of the 192
        // channels.
        EXPECT_EQ(static_cast<std::int64_t>(run.z.size()), 192 * c.bucket);
    }
}

TEST(VozudodSynthesizerTest, ThreeHundredFramesGiveSeventySixThousandEightHundredSamples) {
    VozudodRig rig(vozudodEncoderWithFrames({100, 100, 100}));
    // 300 frames × 256 samples per frame; what the 384 bucket adds beyond that is cut.
    EXPECT_EQ(rig.run(3).size(), 76'800u);
}

TEST(VozudodSynthesizerTest, ShorterDecoderAudioKeepsWhatItHas) {
    VozudodToyDecoderOptions decoder;
    // Far below the 76800 samples that 300 frames call for. The result takes the smaller of the
    // two and is not padded up.
    decoder.audioSamples = 1000;
    VozudodRig rig(vozudodEncoderWithFrames({100, 100, 100}), decoder);
    EXPECT_EQ(rig.run(3).size(), 1000u);
}

TEST(VozudodSynthesizerTest, ANonFiniteDecoderSampleIsNoAudio) {
    for (const float level : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(level);
        VozudodToyDecoderOptions decoder;
        decoder.level = level;
        VozudodRig rig(vozudodEncoderWithFrames({2}), decoder);
        // The samples are checked after predict has returned, so this error is not wrapped as a
        // VozudodError.
        const auto error = thrownBy<NonFiniteModelOutputError>([&] { rig.run(1); });
        EXPECT_EQ(error.model(), "Vozudod decoder");
        EXPECT_EQ(error.output(), "audio");
        // Every sample holds the level, so the first is the one named.
        EXPECT_EQ(error.index(), 0u);
        // The decoder did run; it is its output that is refused.
        EXPECT_EQ(rig.models.decoderRuns().size(), 1u);
    }
}

TEST(VozudodSynthesizerTest, DurationsOutsideTheBucketsOrZeroAreRefusedWithoutDecoding) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::int64_t most = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::vector<float> logw;
        float speed;
        VozudodError::Kind kind;
        std::int64_t frames;  // durationOverflow's count
    };
    // 1025 + 1024 frames make 2049, one over the limit, and 1100.2 at speed 0.5 is 2200.4, so
    // 2201. exp(80) is about 5.5e34, finite in a float but beyond an int64, so the reported count
    // is capped; a log duration of 1e30 or inf becomes infinity and is capped too. At speed 1e-45
    // the scale is infinite, and exp(-inf) times infinity is NaN, which counts as bad input and
    // not as an overflow.
    const std::vector<Case> cases = {
        {{std::log(1024.5f), std::log(1023.5f)}, 1.0f, VozudodError::Kind::durationOverflow, 2049},
        {{std::log(2099.5f)}, 1.0f, VozudodError::Kind::durationOverflow, 2100},
        {{std::log(1100.2f)}, 0.5f, VozudodError::Kind::durationOverflow, 2201},
        {{80.0f}, 1.0f, VozudodError::Kind::durationOverflow, most},
        {{1.0e30f}, 1.0f, VozudodError::Kind::durationOverflow, most},
        {{inf, 0.0f}, 1.0f, VozudodError::Kind::durationOverflow, most},
        {{0.0f}, 1.0e-38f, VozudodError::Kind::durationOverflow, most},
        {{std::numeric_limits<float>::quiet_NaN()}, 1.0f, VozudodError::Kind::inputProcessingFailed, 0},
        {{-inf, 0.0f}, 1.0e-45f, VozudodError::Kind::inputProcessingFailed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logw[0]);
        VozudodToyEncoderOptions encoder;
        encoder.logw = [logw = c.logw](std::int64_t t) {
            return t < static_cast<std::int64_t>(logw.size()) ? logw[static_cast<std::size_t>(t)] : 0.0f;
        };
        VozudodRig rig(encoder);
        const auto error = thrownBy<VozudodError>([&] { rig.run(static_cast<std::int64_t>(c.logw.size()), 7, 0.0f, c.speed); });
        EXPECT_EQ(error.kind(), c.kind);
        // Kinds other than durationOverflow carry no frame count and are expected to report 0.
        EXPECT_EQ(error.frames(), c.frames);
        if (c.kind == VozudodError::Kind::durationOverflow) {
            EXPECT_EQ(error.maxFrames(), 2048);
        }
        // The total is refused before a bucket is chosen, so no decoder sees these durations.
        EXPECT_TRUE(rig.models.decoderRuns().empty());
    }
    VozudodToyEncoderOptions vanishing;
    // exp(-200) underflows to 0 in a float, so the ceiling is 0. A merely tiny positive value
    // would still have earned one frame.
    vanishing.logw = [](std::int64_t) { return -200.0f; };
    VozudodRig silent(vanishing);
    EXPECT_EQ(std::string(thrownBy<VozudodError>([&] { silent.run(3); }).what()),
              "Vozudod input processing failed: predicted zero total duration");
}

TEST(VozudodSynthesizerTest, SpeedScalesEveryDurationBeforeTheCeiling) {
    struct Case {
        float speed;
        std::vector<std::int64_t> frames;
    };
    // Durations of 4.6, 0.7 and about 0.37 frames before scaling.
    const std::vector<float> logw = {std::log(4.6f), std::log(0.7f), -1.0f};
    // At speed 2 they become 2.3, 0.35 and 0.18, rounded up to 3, 1 and 1. At speed 0.5 they
    // become 9.2, 1.4 and 0.74, rounded up to 10, 2 and 1.
    for (const Case& c : std::vector<Case>{{1.0f, {5, 1, 1}}, {2.0f, {3, 1, 1}}, {0.5f, {10, 2, 1}}}) {
        SCOPED_TRACE(c.speed);
        EXPECT_EQ(vozudod_detail::durations(logw, 3, c.speed), c.frames);
    }
    VozudodToyEncoderOptions encoder;
    encoder.logw = [](std::int64_t) { return std::log(4.6f); };
    VozudodRig rig(encoder);
    // The same rule seen through a full run: two tokens of 3 frames each at speed 2, and of 10
    // each at speed 0.5.
    EXPECT_EQ(rig.run(2, 7, 0.0f, 2.0f).size(), 6u * 256u);
    EXPECT_EQ(rig.run(2, 7, 0.0f, 0.5f).size(), 20u * 256u);
    EXPECT_EQ(vozudodOnes(rig.models.decoderRuns().back().yMask), 20);
}

// Frame f of durations {2, 1, 3} belongs to token 0, 0, 1, 2, 2, 2.
constexpr std::int64_t kVozudodTokenOfFrame[] = {0, 0, 1, 2, 2, 2};

TEST(VozudodSynthesizerTest, NoiseScaleZeroExpandsTheMeansWhateverTheSeed) {
    VozudodToyEncoderOptions encoder = vozudodEncoderWithFrames({2, 1, 3});
    // Deviations vary from cell to cell and are not all 1, so only a noiseScale of 0 can make the
    // noise vanish everywhere.
    encoder.logStd = [](std::int64_t c, std::int64_t t) { return 0.25f * static_cast<float>((c + t) % 3); };
    VozudodRig rig(encoder);
    rig.run(3, 1);
    rig.run(3, 99);
    const auto runs = rig.models.decoderRuns();
    ASSERT_EQ(runs.size(), 2u);
    // Different seeds, same latent: the draws still happen but are multiplied by 0.
    EXPECT_EQ(runs[0].z, runs[1].z);
    const vozudodtest::VozudodDecoderRun& run = runs[0];
    ASSERT_EQ(run.bucket, 256);
    for (std::int64_t c = 0; c < 192; ++c) {
        for (std::int64_t f = 0; f < 256; ++f) {
            // Six frames are predicted; the other 250 of the bucket must remain 0 in every
            // channel.
            const float expected = f < 6 ? vozudodtest::vozudodToyMean(c, kVozudodTokenOfFrame[f]) : 0.0f;
            ASSERT_EQ(run.z[static_cast<std::size_t>(c * 256 + f)], expected) << "channel " << c << " frame " << f;
        }
    }
}

TEST(VozudodSynthesizerTest, NoiseIsDrawnFrameByFrameAcrossChannelsScaledByTheDeviation) {
    VozudodToyEncoderOptions encoder = vozudodEncoderWithFrames({2, 1, 3});
    // Deviations of 1, 2 and 3 for the three tokens, so noise scaled with the wrong token's value
    // would show.
    encoder.logStd = [](std::int64_t, std::int64_t t) { return std::log(static_cast<float>(t + 1)); };
    VozudodRig rig(encoder, {}, VozudodVariant::micro);
    rig.run(3, 1234, 0.5f);
    const vozudodtest::VozudodDecoderRun run = rig.models.decoderRuns().at(0);
    // A second source with the same seed replays the draws. The loops must nest as in synthesize,
    // frames outside and channels inside, or every value after the first would be paired with the
    // wrong draw.
    vozudod_detail::VozudodNormalSource noise(1234);
    for (std::int64_t f = 0; f < 6; ++f) {
        const std::int64_t t = kVozudodTokenOfFrame[f];
        for (std::int64_t c = 0; c < 192; ++c) {
            const float expected = vozudodtest::vozudodToyMean(c, t) + noise.nextNormal() * static_cast<float>(t + 1) * 0.5f;
            // A tolerance is needed because exp(log(t + 1)) need not return the whole number
            // exactly.
            ASSERT_NEAR(run.z[static_cast<std::size_t>(c * 256 + f)], expected, 1e-5f) << "channel " << c << " frame " << f;
        }
    }
    // Channel 0 at frame 6, the first one past the durations: padding gets no noise.
    EXPECT_EQ(run.z[6], 0.0f);
}

TEST(VozudodSynthesizerTest, SeedZeroStandsForTheGoldenGamma) {
    VozudodToyDecoderOptions decoder;
    decoder.gain = 0.25f;
    VozudodRig rig(vozudodEncoderWithFrames({2, 3}), decoder);
    const std::vector<float> zero = rig.run(2, 0, 0.667f);
    EXPECT_EQ(zero, rig.run(2, kVozudodTestGamma, 0.667f));
    // Another seed has to change the samples; without this, audio that ignored the noise would
    // pass the equality checks too.
    EXPECT_NE(zero, rig.run(2, 1, 0.667f));
    // The earlier runs leave nothing behind, since each call starts its own noise source.
    EXPECT_EQ(zero, rig.run(2, 0, 0.667f));
}

TEST(VozudodSynthesizerTest, NormalSourceFollowsSplitMix64AndPairsItsDeviates) {
    // The published SplitMix64 outputs from state 0; seed 0 starts one step in.
    vozudod_detail::VozudodNormalSource fromZero(0);
    vozudod_detail::VozudodNormalSource fromGamma(kVozudodTestGamma);
    // Both sources start from the same state, so they must agree word by word as well as match the
    // list.
    for (const std::uint64_t expected : {0x6E789E6AA1B965F4ULL, 0x06C45D188009454FULL, 0xF88BB8A8724C81ECULL}) {
        EXPECT_EQ(fromZero.nextBits(), expected);
        EXPECT_EQ(fromGamma.nextBits(), expected);
    }

    // Three sources with one seed: the raw words of the first are the reference for what the other
    // two derive from them.
    vozudod_detail::VozudodNormalSource bits(42);
    vozudod_detail::VozudodNormalSource uniforms(42);
    vozudod_detail::VozudodNormalSource normals(42);
    const std::uint64_t b1 = bits.nextBits();
    const std::uint64_t b2 = bits.nextBits();
    // Recomputes the uniform by hand: the shift keeps the top 24 bits, and 16777216 is 2^24.
    const float u1 = static_cast<float>((b1 >> 40) + 1) / 16777216.0f;
    const float u2 = static_cast<float>((b2 >> 40) + 1) / 16777216.0f;
    EXPECT_EQ(uniforms.nextUniform(), u1);
    EXPECT_EQ(uniforms.nextUniform(), u2);
    const float r = std::sqrt(-2.0f * std::log(u1));
    EXPECT_NEAR(normals.nextNormal(), r * std::cos(6.283185f * u2), 1e-6f);
    // The sine half of the same pair, taken from the cache without a new draw.
    EXPECT_NEAR(normals.nextNormal(), r * std::sin(6.283185f * u2), 1e-6f);
    EXPECT_EQ(normals.nextBits(), bits.nextBits());  // the second deviate drew nothing

    // Every uniform lies in (0, 1].
    vozudod_detail::VozudodNormalSource range(5);
    // The lower bound matters most, since a uniform of 0 would give nextNormal an infinite radius.
    for (int i = 0; i < 10000; ++i) {
        const float u = range.nextUniform();
        ASSERT_GT(u, 0.0f);
        ASSERT_LE(u, 1.0f);
    }
}

TEST(VozudodSynthesizerTest, EdgesFadeOverAtMostOneHundredTwentySamplesOrHalfTheResult) {
    struct Case {
        std::int64_t count;
        std::int64_t fade;
    };
    // Halving drops the remainder: 3 samples fade 1 at each end, 1 sample fades none, and 241 is
    // the shortest length with a full 120 on both sides and an untouched middle sample.
    for (const Case& c : std::vector<Case>{{200, 100}, {3, 1}, {1, 0}, {2, 1}, {241, 120}, {256, 120}, {1000, 120}}) {
        SCOPED_TRACE(c.count);
        VozudodToyDecoderOptions decoder;
        decoder.audioSamples = c.count;
        // Four frames allow 1024 samples, more than any count listed, so the decoder's own length
        // decides the result.
        VozudodRig rig(vozudodEncoderWithFrames({4}), decoder);
        const std::vector<float> samples = rig.run(1);
        ASSERT_EQ(static_cast<std::int64_t>(samples.size()), c.count);
        for (std::int64_t i = 0; i < c.count; ++i) {
            // Distance to the nearer end, so one formula covers both ramps. With 200 samples, i =
            // 50 and i = 149 are both 50 from an end, have gain 0.5 and expect 0.25.
            const std::int64_t fromEdge = std::min(i, c.count - 1 - i);
            const float expected =
                fromEdge < c.fade ? 0.5f * (static_cast<float>(fromEdge) / static_cast<float>(c.fade)) : 0.5f;
            ASSERT_FLOAT_EQ(samples[static_cast<std::size_t>(i)], expected) << "sample " << i;
        }
    }
}

TEST(VozudodSynthesizerTest, SamplesAreClampedToTheUnitRangeAfterTheFade) {
    for (const float level : {3.0f, -3.0f}) {
        SCOPED_TRACE(level);
        VozudodToyDecoderOptions decoder;
        decoder.level = level;
        VozudodRig rig(vozudodEncoderWithFrames({2}), decoder);
        const std::vector<float> samples = rig.run(1);
        ASSERT_EQ(samples.size(), 512u);
        for (std::size_t k = 0; k < 120; ++k) {
            // At level 3 the ramp reaches 1 at k = 40 and is cut from there on. Clamping before
            // the fade would give k / 120 instead, only a third of the expected slope.
            const float expected = std::clamp(level * static_cast<float>(k) / 120.0f, -1.0f, 1.0f);
            ASSERT_FLOAT_EQ(samples[k], expected) << k;
            ASSERT_FLOAT_EQ(samples[511 - k], expected) << k;
        }
        // Between the ramps the gain is 1, so the clamp alone sets the value.
        EXPECT_TRUE(std::all_of(samples.begin() + 120, samples.end() - 120,
                                [level](float v) { return v == (level > 0 ? 1.0f : -1.0f); }));
    }
}

TEST(VozudodSynthesizerTest, OutputsAreReadInEveryFloatTypeAndLayout) {
    for (const auto type : {MultiArrayDataType::float16, MultiArrayDataType::float32, MultiArrayDataType::float64}) {
        // Contiguous outputs take the typed copies in readFloats and strided ones the array's
        // accessor, so the two settings cover both paths for each type.
        for (const bool strided : {false, true}) {
            SCOPED_TRACE(std::string(platform::ml::dataTypeName(type)) + (strided ? " strided" : ""));
            VozudodToyEncoderOptions encoder = vozudodEncoderWithFrames({2, 1, 3});
            encoder.outputType = type;
            encoder.strided = strided;
            VozudodToyDecoderOptions decoder;
            decoder.audioType = type;
            decoder.level = 0.25f;
            VozudodRig rig(encoder, decoder);
            const std::vector<float> samples = rig.run(3);
            ASSERT_EQ(samples.size(), 6u * 256u);
            // The middle of 1536 samples, clear of both fades. 0.25 is exact in all three types,
            // so no tolerance is needed.
            EXPECT_EQ(samples[768], 0.25f);
            const vozudodtest::VozudodDecoderRun run = rig.models.decoderRuns().at(0);
            for (std::int64_t c : {0, 7, 191}) {
                for (std::int64_t f = 0; f < 6; ++f) {
                    // Exact equality: neither the element type nor the strides may alter a mean or
                    // move it to another cell.
                    ASSERT_EQ(run.z[static_cast<std::size_t>(c * 256 + f)],
                              vozudodtest::vozudodToyMean(c, kVozudodTokenOfFrame[f]));
                }
            }
        }
    }
}

TEST(VozudodSynthesizerTest, HalfPrecisionIsWidenedWithSubnormalsInfinitiesAndNaN) {
    MultiArray array({4}, MultiArrayDataType::float16);
    auto* halves = array.dataAs<platform::ml::Float16>();
    const std::uint16_t bits[] = {0x0001, 0x7C00, 0xFC00, 0x7E00};
    for (int i = 0; i < 4; ++i) halves[i].bits = bits[i];
    const platform::ml::DictionaryFeatureProvider outputs({{"audio", array}});
    const std::vector<float> values = VozudodSynthesizer::readFloats(outputs, "audio");
    ASSERT_EQ(values.size(), 4u);
    // The smallest float16 subnormal is 2^-24, an ordinary normal number in a float. A conversion
    // that flushed subnormals would return 0.
    EXPECT_EQ(values[0], std::ldexp(1.0f, -24));
    EXPECT_EQ(values[1], std::numeric_limits<float>::infinity());
    EXPECT_EQ(values[2], -std::numeric_limits<float>::infinity());
    // NaN is unequal even to itself, so an equality check could not pass.
    EXPECT_TRUE(std::isnan(values[3]));
}

TEST(VozudodSynthesizerTest, UnreadableOutputsFailThePrediction) {
    // Two ways to be unusable: "ids" is an array of the wrong element type, while "count" is a
    // plain integer and so is reported as missing, just like the absent "audio".
    const platform::ml::DictionaryFeatureProvider outputs(
        {{"ids", MultiArray({2}, MultiArrayDataType::int32)}, {"count", platform::ml::FeatureValue::fromInt64(3)}});
    struct Case {
        const char* name;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{{"ids", "Vozudod CoreML prediction failed: unsupported dtype for 'ids'"},
                                           {"count", "Vozudod CoreML prediction failed: missing output 'count'"},
                                           {"audio", "Vozudod CoreML prediction failed: missing output 'audio'"}}) {
        const auto error = thrownBy<VozudodError>([&] { VozudodSynthesizer::readFloats(outputs, c.name); });
        EXPECT_EQ(error.kind(), VozudodError::Kind::predictionFailed);
        EXPECT_EQ(std::string(error.what()), c.text);
    }
    VozudodToyEncoderOptions encoder;
    // The same error has to surface through a whole run, where the encoder leaves out one of its
    // three outputs.
    encoder.produceLogw = false;
    VozudodRig rig(encoder);
    EXPECT_EQ(std::string(thrownBy<VozudodError>([&] { rig.run(2); }).what()),
              "Vozudod CoreML prediction failed: missing output 'logw'");
}

TEST(VozudodSynthesizerTest, ShortEncoderOutputsFailNamingTheCounts) {
    struct Case {
        VozudodVariant variant;
        std::int64_t channels;
        std::int64_t priorValues;
        std::int64_t logwValues;
        std::int64_t tokens;
        const char* text;
    };
    // The nano case delivers a full 192 × 512 output where 128 × 512 is expected, so too many
    // values fail like too few. A priorValues of -1 leaves the toy output at its full size, as the
    // 98304 in that text shows. In the last case the priors are complete, so the check of logw is
    // reached.
    const std::vector<Case> cases = {
        {VozudodVariant::micro, 192, 1000, 512, 4, "'m_p' holds 1000 values, expected 98304 (192 × 512)"},
        {VozudodVariant::nano, 192, -1, 512, 4, "'m_p' holds 98304 values, expected 65536 (128 × 512)"},
        {VozudodVariant::micro, 192, -1, 3, 5, "'logw' holds 3 values, fewer than the 5 tokens"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        VozudodToyEncoderOptions encoder;
        encoder.channels = c.channels;
        encoder.priorValues = c.priorValues;
        encoder.logwValues = c.logwValues;
        VozudodToyDecoderOptions decoder;
        // The decoder fits the variant, so the encoder's output is the only mismatch in the rig.
        decoder.channels = VozudodConstants::interChannels(c.variant);
        VozudodRig rig(encoder, decoder, c.variant);
        const auto error = thrownBy<VozudodError>([&] { rig.run(c.tokens); });
        EXPECT_EQ(error.kind(), VozudodError::Kind::predictionFailed);
        EXPECT_EQ(std::string(error.what()), std::string("Vozudod CoreML prediction failed: ") + c.text);
        EXPECT_TRUE(rig.models.decoderRuns().empty());
    }
    // Exactly n values of "logw" suffice.
    VozudodToyEncoderOptions exact;
    exact.logwValues = 5;
    VozudodRig rig(exact);
    EXPECT_EQ(rig.run(5).size(), 5u * 256u);
}

TEST(VozudodSynthesizerTest, NanoRendersWithOneHundredTwentyEightChannels) {
    VozudodToyEncoderOptions encoder = vozudodEncoderWithFrames({3});
    encoder.channels = 128;
    VozudodToyDecoderOptions decoder;
    decoder.channels = 128;
    VozudodRig rig(encoder, decoder, VozudodVariant::nano);
    EXPECT_EQ(rig.synthesizer.channels(), 128);
    EXPECT_EQ(rig.run(1).size(), 768u);
    const vozudodtest::VozudodDecoderRun run = rig.models.decoderRuns().at(0);
    ASSERT_EQ(run.z.size(), 128u * 256u);
    // The last channel at the last predicted frame, which still belongs to token 0. A layout built
    // for 192 channels or another row length would put a different value here.
    EXPECT_EQ(run.z[127 * 256 + 2], vozudodtest::vozudodToyMean(127, 0));
}

TEST(VozudodSynthesizerTest, ModelFailuresBecomePredictionFailed) {
    VozudodToyDecoderOptions decoder;
    decoder.channels = 128;  // the micro latent does not fit
    VozudodRig rig(vozudodEncoderWithFrames({3}), decoder);
    const auto error = thrownBy<VozudodError>([&] { rig.run(1); });
    EXPECT_EQ(error.kind(), VozudodError::Kind::predictionFailed);
    // The wording comes from the model, so only its presence is checked.
    EXPECT_FALSE(error.message().empty());
    // The latent was rejected before the toy decoder recorded a run.
    EXPECT_TRUE(rig.models.decoderRuns().empty());
}

TEST(VozudodSynthesizerTest, UnloadedStoreGivesNotInitialized) {
    VozudodRig rig({}, {}, VozudodVariant::micro, false);
    EXPECT_EQ(thrownBy<VozudodError>([&] { rig.run(3); }).kind(), VozudodError::Kind::notInitialized);
    // The synthesizer asks the store for its models on each call, so the same object starts to
    // work after a load and refuses again after an unload.
    rig.store->loadIfNeeded();
    EXPECT_EQ(rig.run(3).size(), 3u * 256u);
    rig.store->unload();
    EXPECT_EQ(thrownBy<VozudodError>([&] { rig.run(3); }).kind(), VozudodError::Kind::notInitialized);
}

TEST(VozudodSynthesizerTest, ArraysAreMadeInOrderAndConverted) {
    const std::vector<float> values = {1.5f, -2.0f, 3.25f, 4.0f, 5.0f, 6.0f};
    const MultiArray floats = VozudodSynthesizer::makeArray(std::span<const float>(values), {1, 2, 3},
                                                            MultiArrayDataType::float32);
    EXPECT_EQ(floats.shape(), (MultiArray::Shape{1, 2, 3}));
    EXPECT_EQ(floats.floatValues(), values);
    const std::vector<std::int32_t> ids = {3, 0, 7};
    const MultiArray tokens =
        VozudodSynthesizer::makeArray(std::span<const std::int32_t>(ids), {1, 3}, MultiArrayDataType::int32);
    EXPECT_EQ(tokens.dataType(), MultiArrayDataType::int32);
    EXPECT_EQ(tokens.values(), (std::vector<double>{3, 0, 7}));
    // Integers into a float32 array take the element-by-element path. A block copy would keep the
    // integers' bits and read back as tiny fractions instead of 3 and 7.
    const MultiArray widened =
        VozudodSynthesizer::makeArray(std::span<const std::int32_t>(ids), {3}, MultiArrayDataType::float32);
    EXPECT_EQ(widened.floatValues(), (std::vector<float>{3, 0, 7}));
}

}  // namespace
}  // namespace coravox
