/*
 * Runs whole passes against toy models that record their inputs and give answers the tests can
 * compute themselves, so both the arrays handed to each model and the returned samples can be
 * checked. The fixture writes a toy repository, registers the toys and loads a store; tests then
 * alter the toys' options, run a pass and read the recorded calls. The calls pile up until they
 * are cleared, so tests that compare several passes clear them in between. The starting noise is
 * tested on its own, without models.
 */
#include "engine/tts-luxtts/luxtts_synthesizer.h"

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
#include "engine/tts-luxtts/luxtts_constants.h"
#include "engine/tts-luxtts/luxtts_mel_extractor.h"
#include "engine/tts-luxtts/luxtts_model_store.h"
#include "engine/tts-luxtts/luxtts_solver.h"
#include "engine/tts-luxtts/testing/luxtts_toy_models.h"
#include "engine/tts-luxtts/testing/luxtts_toy_repo.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace LuxSynthNames = ModelNames::LuxTts;
using luxttstest::LuxTtsToyCall;
using luxttstest::LuxTtsToyFault;
using luxttstest::LuxTtsToyModels;
using luxttstest::LuxTtsToyOptions;
using luxttstest::LuxTtsToyTensor;
using testsupport::thrownBy;

// Built with the same "gpu" argument as the fixture's repository and store, so these names can be
// compared with the bundle names in the recorded calls.
const std::string kLuxSynthEncoder = LuxSynthNames::textEncoderFile("gpu");
const std::string kLuxSynthDecoder = LuxSynthNames::fmDecoderFile("gpu");
const std::string kLuxSynthVocoder282(LuxSynthNames::vocoder282File);
const std::string kLuxSynthVocoder555(LuxSynthNames::vocoder555File);

// A square wave of the given level: every sample ±level, so the mean square is level².
std::vector<float> luxSynthPrompt(std::size_t count, float level) {
    std::vector<float> samples(count);
    // The sign flips every 37 samples and every fifth sample is halved: sample 0 starts at
    // +level/2, sample 1 at +level and sample 37 at −level. After the rescaling it is the root
    // mean square, not the peak, that equals the level.
    for (std::size_t i = 0; i < count; ++i) samples[i] = ((i / 37) % 2 == 0 ? level : -level) * (i % 5 == 0 ? 0.5f : 1.0f);
    // Rescale to the exact level whatever the pattern's mix of full and half samples.
    double sum = 0.0;
    // Summed in double so that rounding over up to 120000 samples does not shift the level the
    // tests ask for.
    for (float s : samples) sum += static_cast<double>(s) * s;
    const double rms = std::sqrt(sum / static_cast<double>(count));
    for (float& s : samples) s = static_cast<float>(s * (level / rms));
    return samples;
}

// Prompt samples that give `frames` mel frames.
std::size_t luxSynthSamplesFor(std::int64_t frames) { return static_cast<std::size_t>(frames * 256); }

std::vector<std::int64_t> luxSynthTokens(std::size_t count, std::int64_t first) {
    std::vector<std::int64_t> tokens(count);
    // The ids run through 40 values and start again: 100 tokens from 3 are 3 to 42, then 3 once
    // more.
    for (std::size_t i = 0; i < count; ++i) tokens[i] = first + static_cast<std::int64_t>(i % 40);
    return tokens;
}

// The toy vocoder's answer for a recorded "mel" input (see the toy models' header).
std::vector<float> luxSynthToyAudio(const LuxTtsToyTensor& mel, float gain, std::int64_t count) {
    const std::int64_t frames = mel.shape.at(2);
    std::vector<float> audio;
    for (std::int64_t j = 0; j < count; ++j) {
        // Sample j reads channel j % 100 of frame j / 512 and stays on the last frame once the
        // frames run out. With 282 frames, j = 1030 reads frame 2 of channel 30, the value at 30 ×
        // 282 + 2 = 8462.
        const std::int64_t frame = std::min(j / 512, frames - 1);
        audio.push_back(gain * mel.values.at(static_cast<std::size_t>((j % 100) * frames + frame)));
    }
    return audio;
}

// Gives each test a loaded store over toy models in a fresh directory. The toys hold the options
// and the recorded calls, so a test changes or reads them there and not through the synthesizer.
class LuxTtsSynthesizerTest : public ::testing::Test {
protected:
    LuxTtsSynthesizerTest() {
        // The order matters: the toys are registered at the path the writer returns, and the store
        // loads last, when files and toys are both in place.
        repo = luxttstest::writeLuxTtsModels(root.path(), "gpu");
        toys.registerAt(registry, repo);
        store = std::make_shared<LuxTtsModelStore>(root.path(), "gpu", std::nullopt, hub.context);
        store->loadIfNeeded();
    }

    // Builds a new synthesizer at every call. This costs nothing in coverage, since the object
    // keeps only its logger and the shared store.
    LuxTtsSynthesizer synthesizer() const { return LuxTtsSynthesizer(AppLogger("LuxTtsSynthesizer"), store); }

    void setOptions(const std::function<void(LuxTtsToyOptions&)>& change) {
        // Starts from the options in force, so a change made earlier in a test stays until it is
        // overwritten. Tests that set faults replace the whole collection, which removes the
        // previous case's fault.
        LuxTtsToyOptions options = toys.options();
        change(options);
        toys.setOptions(options);
    }

    // P = promptFrames prompt frames, Q prompt tokens, T text tokens.
    LuxTtsSynthesisResult run(std::int64_t promptFrames, std::size_t Q, std::size_t T, float speed = 1.0f,
                              std::uint64_t seed = 42, float level = 0.2f) const {
        // The two id ranges start at 3 and 5, so prompt and text tokens differ at the same
        // position. The default level of 0.2 lies above the target, which leaves the prompt
        // unscaled.
        return synthesizer().synthesize(luxSynthTokens(Q, 3), luxSynthTokens(T, 5),
                                        luxSynthPrompt(luxSynthSamplesFor(promptFrames), level), seed, speed);
    }

    // The error of the pass; a pass that succeeds is a failure of the test.
    LuxTtsError failure(std::int64_t promptFrames, std::size_t Q, std::size_t T, float speed = 1.0f) const {
        // Only LuxTtsError is caught. Any other exception leaves the helper and fails the test by
        // itself.
        try {
            const LuxTtsSynthesisResult result = run(promptFrames, Q, T, speed);
            ADD_FAILURE() << "the pass succeeded with L = " << result.featuresLength;
        } catch (const LuxTtsError& error) {
            return error;
        }
        // Needed because ADD_FAILURE records the failure without leaving the function; the marker
        // text then shows up in the caller's comparison as well.
        return LuxTtsError::invalidPromptAudio("(no error)");
    }

    // Members are destroyed in reverse order, so the store goes first, while the toys, the
    // registry, the hub session and the directory it was built on still exist.
    testsupport::TempDir root;
    std::filesystem::path repo;
    hubtest::LoopbackHubSession hub;
    testsupport::SyntheticModelRegistry registry;
    LuxTtsToyModels toys;
    std::shared_ptr<LuxTtsModelStore> store;
};

TEST(LuxTtsStartingNoiseTest, MatchesAnIndependentComputationOfTheStream) {
    // Computed with Python's own integers and math module:
    //   python3 -c "import math,struct; M=(1<<64)-1
    //   def noise(s,n):
    //     ... s=(s+0x9E3779B97F4A7C15)&M, the SplitMix64 mix, u=(z>>11)*2.0**-53 (0 -> 2.2250738585072014e-308),
    //     value = float32(sqrt(-2 log u1) * cos(2 pi u2)) for each pair of outputs
    //   print(noise(42,4)); print(noise(0xDEADBEEFCAFEBABE,4))"
    const std::vector<float> seed42{0.41471976041793823f, -0.8918862342834473f, 1.72959303855896f,
                                    0.5456204414367676f};
    const std::vector<float> fixed{-0.5383828282356262f, 0.8715724349021912f, -0.17876049876213074f,
                                   -2.53005051612854f};
    // The floats are compared exactly, so a changed draw order or a value rounded in another place
    // fails here.
    EXPECT_EQ(luxTtsStartingNoise(42, 4), seed42);
    EXPECT_EQ(luxTtsStartingNoise(0xDEADBEEFCAFEBABEULL, 4), fixed);
    EXPECT_EQ(luxTtsStartingNoise(0, 4), fixed);
    EXPECT_TRUE(luxTtsStartingNoise(42, -1).empty());
    // A longer draw starts with the same values: value i uses outputs 2i + 1 and 2i + 2.
    const std::vector<float> longer = luxTtsStartingNoise(42, 1000);
    EXPECT_TRUE(std::equal(seed42.begin(), seed42.end(), longer.begin()));
    const double mean = std::accumulate(longer.begin(), longer.end(), 0.0) / 1000.0;
    // The mean of 1000 standard normal values has a spread of about 0.032, so 0.15 is more than
    // four spreads away. The seed is fixed, so the outcome does not vary between runs.
    EXPECT_LT(std::abs(mean), 0.15);
}

// Follows one pass through its six recorded calls, in the order the models run, and then checks
// the samples. Later expectations are built from earlier recordings, such as the text condition,
// so the first failure is the one to look at.
TEST_F(LuxTtsSynthesizerTest, FeedsTheModelsThePaddedInputsOfThePass) {
    // P = 30 frames, 10 prompt and 20 text tokens: 3 frames a token, L = 90, G = 60, N = 30.
    const std::vector<std::int64_t> promptTokens = luxSynthTokens(10, 3);
    const std::vector<std::int64_t> textTokens = luxSynthTokens(20, 5);
    const std::vector<float> prompt = luxSynthPrompt(luxSynthSamplesFor(30), 0.2f);
    const LuxTtsSynthesisResult result = synthesizer().synthesize(promptTokens, textTokens, prompt, 42, 1.0f);
    EXPECT_EQ(result.promptFrames, 30);
    EXPECT_EQ(result.featuresLength, 90);
    EXPECT_EQ(result.generatedFrames, 60);
    EXPECT_EQ(result.sampleRate, 48000);
    EXPECT_EQ(result.redraws, 0);
    EXPECT_EQ(result.residualPauses, 0);

    const std::vector<LuxTtsToyCall> calls = toys.calls();
    // An ASSERT, because the lines below index the calls directly.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].bundle, kLuxSynthEncoder);
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(calls[static_cast<std::size_t>(k)].bundle, kLuxSynthDecoder);
    EXPECT_EQ(calls[5].bundle, kLuxSynthVocoder282);

    // Text encoder: the N tokens then zeros, the mask 1 from N on.
    std::vector<std::int64_t> tokens = promptTokens;
    tokens.insert(tokens.end(), textTokens.begin(), textTokens.end());
    const LuxTtsToyTensor& ids = calls[0].input("tokens");
    const LuxTtsToyTensor& tokenMask = calls[0].input("padding_mask");
    for (std::size_t i = 0; i < 256; ++i) {
        EXPECT_EQ(ids.values[i], i < 30 ? static_cast<float>(tokens[i]) : 0.0f) << i;
        EXPECT_EQ(tokenMask.values[i], i < 30 ? 0.0f : 1.0f) << i;
    }

    // Decoder conditions: token row tokensIndex[f] of the encoder's answer (the pad slot after
    // the last whole share), the prompt's features × 0.1 over P rows, the frame mask from L on.
    const LuxTtsToyCall& first = calls[1];
    const std::vector<std::int64_t> map = LuxTtsSolver::tokensIndex(30, 90);
    LuxTtsMelExtractor extractor;
    // The features come from the unscaled prompt, which is right only because its level of 0.2 is
    // not raised.
    const std::vector<std::vector<float>> features = extractor.extract(prompt);
    ASSERT_EQ(features.size(), 30u);
    const LuxTtsToyTensor& text = first.input("text_condition");
    const LuxTtsToyTensor& speech = first.input("speech_condition");
    const LuxTtsToyTensor& frameMask = first.input("padding_mask");
    for (std::int64_t f = 0; f < 1024; ++f) {
        const auto row = static_cast<std::size_t>(f * 100);
        // Steps of 33 visit columns 0, 33, 66 and 99, so both ends of each row are covered.
        for (std::int64_t d = 0; d < 100; d += 33) {
            const auto at = row + static_cast<std::size_t>(d);
            float expectedText = 0.0f;
            if (f < 90) {
                const std::int64_t token = map[static_cast<std::size_t>(f)];
                const float id = token < 30 ? static_cast<float>(tokens[static_cast<std::size_t>(token)]) : 0.0f;
                // The toy encoder answers with the token id plus d / 100, and adds 1000 on padded
                // rows. Id 3 at d = 33 gives 3.33, while the pad row gives 1000.33, so a frame
                // mapped to the wrong row stands out.
                expectedText = id + static_cast<float>(d) / 100.0f + (token < 30 ? 0.0f : 1000.0f);
            }
            EXPECT_EQ(text.values[at], expectedText) << f << " " << d;
            const float expectedSpeech =
                f < 30 ? features[static_cast<std::size_t>(f)][static_cast<std::size_t>(d)] * 0.1f : 0.0f;
            EXPECT_EQ(speech.values[at], expectedSpeech) << f << " " << d;
        }
        EXPECT_EQ(frameMask.values[static_cast<std::size_t>(f)], f < 90 ? 0.0f : 1.0f) << f;
    }

    // Four steps at t = 0, 1/7, 1/3, 3/5 with guidance 3; the first state is the noise over all
    // L frames, zeros after.
    const std::vector<float> times{0.0f, static_cast<float>(1.0 / 7.0), static_cast<float>(1.0 / 3.0), 0.6f};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(calls[k + 1].input("t").values, std::vector<float>{times[k]});
        EXPECT_EQ(calls[k + 1].input("guidance_scale").values, std::vector<float>{3.0f});
    }
    // 9000 values are 90 frames of 100 features: noise is drawn for the live frames only, not for
    // all 1024.
    const std::vector<float> noise = luxTtsStartingNoise(42, 9000);
    const std::vector<float>& x0 = first.input("x").values;
    EXPECT_TRUE(std::equal(noise.begin(), noise.end(), x0.begin()));
    EXPECT_TRUE(std::all_of(x0.begin() + 9000, x0.end(), [](float v) { return v == 0.0f; }));
    EXPECT_EQ(x0[0], 0.41471976041793823f);

    // Each later state is the anchored Euler step from the one before along the toy's velocity.
    for (std::size_t k = 0; k < 3; ++k) {
        const std::vector<float>& x = calls[k + 1].input("x").values;
        const std::vector<float>& next = calls[k + 2].input("x").values;
        // 97 shares no factor with the row width of 100, so the samples move through different
        // columns from row to row.
        for (std::size_t i = 0; i < 9000; i += 97) {
            const float target = 0.03f * text.values[i] + speech.values[i];
            // The toy velocity points straight at a fixed target, so x + (1 − t) · v gives that
            // target at every step. That is what makes each following state predictable from the
            // recorded one.
            const double v = (target - x[i]) / (1.0 - times[k]);
            const double expected = LuxTtsSolver::anchorEulerUpdate({x[i]}, {v}, times[k], times[k + 1], false)[0];
            // The tolerance grows with the value because the pass works in single precision and
            // the expectation in double.
            EXPECT_NEAR(next[i], expected, 1e-4 * (1.0 + std::abs(expected))) << k << " " << i;
        }
    }

    // Vocoder: the generated frames of the final state × 10, channel-major, the floor after G.
    const LuxTtsToyTensor& mel = calls[5].input("mel");
    ASSERT_EQ(mel.shape, (std::vector<std::int64_t>{1, 100, 282}));
    for (std::int64_t d = 0; d < 100; d += 7) {
        for (std::int64_t j = 0; j < 282; ++j) {
            const float value = mel.values[static_cast<std::size_t>(d * 282 + j)];
            if (j >= 60) {
                EXPECT_EQ(value, std::log(1e-7f)) << d << " " << j;
                continue;
            }
            // The toy's last step lands on its target 0.03 · c.
            const float target = 0.03f * text.values[static_cast<std::size_t>((30 + j) * 100 + d)];
            EXPECT_NEAR(value, 10.0f * target, 1e-3f * (1.0f + std::abs(10.0f * target))) << d << " " << j;
        }
    }
    // Pins the floor as a number, since the loop above compares it with an expression and not with
    // a value.
    EXPECT_NEAR(std::log(1e-7f), -16.118095f, 1e-6f);

    // (G − 1) × 512 samples of the vocoder's answer, clipped.
    const std::vector<float> audio = luxSynthToyAudio(mel, 1.0f, 59 * 512);
    ASSERT_EQ(result.samples.size(), audio.size());
    bool clipped = false;
    for (std::size_t i = 0; i < audio.size(); ++i) {
        EXPECT_EQ(result.samples[i], std::clamp(audio[i], -1.0f, 1.0f)) << i;
        clipped = clipped || std::abs(audio[i]) > 1.0f;
    }
    // Makes sure that some raw samples really went past full scale; without them the clamp would
    // be compared with nothing to clip.
    EXPECT_TRUE(clipped);
}

// Three levels around the target of 0.1: 0.05 is doubled, 0.2 is left alone because loud prompts
// are not lowered, and 0.1 lies on the limit, where the factor is 1 to within rounding whichever
// branch runs.
TEST_F(LuxTtsSynthesizerTest, AQuietPromptIsRaisedForTheFeaturesAndTheOutputReturnsToItsLevel) {
    const struct {
        float level;
        float raise;
    } cases[] = {{0.05f, 2.0f}, {0.2f, 1.0f}, {0.1f, 1.0f}};
    setOptions([](LuxTtsToyOptions& o) { o.audioGain = 0.2f; });
    for (const auto& c : cases) {
        toys.clearCalls();
        const std::vector<float> prompt = luxSynthPrompt(luxSynthSamplesFor(30), c.level);
        const LuxTtsSynthesisResult result =
            synthesizer().synthesize(luxSynthTokens(10, 3), luxSynthTokens(20, 5), prompt, 7, 1.0f);

        std::vector<float> raised = prompt;
        for (float& s : raised) s *= c.raise;
        LuxTtsMelExtractor extractor;
        const std::vector<std::vector<float>> features = extractor.extract(raised);
        const LuxTtsToyCall firstStep = toys.callsOf(kLuxSynthDecoder).at(0);
        const LuxTtsToyTensor& speech = firstStep.input("speech_condition");
        for (std::size_t f = 0; f < 30; ++f) {
            for (std::size_t d = 0; d < 100; d += 9) {
                // Compared with a tolerance because the pass derives its factor from the measured
                // level, while the test multiplies by the exact 2 or 1.
                EXPECT_NEAR(speech.values[f * 100 + d], features[f][d] * 0.1f, 1e-5f) << c.level << " " << f;
            }
        }

        const std::vector<float> audio =
            luxSynthToyAudio(toys.lastCallOf(kLuxSynthVocoder282).input("mel"), 0.2f, 59 * 512);
        ASSERT_EQ(result.samples.size(), audio.size());
        bool clipped = false;
        for (std::size_t i = 0; i < audio.size(); ++i) {
            // The clip comes before the return to the prompt's level. A raw 1.5 at level 0.05
            // gives 1.0 / 2 = 0.5; scaling first would give 0.75.
            const float expected = std::clamp(audio[i], -1.0f, 1.0f) / c.raise;
            EXPECT_NEAR(result.samples[i], expected, 1e-5f) << c.level << " " << i;
            // Looks at the raw toy audio, so the check proves that the order of clip and scale
            // made a difference to some samples.
            clipped = clipped || std::abs(audio[i]) > 1.0f;
        }
        EXPECT_TRUE(clipped) << c.level;
    }
}

// Cases with several bad arguments fix the order of the checks: prompt tokens, text tokens, audio,
// then speed. The last two cases reach the measured prompt: 4000 zeros count as silence, and 127
// samples are one too few for a frame.
TEST_F(LuxTtsSynthesizerTest, RefusesArgumentsBeforeAnyModelRuns) {
    const std::vector<std::int64_t> some{4, 5, 6};
    const std::vector<float> prompt = luxSynthPrompt(2048, 0.2f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        std::vector<std::int64_t> promptTokens;
        std::vector<std::int64_t> textTokens;
        std::vector<float> audio;
        float speed;
        LuxTtsError expected;
    } cases[] = {
        {{}, some, prompt, 1.0f, LuxTtsError::tokenizerFailed("prompt produced no tokens")},
        {some, {}, prompt, 1.0f, LuxTtsError::tokenizerFailed("text produced no tokens")},
        {{}, {}, {}, 0.0f, LuxTtsError::tokenizerFailed("prompt produced no tokens")},
        {some, some, {}, 0.0f, LuxTtsError::invalidPromptAudio("no samples")},
        {some, some, prompt, 0.0f, LuxTtsError::invalidPromptAudio("speed must be > 0 (got 0.0)")},
        {some, some, prompt, -1.0f, LuxTtsError::invalidPromptAudio("speed must be > 0 (got -1.0)")},
        {some, some, prompt, nan, LuxTtsError::invalidPromptAudio("speed must be > 0 (got nan)")},
        {some, some, std::vector<float>(4000, 0.0f), 1.0f, LuxTtsError::invalidPromptAudio("prompt audio is silent")},
        {some, some, luxSynthPrompt(127, 0.2f), 1.0f,
         LuxTtsError::invalidPromptAudio("prompt too short for one mel frame")},
    };
    for (const auto& c : cases) {
        const LuxTtsError error = thrownBy<LuxTtsError>(
            [&] { synthesizer().synthesize(c.promptTokens, c.textTokens, c.audio, 1, c.speed); });
        // The expected text is streamed so that a failure tells which row of the table it came
        // from.
        EXPECT_EQ(error, c.expected) << c.expected.what();
    }
    EXPECT_EQ(LuxTtsError::invalidPromptAudio("speed must be > 0 (got 0.0)").errorDescription(),
              "LuxTTS prompt audio invalid: speed must be > 0 (got 0.0)");
    // Checked once after all cases: none of them may have reached even the text encoder.
    EXPECT_TRUE(toys.calls().empty());
}

// The shortest pass that is accepted. One prompt token covers one frame, so two text tokens add
// two frames: L = 3, G = 2, and one hop of 512 samples comes out.
TEST_F(LuxTtsSynthesizerTest, APromptOf128SamplesGivesOneFrame) {
    const LuxTtsSynthesisResult result =
        synthesizer().synthesize({3}, {5, 6}, luxSynthPrompt(128, 0.2f), 1, 1.0f);
    EXPECT_EQ(result.promptFrames, 1);
    EXPECT_EQ(result.featuresLength, 3);
    EXPECT_EQ(result.generatedFrames, 2);
    EXPECT_EQ(result.samples.size(), 512u);
}

TEST_F(LuxTtsSynthesizerTest, OnlyTheFirst120000PromptSamplesCount) {
    // The kept part is quiet and the tail is loud. If the tail counted towards the level, the
    // prompt would no longer be raised and the features would differ.
    std::vector<float> prompt = luxSynthPrompt(120000, 0.05f);
    std::vector<float> longer = prompt;
    const std::vector<float> tail = luxSynthPrompt(50000, 0.9f);
    longer.insert(longer.end(), tail.begin(), tail.end());
    // Equal token counts at speed 2 give 469 + ⌈234.5⌉ = 704 frames, within the 1024 the decoder
    // takes.
    const auto first = synthesizer().synthesize(luxSynthTokens(100, 3), luxSynthTokens(100, 5), prompt, 9, 2.0f);
    // A copy, taken before the calls are cleared for the second pass.
    const std::vector<LuxTtsToyCall> firstCalls = toys.calls();
    toys.clearCalls();
    const auto second = synthesizer().synthesize(luxSynthTokens(100, 3), luxSynthTokens(100, 5), longer, 9, 2.0f);
    // 120000 / 256 is 468.75, which rounds to 469 frames.
    EXPECT_EQ(first.promptFrames, 469);
    EXPECT_EQ(second.promptFrames, 469);
    EXPECT_EQ(first.samples, second.samples);
    ASSERT_EQ(firstCalls.size(), toys.calls().size());
    for (std::size_t i = 0; i < firstCalls.size(); ++i) {
        for (const auto& [name, tensor] : firstCalls[i].inputs) {
            EXPECT_EQ(toys.calls()[i].input(name).values, tensor.values) << name;
        }
    }
}

// The passing rows sit on a limit or on a rounding step. With 3 frames a token, 94 text tokens
// fill the 282 bucket exactly, and a speed of 0.998 makes 282.6, so 283 frames and the next
// bucket. At 469 / 0.8455 ≈ 554.7 the frame limit and the largest bucket are both met: G = 555 and
// L = 1024.
TEST_F(LuxTtsSynthesizerTest, TheFixedShapesBoundTokensFramesAndBuckets) {
    // Passing passes: frame counts and the vocoder that served them.
    const struct {
        std::int64_t P;
        std::size_t Q;
        std::size_t T;
        float speed;
        std::int64_t L;
        const std::string* vocoder;
    } passes[] = {
        {300, 200, 55, 1.0f, 383, &kLuxSynthVocoder282},     // N = 255
        {469, 1, 1, 0.8455f, 1024, &kLuxSynthVocoder555},     // L = 1024
        {30, 10, 94, 1.0f, 312, &kLuxSynthVocoder282},       // G = 282
        {30, 10, 94, 0.998f, 313, &kLuxSynthVocoder555},     // G = 283
        {30, 10, 185, 1.0f, 585, &kLuxSynthVocoder555},      // G = 555
        {30, 10, 21, 1.0f, 93, &kLuxSynthVocoder282},        // G = 63
        {30, 10, 21, 2.0f, 62, &kLuxSynthVocoder282},        // G = ⌈31.5⌉
    };
    for (const auto& c : passes) {
        // The last recorded call has to belong to this case, since its bundle tells which vocoder
        // was chosen.
        toys.clearCalls();
        const LuxTtsSynthesisResult result = run(c.P, c.Q, c.T, c.speed);
        EXPECT_EQ(result.promptFrames, c.P);
        EXPECT_EQ(result.featuresLength, c.L) << c.T;
        EXPECT_EQ(result.generatedFrames, c.L - c.P);
        EXPECT_EQ(toys.calls().back().bundle, *c.vocoder) << c.L;
        EXPECT_EQ(result.samples.size(), static_cast<std::size_t>((c.L - c.P - 1) * 512));
    }

    const struct {
        // These rows go just past the limits. At speed 0.844 the text needs 556 frames, too many
        // for the bucket as well as for the 1024 frames, and the expected error shows that the
        // frame limit is tested first. An infinite speed adds no frame and is refused as too
        // short, not as a bad speed.
        std::int64_t P;
        std::size_t Q;
        std::size_t T;
        float speed;
        LuxTtsError expected;
    } failures[] = {
        {300, 200, 56, 1.0f, LuxTtsError::inputTooLong("prompt + text tokens 256 + pad slot > 256")},
        {469, 1, 1, 0.844f,
         LuxTtsError::inputTooLong("features length 1025 > 1024 frames (shorter text or shorter prompt required)")},
        {10, 10, 1, 1.0f, LuxTtsError::tokenizerFailed("estimated only 1 generated frames \u2014 text too short")},
        {30, 10, 185, 0.999f,
         LuxTtsError::inputTooLong("generated frames 556 exceed the largest vocoder bucket (555)")},
        // An estimate past 64 bits, written as Python writes it:
        //   python3 -c "import struct,math; s=struct.unpack('f',struct.pack('f',1e-30))[0];
        //   print('%.0f'%(469+math.ceil(469/s)))"
        {469, 1, 1, 1e-30f,
         LuxTtsError::inputTooLong("features length 468999998512764966285793273315328 > 1024 frames (shorter text "
                                   "or shorter prompt required)")},
        {30, 10, 10, std::numeric_limits<float>::infinity(),
         LuxTtsError::tokenizerFailed("estimated only 0 generated frames \u2014 text too short")},
    };
    // Removes the calls of the passing rows, so that the check after the loop speaks for the
    // failures alone.
    toys.clearCalls();
    for (const auto& c : failures) {
        const LuxTtsError error = failure(c.P, c.Q, c.T, c.speed);
        EXPECT_EQ(std::string(error.what()), c.expected.what());
        EXPECT_EQ(error, c.expected);
    }
    EXPECT_TRUE(toys.calls().empty());

    // More tokens than frames: the frame-to-token map refuses, after the encoder ran.
    toys.clearCalls();
    // Four prompt frames over 100 tokens, and as many text tokens, give L = 8 for 200 tokens.
    EXPECT_EQ(failure(4, 100, 100), LuxTtsError::degenerateDuration(8, 200));
    EXPECT_EQ(toys.calls().size(), 1u);
}

TEST_F(LuxTtsSynthesizerTest, SeedZeroIsTheFixedSeedAndEqualArgumentsGiveEqualInputs) {
    // Returns the samples together with every recorded input, so two seeds can be compared on what
    // the models saw and not just on the result.
    const auto inputsOf = [&](std::uint64_t seed) {
        toys.clearCalls();
        const LuxTtsSynthesisResult result = run(30, 10, 20, 1.0f, seed);
        return std::make_pair(result.samples, toys.calls());
    };
    const auto zero = inputsOf(0);
    const auto fixed = inputsOf(0xDEADBEEFCAFEBABEULL);
    // The same seed run twice shows that nothing is carried over from one pass to the next.
    const auto again = inputsOf(0xDEADBEEFCAFEBABEULL);
    const auto other = inputsOf(43);
    EXPECT_EQ(zero.first, fixed.first);
    ASSERT_EQ(zero.second.size(), 6u);
    for (const auto* run : {&fixed, &again}) {
        ASSERT_EQ(run->second.size(), zero.second.size());
        for (std::size_t i = 0; i < zero.second.size(); ++i) {
            EXPECT_EQ(run->second[i].bundle, zero.second[i].bundle);
            for (const auto& [name, tensor] : zero.second[i].inputs) {
                EXPECT_EQ(run->second[i].input(name).values, tensor.values) << i << " " << name;
                EXPECT_EQ(run->second[i].input(name).shape, tensor.shape) << i << " " << name;
            }
        }
    }
    // Call 1 is the first decoder step, whose state opens with the first value of the fixed seed's
    // stream.
    EXPECT_EQ(zero.second[1].input("x").values[0], -0.5383828282356262f);
    // The starting state is compared, not the audio: the toy decoder ends on its target whatever
    // noise it starts from.
    EXPECT_NE(other.second[1].input("x").values, zero.second[1].input("x").values);
}

TEST_F(LuxTtsSynthesizerTest, KeepsWhatAShortVocoderGivesAndCutsALongOne) {
    const struct {
        // A value of −1 leaves the toy vocoder at its full length. The other rows lie below, at
        // and above the 59 × 512 samples that belong to G = 60. An answer with no samples is a
        // valid, empty result.
        std::int64_t audioSamples;
        std::size_t kept;
    } cases[] = {{100, 100}, {0, 0}, {59 * 512 - 1, 59 * 512 - 1}, {59 * 512, 59 * 512}, {-1, 59 * 512}, {200000, 59 * 512}};
    for (const auto& c : cases) {
        setOptions([&](LuxTtsToyOptions& o) { o.audioSamples = c.audioSamples; });
        toys.clearCalls();
        const LuxTtsSynthesisResult result = run(30, 10, 20);
        ASSERT_EQ(result.samples.size(), c.kept) << c.audioSamples;
        const std::vector<float> audio =
            luxSynthToyAudio(toys.lastCallOf(kLuxSynthVocoder282).input("mel"), 1.0f, static_cast<std::int64_t>(c.kept));
        for (std::size_t i = 0; i < c.kept; ++i) EXPECT_EQ(result.samples[i], std::clamp(audio[i], -1.0f, 1.0f));
    }
}

TEST_F(LuxTtsSynthesizerTest, ANonFiniteVocoderSampleIsNoAudio) {
    // P = 30, G = 60: 59 × 512 samples kept; an infinity is refused before the clip could hide it.
    const struct {
        float value;
        std::int64_t index;
    } cases[] = {{std::numeric_limits<float>::quiet_NaN(), 4321},
                 {std::numeric_limits<float>::infinity(), 59 * 512 - 1}};
    // The tap listens under the name that the fixture gives the synthesizer's logger.
    ScopedAppLogTap tap("LuxTtsSynthesizer");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        setOptions([&](LuxTtsToyOptions& o) { o.audioOverrides = {{c.index, c.value}}; });
        // This error is not a LuxTtsError, so the fixture's failure() helper would not catch it.
        const auto error = thrownBy<NonFiniteModelOutputError>([&] { run(30, 10, 20); });
        EXPECT_EQ(error.model(), "Vocoder282");
        EXPECT_EQ(error.output(), "audio");
        // The second index is 30207, the last sample kept, which shows that the check runs to the
        // end of the audio.
        EXPECT_EQ(error.index(), static_cast<std::size_t>(c.index));
    }
    // No pass got as far as its summary of samples.
    EXPECT_TRUE(tap.messages(AppLogger::Level::info).empty());
}

// The toys put gaps between the rows of their outputs. A reader that assumed rows of exactly 100
// values would go wrong from the second row on, so equal samples and an equal mel show that the
// stride was used.
TEST_F(LuxTtsSynthesizerTest, PaddedOutputsAreReadThroughTheirRowStride) {
    const LuxTtsSynthesisResult dense = run(30, 10, 20);
    const std::vector<LuxTtsToyCall> denseCalls = toys.calls();
    setOptions([](LuxTtsToyOptions& o) { o.paddedOutputs = true; });
    toys.clearCalls();
    const LuxTtsSynthesisResult padded = run(30, 10, 20);
    EXPECT_EQ(padded.samples, dense.samples);
    ASSERT_EQ(toys.calls().size(), denseCalls.size());
    EXPECT_EQ(toys.calls().back().input("mel").values, denseCalls.back().input("mel").values);
}

// The faults break three parts of the layout check: the element type, the number of rows and the
// dense last axis. The message has to carry the shape, strides and type that were found and the
// read that was asked for.
TEST_F(LuxTtsSynthesizerTest, OutputsOfAnotherLayoutAreRefusedWithTheirShape) {
    // P = 30, N = 30, L = 90, G = 60: 31 embedding rows, 90 velocity rows, 59 × 512 samples.
    const struct {
        std::string bundle;
        LuxTtsToyFault fault;
        std::string stage;
        std::string message;
    } cases[] = {
        {kLuxSynthEncoder, LuxTtsToyFault::float16Output, "TextEncoder",
         "unexpected output layout: shape [1, 256, 100] strides [25600, 100, 1] dtype 65552 for 31\u00D7100 read"},
        {kLuxSynthEncoder, LuxTtsToyFault::shortOutput, "TextEncoder",
         "unexpected output layout: shape [1, 1, 100] strides [100, 100, 1] dtype 65568 for 31\u00D7100 read"},
        {kLuxSynthDecoder, LuxTtsToyFault::float16Output, "FmDecoder step 0",
         "unexpected output layout: shape [1, 1024, 100] strides [102400, 100, 1] dtype 65552 for 90\u00D7100 read"},
        {kLuxSynthDecoder, LuxTtsToyFault::stridedOutput, "FmDecoder step 0",
         "unexpected output layout: shape [1, 1024, 100] strides [204800, 200, 2] dtype 65568 for 90\u00D7100 read"},
        {kLuxSynthVocoder282, LuxTtsToyFault::float16Output, "Vocoder282",
         "unexpected output layout: shape [1, 144384] strides [144384, 1] dtype 65552 for 1\u00D730208 read"},
    };
    for (const auto& c : cases) {
        setOptions([&](LuxTtsToyOptions& o) { o.faults = {{c.bundle, c.fault}}; });
        // The decoder rows expect step 0 because the first bad output ends the pass.
        EXPECT_EQ(failure(30, 10, 20), LuxTtsError::inferenceFailed(c.stage, c.message)) << c.message;
    }
    EXPECT_EQ(LuxTtsError::inferenceFailed("TextEncoder", "x").errorDescription(),
              "LuxTTS inference failed at TextEncoder: x");
}

// Each model fails in two ways, by leaving out its output and by throwing, and both have to be
// reported under the stage that ran.
TEST_F(LuxTtsSynthesizerTest, MissingOutputsAndFailedPredictionsNameTheirStage) {
    const struct {
        std::string bundle;
        std::string stage;
        std::string missing;
    } cases[] = {
        {kLuxSynthEncoder, "TextEncoder", "no token_embeds"},
        {kLuxSynthDecoder, "FmDecoder step 0", "no v output"},
        {kLuxSynthVocoder282, "Vocoder282", "no audio output"},
    };
    for (const auto& c : cases) {
        setOptions([&](LuxTtsToyOptions& o) { o.faults = {{c.bundle, LuxTtsToyFault::missingOutput}}; });
        EXPECT_EQ(failure(30, 10, 20), LuxTtsError::inferenceFailed(c.stage, c.missing));

        setOptions([&](LuxTtsToyOptions& o) { o.faults = {{c.bundle, LuxTtsToyFault::throws}}; });
        const LuxTtsError failed = failure(30, 10, 20);
        EXPECT_EQ(failed.kind(), LuxTtsError::Kind::inferenceFailed);
        EXPECT_EQ(failed.detail(), c.stage);
        // The model's own message has to survive inside the error, next to the stage name.
        EXPECT_NE(failed.underlying().find("toy " + c.bundle + " refused the input"), std::string::npos)
            << failed.underlying();
    }
    // The bucket-555 vocoder names itself.
    setOptions([&](LuxTtsToyOptions& o) { o.faults = {{kLuxSynthVocoder555, LuxTtsToyFault::missingOutput}}; });
    // 185 text tokens at 3 frames each make G = 555, which needs the larger vocoder.
    EXPECT_EQ(failure(30, 10, 185), LuxTtsError::inferenceFailed("Vocoder555", "no audio output"));
}

TEST_F(LuxTtsSynthesizerTest, TheStoresErrorsPassOnUnchanged) {
    // The arguments of the run are valid, so the checks pass and the error comes from the first
    // request for a model, before any prediction.
    store->unload();
    EXPECT_EQ(failure(30, 10, 20), LuxTtsError::notInitialized());
    EXPECT_TRUE(toys.calls().empty());
}

TEST_F(LuxTtsSynthesizerTest, LogsTheSummaryOfThePass) {
    ScopedAppLogTap tap("LuxTtsSynthesizer");
    // The first pass reports 1000 samples and not 59 × 512, which shows that the log counts what
    // was kept. The second restores the full length, and G = 555 gives 554 × 512 = 283648.
    setOptions([](LuxTtsToyOptions& o) { o.audioSamples = 1000; });
    run(30, 10, 20);
    setOptions([](LuxTtsToyOptions& o) { o.audioSamples = -1; });
    run(30, 10, 185);
    EXPECT_EQ(tap.messages(AppLogger::Level::info),
              (std::vector<std::string>{"LuxTTS synth: prompt 30 frames, generated 60 frames (bucket 282), 1000 samples @48kHz",
                                        "LuxTTS synth: prompt 30 frames, generated 555 frames (bucket 555), 283648 "
                                        "samples @48kHz"}));
}

}  // namespace
}  // namespace coravox
