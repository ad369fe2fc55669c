/*
 * Runs the random source, the flow stage, the vocoder stage and the two chained against recording
 * models, which keep the inputs of each call and return a chosen output. Expected noise is rebuilt
 * from the generator's arithmetic: stateAfterDraws jumps to any place in the stream and
 * normalsFrom draws from there. The mel fixtures hold their own index as value, so a copied frame
 * shows where it came from. The small buckets check layout, trimming and errors; the full-size
 * runs at the end check the noise that is cut into slices.
 */
#include "engine/tts-chatterbox/chatterbox_flow_vocoder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/foundation/core/split_mix64.h"
#include "engine/foundation/ml/finite_model_output.h"
#include "engine/tts-chatterbox/chatterbox_constants.h"
#include "engine/tts-chatterbox/testing/chatterbox_stage_models.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using chatterboxtest::FlowModelOptions;
using chatterboxtest::StageOutput;
using chatterboxtest::VocoderModelOptions;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// Written out instead of taken from splitMix64Increment, so that changing that constant makes the
// state checks fail.
constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;
constexpr std::int64_t kChannels = 80;

// SplitMix64 only adds the increment to its state, so n draws move it by exactly n increments.
std::uint64_t stateAfterDraws(std::uint64_t seed, std::uint64_t draws) { return seed + draws * kGolden; }

// Takes the state by value, so the caller's stays put. Value k uses draws 2k and 2k + 1 counted
// from that state.
std::vector<float> normalsFrom(std::uint64_t state, std::size_t count) {
    std::vector<float> values(count);
    for (float& value : values) value = ChatterboxStages::standardNormal(state);
    return values;
}

// Compares bytes, so it is stricter than ==: 0.0 and -0.0 differ, and a NaN equals an identical
// NaN.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The fade gain worked out on its own, in single precision.
float fadeGain(int i) {
    // These bits are the float 3.1415925, the same value the stages use; the neighbouring float
    // could change the last bit of a gain.
    const float pi = std::bit_cast<float>(0x40490FDAu);
    const float angle = static_cast<float>(i) * pi / -479.0f;
    return (std::cos(angle + pi) + 1.0f) * 0.5f;
}

TEST(ChatterboxStagesRandom, SeedZeroFirstDrawMatchesTheReference) {
    // From state 0, one draw must leave exactly the increment behind.
    std::uint64_t rng = 0;
    EXPECT_EQ(splitMix64NextDouble(rng), 0.8833108082136426);
    EXPECT_EQ(rng, kGolden);
}

TEST(ChatterboxStagesRandom, StandardNormalMatchesAnIndependentComputation) {
    // Made with a Python 3 run of SplitMix64 and math.sqrt(-2 * math.log(max(u1, 1e-12))) *
    // math.cos(2 * math.pi * u2), rounded to float through struct.pack('f').
    struct Case {
        std::uint64_t seed;
        std::vector<float> values;
    };
    // Hexadecimal literals give the exact floats, so no decimal rounding enters the comparison.
    // The seed of all ones makes the very first addition wrap around.
    const std::vector<Case> cases = {
        {0, {-0x1.cf9fbap-2f, 0x1.53470ep+1f, -0x1.fa2a52p-1f, 0x1.028596p-2f}},
        {42, {0x1.a8ac4cp-2f, -0x1.c8a55p-1f, 0x1.bac69cp+0f, 0x1.175b9p-1f}},
        {0xFFFFFFFFFFFFFFFFULL, {0x1.9d977cp-2f, -0x1.8eccbcp+0f, 0x1.82aecp-2f, -0x1.948d2ep-9f}},
        // One increment below 0 the first draw is exactly 0, so u1 is held at 1e-12.
        {0x61C8864680B583EBULL, {0x1.61849cp+2f}},
    };
    for (const Case& c : cases) {
        std::uint64_t rng = c.seed;
        std::vector<float> values;
        for (std::size_t i = 0; i < c.values.size(); ++i) values.push_back(ChatterboxStages::standardNormal(rng));
        EXPECT_TRUE(sameBits(values, c.values)) << c.seed;
        // Two draws are used per value, even where the first one is held at the floor.
        EXPECT_EQ(rng, stateAfterDraws(c.seed, 2 * c.values.size())) << c.seed;
    }
}

TEST(ChatterboxStagesFlow, FillsEveryInputAndDrawsTheNoiseChannelByChannel) {
    struct Case {
        std::int64_t prompt;
        std::vector<std::int64_t> tokens;
        std::int64_t tokenBucket;
        std::int64_t melFrames;
        MultiArrayDataType melType;
    };
    // The first case leaves padding behind: 3 + 5 tokens of 20 and 16 frames of 40. The third fits
    // exactly, with 5 + 15 tokens and 40 frames.
    const std::vector<Case> cases = {
        {3, {7, 8, 9, 10, 11}, 20, 40, MultiArrayDataType::float32},
        {1, {6561}, 20, 40, MultiArrayDataType::float16},
        {5, std::vector<std::int64_t>(15, 42), 20, 40, MultiArrayDataType::float32},
        // The multilingual buckets, filled to the last token and frame.
        {150, std::vector<std::int64_t>(350, 4299), 500, 1000, MultiArrayDataType::float16},
        // The nano extended buckets.
        {250, std::vector<std::int64_t>(750, 17), 1000, 2000, MultiArrayDataType::float32},
    };
    const std::uint64_t seed = 1234;
    for (const Case& c : cases) {
        const auto flow = chatterboxtest::makeRecordingFlowModel(
            {.tokenBucket = c.tokenBucket, .melFrames = c.melFrames, .melType = c.melType});
        const ChatterboxTables::Voice voice = chatterboxtest::makeStageVoice(c.prompt);
        std::uint64_t rng = seed;
        const MultiArray mel = ChatterboxStages::runFlow(*flow.model, voice, c.tokens, c.tokenBucket, c.melFrames, rng);
        const std::int64_t total = c.prompt + static_cast<std::int64_t>(c.tokens.size());
        SCOPED_TRACE("P + T = " + std::to_string(total) + " of " + std::to_string(c.tokenBucket));

        const auto calls = flow.log->calls();
        ASSERT_EQ(calls.size(), 1u);
        const chatterboxtest::FlowCall& call = calls[0];
        // Starts as zeros so that the comparison also covers the padding after the last token.
        std::vector<std::int32_t> tokens(static_cast<std::size_t>(c.tokenBucket), 0);
        std::copy(voice.promptTokens.begin(), voice.promptTokens.end(), tokens.begin());
        std::copy(c.tokens.begin(), c.tokens.end(), tokens.begin() + c.prompt);
        EXPECT_EQ(call.tokens, tokens);
        EXPECT_EQ(call.tokenLength, total);
        EXPECT_EQ(call.promptLength, c.prompt);
        std::vector<float> feat(static_cast<std::size_t>(c.melFrames * kChannels), 0.0f);
        std::copy(voice.promptFeat.values.begin(), voice.promptFeat.values.end(), feat.begin());
        EXPECT_EQ(call.promptFeat, feat);
        EXPECT_EQ(call.embedding, voice.embedding);

        // Noise in frames 0 … 2(P + T) − 1 of channel 0, then of channel 1, …; exact zeros after.
        const auto noiseFrames = static_cast<std::size_t>(2 * total);
        // The expected normals are one unbroken run over all channels, 80 × 16 = 1,280 in the
        // first case; the bucket size has no part in it.
        const std::vector<float> draws = normalsFrom(seed, kChannels * noiseFrames);
        std::vector<float> z(static_cast<std::size_t>(kChannels * c.melFrames), 0.0f);
        for (std::size_t ch = 0; ch < kChannels; ++ch) {
            // The source advances by noiseFrames and the destination by melFrames. In the first
            // case channel 1 takes normals 16 to 31 and puts them at 40 to 55.
            std::copy_n(draws.begin() + static_cast<std::ptrdiff_t>(ch * noiseFrames), noiseFrames,
                        z.begin() + static_cast<std::ptrdiff_t>(ch * static_cast<std::size_t>(c.melFrames)));
        }
        EXPECT_TRUE(sameBits(call.z, z));
        // Two frames per token and two draws per normal make 4 draws per token and channel: 8
        // tokens use 2,560 draws. Drawing for the padding as well would show here.
        EXPECT_EQ(rng, stateAfterDraws(seed, 4 * static_cast<std::uint64_t>(total) * kChannels));

        // The model's own output comes back.
        EXPECT_EQ(mel.dataType(), c.melType);
        EXPECT_EQ(mel.shape(), (MultiArray::Shape{1, kChannels, c.melFrames}));
        // 37 is exact in float16 too, so one check serves both output types.
        EXPECT_EQ(mel.value(std::size_t{37}), 37.0);
    }
}

TEST(ChatterboxStagesVocoder, DropsThePromptFramesTrimsAndFadesIn) {
    struct Case {
        const char* name;
        std::int64_t prompt;
        std::int64_t frames;
        std::int64_t audioLength;
        MultiArrayDataType melType;
        MultiArrayDataType audioType;
        std::size_t expectedSamples;
    };
    // The expected size is the smaller of audioLength and frames × 480: 10 frames cut 19,200
    // samples to 4,800, while 3,000 samples for 20 frames stay 3,000. The 700-sample case ends 220
    // samples into the fade, and the 300-sample case ends inside the silence.
    const std::vector<Case> cases = {
        {"full bucket trimmed", 3, 10, 40 * 480, MultiArrayDataType::float32, MultiArrayDataType::float32, 4800},
        {"float16 in and out", 2, 16, 20 * 480, MultiArrayDataType::float16, MultiArrayDataType::float16, 7680},
        {"short output kept", 4, 20, 3000, MultiArrayDataType::float32, MultiArrayDataType::float32, 3000},
        {"part of the fade", 1, 6, 700, MultiArrayDataType::float32, MultiArrayDataType::float16, 700},
        {"shorter than the silence", 1, 6, 300, MultiArrayDataType::float16, MultiArrayDataType::float32, 300},
    };
    const std::uint64_t seed = 77;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Float16 holds whole numbers exactly only up to 2,048. A bucket of 20 has indices up to
        // 1,599, while one of 40 would reach 3,199 and lose some of them to rounding.
        const std::int64_t melFrames = c.melType == MultiArrayDataType::float16 ? 20 : 40;
        const auto vocoder = chatterboxtest::makeRecordingVocoderModel(
            {.melFrames = melFrames, .audioLength = c.audioLength, .audioType = c.audioType, .level = 0.75f});
        std::uint64_t rng = seed;
        const std::vector<float> samples = ChatterboxStages::runVocoder(
            *vocoder.model, chatterboxtest::makeIndexedMel(melFrames, c.melType), c.prompt, c.frames, melFrames, rng);

        const auto calls = vocoder.log->calls();
        ASSERT_EQ(calls.size(), 1u);
        const chatterboxtest::VocoderCall& call = calls[0];
        // Frame f of channel ch is flow frame 2P + f; frames from F on are exact zeros.
        std::vector<float> mel(static_cast<std::size_t>(kChannels * melFrames), 0.0f);
        for (std::int64_t ch = 0; ch < kChannels; ++ch) {
            for (std::int64_t f = 0; f < c.frames; ++f) {
                // In the float16 case with a 2-token prompt, channel 1 begins with flow value 20 +
                // 4 = 24, the fifth frame of that channel.
                mel[static_cast<std::size_t>(ch * melFrames + f)] =
                    static_cast<float>(ch * melFrames + 2 * c.prompt + f);
            }
        }
        EXPECT_EQ(call.mel, mel);

        std::uint64_t reference = seed;
        const float pi = std::bit_cast<float>(0x40490FDAu);
        // The leading zero is the element the stage leaves untouched; the eight drawn phases
        // follow it.
        std::vector<float> phases = {0.0f};
        for (int i = 0; i < 8; ++i) {
            // One draw per phase, taken from `reference`, which after the loop stands where the
            // vocoder noise must begin.
            const auto u = static_cast<float>(splitMix64NextDouble(reference));
            phases.push_back((u + u) * pi - pi);
            EXPECT_GE(phases.back(), -pi);
            EXPECT_LT(phases.back(), pi);
        }
        EXPECT_TRUE(sameBits(call.phases, phases));
        const auto noiseCount = static_cast<std::size_t>(9 * melFrames * 480);
        EXPECT_TRUE(sameBits(call.noise, normalsFrom(reference, noiseCount)));
        // For a bucket of 40 this is 8 + 2 × 172,800 = 345,608 draws, although only some of the
        // frames carry speech.
        EXPECT_EQ(rng, stateAfterDraws(seed, 8 + 2 * noiseCount));

        ASSERT_EQ(samples.size(), c.expectedSamples);
        for (std::size_t k = 0; k < samples.size(); ++k) {
            // The level 0.75 is exact in float16 as well, so the samples can be compared for
            // equality. The fade gain is 0 at sample 480 and 1 at sample 959.
            const float expected = k < 480 ? 0.0f : k < 960 ? 0.75f * fadeGain(static_cast<int>(k - 480)) : 0.75f;
            ASSERT_EQ(samples[k], expected) << k;
        }
    }
}

// Checks the helper itself, because the vocoder test above relies on it for its expected samples.
TEST(ChatterboxStagesVocoder, FadeRisesFromZeroToOneAlongTheRaisedCosine) {
    EXPECT_EQ(fadeGain(0), 0.0f);
    EXPECT_EQ(fadeGain(479), 1.0f);
    for (int i = 1; i < 480; ++i) {
        // Equality is allowed since neighbouring gains near the flat ends of the curve may round
        // to the same float.
        EXPECT_LE(fadeGain(i - 1), fadeGain(i)) << i;
        // The double-precision form uses cos(π - x) = -cos(x); the tolerance leaves room for
        // single-precision rounding.
        EXPECT_NEAR(fadeGain(i), 0.5 * (1.0 - std::cos(i * 3.141592653589793 / 479.0)), 1e-6) << i;
    }
}

TEST(ChatterboxStagesPipeline, SameSeedGivesBitIdenticalNoisePhasesAndSamples) {
    const ChatterboxTables::Voice voice = chatterboxtest::makeStageVoice(4);
    const std::vector<std::int64_t> tokens = {11, 12, 13, 14, 15, 16};
    const auto frames = static_cast<std::int64_t>(2 * tokens.size());
    struct Run {
        chatterboxtest::FlowCall flow;
        chatterboxtest::VocoderCall vocoder;
        std::vector<float> samples;
    };
    const auto run = [&](std::uint64_t seed) {
        const auto flow = chatterboxtest::makeRecordingFlowModel({});
        // The audio has to depend on the noise here: with a constant level, two different seeds
        // would give the same samples.
        const auto vocoder = chatterboxtest::makeRecordingVocoderModel({.echoNoise = true});
        std::uint64_t rng = seed;
        // The same state goes through both stages in turn, as in a real synthesis, so the
        // vocoder's values depend on how much the flow stage drew.
        const MultiArray mel = ChatterboxStages::runFlow(*flow.model, voice, tokens, 20, 40, rng);
        Run result;
        // The prompt length must match the voice given to the flow. Here 2 × 4 prompt frames and
        // 12 speech frames take 20 of the 40.
        result.samples = ChatterboxStages::runVocoder(*vocoder.model, mel, 4, frames, 40, rng);
        result.flow = flow.log->calls().at(0);
        result.vocoder = vocoder.log->calls().at(0);
        return result;
    };
    const Run first = run(9);
    const Run again = run(9);
    const Run other = run(10);
    EXPECT_TRUE(sameBits(first.flow.z, again.flow.z));
    EXPECT_TRUE(sameBits(first.vocoder.phases, again.vocoder.phases));
    EXPECT_TRUE(sameBits(first.vocoder.noise, again.vocoder.noise));
    EXPECT_TRUE(sameBits(first.samples, again.samples));
    ASSERT_EQ(first.samples.size(), static_cast<std::size_t>(frames * 480));
    EXPECT_FALSE(sameBits(first.samples, other.samples));
    // The vocoder's draws continue where the flow's ended.
    EXPECT_EQ(first.vocoder.noise[0], normalsFrom(stateAfterDraws(9, 4 * 10 * 80 + 8), 1)[0]);
}

TEST(ChatterboxStagesErrors, MissingOrNonArrayOutputsFail) {
    const ChatterboxTables::Voice voice = chatterboxtest::makeStageVoice(2);
    const std::vector<std::int64_t> tokens = {5, 6};
    // An output of the wrong kind and one that isn't there must end in the same error.
    for (StageOutput output : {StageOutput::scalar, StageOutput::absent}) {
        const auto flow = chatterboxtest::makeRecordingFlowModel({.output = output});
        const auto vocoder = chatterboxtest::makeRecordingVocoderModel({.output = output});
        std::uint64_t rng = 0;
        EXPECT_EQ(testsupport::thrownBy<ChatterboxError>(
                      [&] { ChatterboxStages::runFlow(*flow.model, voice, tokens, 20, 40, rng); }),
                  ChatterboxError::processingFailed("flow output missing"));
        // The flow call threw and gave no mel, so the vocoder gets one of its own.
        const MultiArray mel = chatterboxtest::makeIndexedMel(40, MultiArrayDataType::float32);
        EXPECT_EQ(testsupport::thrownBy<ChatterboxError>(
                      [&] { ChatterboxStages::runVocoder(*vocoder.model, mel, 2, 4, 40, rng); }),
                  ChatterboxError::processingFailed("vocoder output missing"));
        // One recorded call each shows that the inputs passed their checks and the failure came
        // from reading the output.
        EXPECT_EQ(flow.log->calls().size(), 1u);
        EXPECT_EQ(vocoder.log->calls().size(), 1u);
    }
}

TEST(ChatterboxStagesErrors, ANonFiniteVocoderSampleIsNoAudio) {
    for (const float level : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(level);
        const auto vocoder = chatterboxtest::makeRecordingVocoderModel({.level = level});
        const MultiArray mel = chatterboxtest::makeIndexedMel(40, MultiArrayDataType::float32);
        std::uint64_t rng = 0;
        const auto error = testsupport::thrownBy<NonFiniteModelOutputError>(
            [&] { ChatterboxStages::runVocoder(*vocoder.model, mel, 2, 4, 40, rng); });
        EXPECT_EQ(error.model(), "Chatterbox vocoder");
        EXPECT_EQ(error.output(), "audio");
        // Even a sample the fade-in would silence counts: the model's output is broken.
        EXPECT_EQ(error.index(), 0u);
    }
}

TEST(ChatterboxStagesErrors, InputsPastTheBucketsFailInsteadOfBeingCut) {
    const ChatterboxTables::Voice voice = chatterboxtest::makeStageVoice(5);
    const auto flow = chatterboxtest::makeRecordingFlowModel({});
    const auto vocoder = chatterboxtest::makeRecordingVocoderModel({});
    std::uint64_t rng = 0;
    // 16 tokens after the 5-token prompt make 21, one more than the bucket of 20.
    const std::vector<std::int64_t> tokens(16, 1);
    EXPECT_EQ(testsupport::thrownBy<ChatterboxError>(
                  [&] { ChatterboxStages::runFlow(*flow.model, voice, tokens, 20, 40, rng); }),
              ChatterboxError::generationTooLong(16, 15));
    const MultiArray mel = chatterboxtest::makeIndexedMel(40, MultiArrayDataType::float32);
    EXPECT_EQ(testsupport::thrownBy<ChatterboxError>(
                  [&] { ChatterboxStages::runVocoder(*vocoder.model, mel, 5, 32, 40, rng); })
                  .kind(),
              ChatterboxError::Kind::processingFailed);
    // Here the frames fit (4 + 4 of 40), so the other check has to fire: this mel holds 1,600
    // values where 3,200 are expected.
    const MultiArray smallMel = chatterboxtest::makeIndexedMel(20, MultiArrayDataType::float32);
    EXPECT_EQ(testsupport::thrownBy<ChatterboxError>(
                  [&] { ChatterboxStages::runVocoder(*vocoder.model, smallMel, 2, 4, 40, rng); })
                  .kind(),
              ChatterboxError::Kind::processingFailed);
    // A refused input must draw nothing and reach neither model, so the random state is still
    // where it was.
    EXPECT_EQ(rng, 0u);
    EXPECT_TRUE(flow.log->calls().empty());
    EXPECT_TRUE(vocoder.log->calls().empty());
}

// The full vocoder buckets: 4.32 million noise values for the standard bucket, 8.64 million for
// the extended one. One run each.
void checkFullVocoderBucket(std::int64_t melFrames) {
    // 300 prompt and 400 speech frames fit both buckets. Their noise is large enough to be split
    // over several threads where the hardware has them; a bucket of 40 frames, with 172,800
    // values, stays on one.
    const std::int64_t prompt = 150;
    const std::int64_t frames = 2 * 200;
    const auto vocoder = chatterboxtest::makeRecordingVocoderModel(
        {.melFrames = melFrames, .audioLength = melFrames * 480, .audioType = MultiArrayDataType::float16});
    const std::uint64_t seed = 5;
    std::uint64_t rng = seed;
    const std::vector<float> samples = ChatterboxStages::runVocoder(
        *vocoder.model, chatterboxtest::makeIndexedMel(melFrames, MultiArrayDataType::float32), prompt, frames,
        melFrames, rng);
    const auto noiseCount = static_cast<std::uint64_t>(9 * melFrames * 480);
    EXPECT_EQ(rng, stateAfterDraws(seed, 8 + 2 * noiseCount));
    const auto calls = vocoder.log->calls();
    ASSERT_EQ(calls.size(), 1u);
    const std::vector<float>& noise = calls[0].noise;
    // Stops the test on a wrong size, since the positions below index straight into the noise.
    ASSERT_EQ(noise.size(), noiseCount);
    // Value k is the normal drawn after 8 + 2k draws: a spread of positions, the first and the last.
    std::size_t mismatches = 0;
    // Visits 0 to 4, then 1,001, 1,998 and so on, over 4,300 places in the standard bucket. Cut
    // into eight slices of 540,000, each would be sampled more than 500 times.
    for (std::uint64_t k = 0; k < noiseCount; k += k < 4 ? 1 : 997) {
        // Each expected value is computed from a direct jump in the stream, so a slice begun at
        // the wrong state shows up. Counting gives one failure instead of thousands.
        mismatches += noise[k] != normalsFrom(stateAfterDraws(seed, 8 + 2 * k), 1)[0];
    }
    EXPECT_EQ(mismatches, 0u);
    // Checked apart because the steps of 997 miss it: in the standard bucket they end at
    // 4,319,008, and the last value is 4,319,999.
    EXPECT_EQ(noise.back(), normalsFrom(stateAfterDraws(seed, 8 + 2 * (noiseCount - 1)), 1)[0]);
    // The last copied frame of the last channel: with 1,000 frames, place 79,399 must hold flow
    // value 79,699.
    EXPECT_EQ(calls[0].mel[static_cast<std::size_t>(79 * melFrames + frames - 1)],
              static_cast<float>(79 * melFrames + 2 * prompt + frames - 1));
    // The very next place must be zero, although the flow mel has a nonzero value to copy there.
    EXPECT_EQ(calls[0].mel[static_cast<std::size_t>(79 * melFrames + frames)], 0.0f);
    EXPECT_EQ(samples.size(), static_cast<std::size_t>(frames * 480));
}

TEST(ChatterboxStagesFullSize, StandardVocoderBucketDrawsEveryNoiseValue) { checkFullVocoderBucket(1000); }

TEST(ChatterboxStagesFullSize, ExtendedVocoderBucketDrawsEveryNoiseValue) { checkFullVocoderBucket(2000); }

}  // namespace
}  // namespace coravox
