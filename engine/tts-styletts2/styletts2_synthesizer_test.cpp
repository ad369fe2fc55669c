/*
 * Runs the synthesis pipeline against toy models whose outputs are simple functions of their
 * inputs, so expected tensors can be written out as arithmetic. The fixture writes toy bundles to
 * a temporary folder, registers them, and builds one store and one synthesizer on first use. A
 * test sets the toy options, calls run() or synthesize(), and then reads the inputs recorded at
 * the models further down the pipeline. Options and recorded calls last as long as the fixture, so
 * loops over cases replace the options or clear the calls where an earlier case would otherwise
 * count.
 */
#include "engine/tts-styletts2/styletts2_synthesizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/foundation/ml/finite_model_output.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/hub/models/model_names.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "engine/tts-styletts2/styletts2_constants.h"
#include "engine/tts-styletts2/styletts2_signal.h"
#include "engine/tts-styletts2/testing/styletts2_toy_models.h"
#include "engine/tts-styletts2/testing/styletts2_toy_repo.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace Names = ModelNames::StyleTTS2;
using styletts2test::StyleTTS2ToyCall;
using styletts2test::StyleTTS2ToyFault;
using styletts2test::StyleTTS2ToyModels;
using styletts2test::StyleTTS2ToyOptions;
using testsupport::thrownBy;

// The default mel and run() share this count, because synthesize() accepts a mel only if it holds
// exactly 80 × frames values, here 480.
constexpr std::int64_t kStyleTts2SynthMelFrames = 6;

// Ids 1, 2, 3, … so every position carries its own number.
std::vector<std::int32_t> styleTts2SynthTokens(std::int64_t count) {
    std::vector<std::int32_t> tokens(static_cast<std::size_t>(count));
    std::iota(tokens.begin(), tokens.end(), 1);
    return tokens;
}

// Values run from -3 to 21 in steps of 0.25, which floats hold exactly, and repeat after 97
// entries. As 97 is no multiple of the 80 bands or of the frame counts used here, a transposed mel
// would not compare equal.
std::vector<float> styleTts2SynthMel(std::int64_t frames = kStyleTts2SynthMelFrames) {
    std::vector<float> mel(static_cast<std::size_t>(80 * frames));
    for (std::size_t i = 0; i < mel.size(); ++i) mel[i] = 0.25f * static_cast<float>(i % 97) - 3.0f;
    return mel;
}

// The faults are keyed by std::string, which does not convert implicitly from a string_view inside
// a braced list.
std::string styleTts2SynthBundle(std::string_view name) { return std::string(name); }

class StyleTTS2SynthesizerTest : public ::testing::Test {
protected:
    StyleTTS2SynthesizerTest() : folder(root.path() / "styletts2") {
        styletts2test::writeStyleTts2Items(folder, styletts2test::styleTts2AllItems());
        toys.registerAt(registry, folder);
    }

    // Options that change the declared outputs must be set before this.
    StyleTTS2Synthesizer& synthesizer() {
        // Built once and then reused, so later setOptions() calls act on models that are already
        // loaded. The check takes no lock, so a threaded test has to make the first call on one
        // thread before it starts the others.
        if (!synth) {
            store = std::make_shared<StyleTTS2ModelStore>(root.path(), platform::ml::ComputeUnits::all, hub.context);
            store->loadIfNeeded();
            synth = std::make_unique<StyleTTS2Synthesizer>(store);
        }
        return *synth;
    }

    std::vector<float> run(std::int64_t tokenCount, std::uint64_t seed = 7, float alpha = 0.3f, float beta = 0.7f) {
        const std::vector<std::int32_t> tokens = styleTts2SynthTokens(tokenCount);
        const std::vector<float> mel = styleTts2SynthMel();
        return synthesizer().synthesize(tokens, mel, kStyleTts2SynthMelFrames, alpha, beta, seed);
    }

    // Returns a copy. A test that keeps references into a call stores it in a named local first,
    // and a later run does not change it.
    StyleTTS2ToyCall last(std::string_view bundle) const { return toys.lastCallOf(bundle); }

    // Members are destroyed in reverse order: synthesizer and store first, then toys, registry and
    // hub session, the temporary directory last. The folder is built from root.path(), so root has
    // to be declared before it.
    testsupport::TempDir root;
    std::filesystem::path folder;
    hubtest::LoopbackHubSession hub;
    testsupport::SyntheticModelRegistry registry;
    StyleTTS2ToyModels toys;
    std::shared_ptr<StyleTTS2ModelStore> store;
    std::unique_ptr<StyleTTS2Synthesizer> synth;
};

TEST_F(StyleTTS2SynthesizerTest, BertAndTheSamplerRunAtTheBucketOfTheTokenCount) {
    struct Case {
        std::int64_t tokens;
        std::int64_t bucket;
        std::string_view bert;
        std::string_view sampler;
    };
    // The counts sit at bucket edges: 57 still fits 57, 58 needs 64, 129 is one past 128 and goes
    // to 256, and 256 is the largest that fits. The two 57 cases have to come first, because the
    // check that the 64 bundle was not loaded would fail once the 58 case has loaded it.
    const Case cases[] = {
        {10, 57, Names::bertFile, Names::fusedDiffusionSamplerFile},
        {57, 57, Names::bertFile, Names::fusedDiffusionSamplerFile},
        {58, 64, Names::bertT64File, Names::fusedDiffusionSamplerT64File},
        {129, 256, Names::bertT256File, Names::fusedDiffusionSamplerT256File},
        {256, 256, Names::bertT256File, Names::fusedDiffusionSamplerT256File},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tokens);
        toys.clearCalls();
        run(c.tokens);
        const StyleTTS2ToyCall bert = last(c.bert);
        EXPECT_EQ(bert.input("tokens").shape, (std::vector<std::int64_t>{1, c.bucket}));
        EXPECT_EQ(last(c.sampler).input("embedding").shape,
                  (std::vector<std::int64_t>{1, c.bucket, toys.options().embeddingWidth}));
        EXPECT_EQ(toys.callsOf(c.bert).size(), 1u);
        EXPECT_EQ(toys.callsOf(c.sampler).size(), 1u);
        // Only the BERT and sampler models run padded.
        EXPECT_EQ(last(Names::textEncoderFile).input("tokens").shape, (std::vector<std::int64_t>{1, c.tokens}));
        EXPECT_EQ(last(Names::durationPredictorFile).input("text_mask").shape,
                  (std::vector<std::int64_t>{1, c.tokens}));
        if (c.bucket == 57) {
            // The store is not asked for a bucket.
            EXPECT_EQ(registry.loadCount(folder / Names::bertT64File), 0u);
        }
    }
    // No case has 65 to 128 tokens, so this bundle staying unloaded shows that loadIfNeeded() does
    // not load every bucket up front.
    EXPECT_EQ(registry.loadCount(folder / Names::bertT128File), 0u);

    // Clearing makes the empty call list below speak for the 257-token call alone: the missing
    // bucket is noticed before any model runs, the text encoder included.
    toys.clearCalls();
    const std::vector<std::int32_t> tooMany = styleTts2SynthTokens(257);
    const std::vector<float> mel = styleTts2SynthMel();
    EXPECT_EQ(thrownBy<StyleTTS2Error>([&] { synthesizer().synthesize(tooMany, mel, kStyleTts2SynthMelFrames, 0.3f, 0.7f, 1); }),
              StyleTTS2Error::noBucketAvailable(257));
    EXPECT_TRUE(toys.calls().empty());
}

TEST_F(StyleTTS2SynthesizerTest, TenTokensReachBertPaddedAndEveryOtherModelAtTheirLength) {
    run(10);
    const std::vector<float> ids = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

    const StyleTTS2ToyCall text = last(Names::textEncoderFile);
    EXPECT_EQ(text.input("tokens").dataType, platform::ml::MultiArrayDataType::int32);
    EXPECT_EQ(text.input("tokens").values, ids);
    EXPECT_EQ(text.input("input_lengths").shape, (std::vector<std::int64_t>{1}));
    EXPECT_EQ(text.input("input_lengths").values, (std::vector<float>{10}));
    EXPECT_EQ(text.input("text_mask").dataType, platform::ml::MultiArrayDataType::float32);
    // text_mask is 0 at a real token, whereas BERT's attention_mask below is 1 there and 0 at a
    // pad. The two must not be exchanged.
    EXPECT_EQ(text.input("text_mask").values, std::vector<float>(10, 0.0f));

    const StyleTTS2ToyCall bert = last(Names::bertFile);
    std::vector<float> padded = ids;
    padded.resize(57, 0.0f);
    std::vector<float> mask(10, 1.0f);
    mask.resize(57, 0.0f);
    EXPECT_EQ(bert.input("tokens").dataType, platform::ml::MultiArrayDataType::int32);
    EXPECT_EQ(bert.input("tokens").values, padded);
    EXPECT_EQ(bert.input("attention_mask").dataType, platform::ml::MultiArrayDataType::int32);
    EXPECT_EQ(bert.input("attention_mask").shape, (std::vector<std::int64_t>{1, 57}));
    EXPECT_EQ(bert.input("attention_mask").values, mask);

    // d_en cropped to the ten real tokens, channel by channel.
    const StyleTTS2ToyCall duration = last(Names::durationPredictorFile);
    const std::int64_t channels = toys.options().durationChannels;
    // The toy's d_en for channel c is -(id + 1000 · c), so channel 1 begins with -1001. The crop
    // has to take ten values from each row of 57; a plain cut of the flat array would run on into
    // the pads of channel 0.
    std::vector<float> cropped;
    for (std::int64_t c = 0; c < channels; ++c) {
        for (float id : ids) cropped.push_back(-(id + 1000.0f * static_cast<float>(c)));
    }
    EXPECT_EQ(duration.input("d_en").shape, (std::vector<std::int64_t>{1, channels, 10}));
    EXPECT_EQ(duration.input("d_en").values, cropped);
    EXPECT_EQ(duration.input("text_mask").values, std::vector<float>(10, 0.0f));

    // The whole embedding, pads included, goes to the sampler.
    const StyleTTS2ToyCall sampler = last(Names::fusedDiffusionSamplerFile);
    const std::int64_t width = toys.options().embeddingWidth;
    // The layout is the reverse of d_en: the full width of one token, then the next token. A pad
    // has id 0, so its entries are 0, 1000 and so on, and not all zeros.
    std::vector<float> embedding;
    for (float id : padded) {
        for (std::int64_t d = 0; d < width; ++d) embedding.push_back(id + 1000.0f * static_cast<float>(d));
    }
    EXPECT_EQ(sampler.input("embedding").values, embedding);
}

TEST_F(StyleTTS2SynthesizerTest, TheReferenceMelReachesTheEncoderAsOneImageOf80Bands) {
    const std::int64_t frames = 9;
    const std::vector<float> mel = styleTts2SynthMel(frames);
    const std::vector<std::int32_t> tokens = styleTts2SynthTokens(4);
    synthesizer().synthesize(tokens, mel, frames, 0.3f, 0.7f, 3);
    const StyleTTS2ToyCall ref = last(Names::refEncoderFile);
    EXPECT_EQ(ref.input("mel").shape, (std::vector<std::int64_t>{1, 1, 80, frames}));
    EXPECT_EQ(ref.input("mel").values, mel);
    // The reference style, [1, 256], is what the sampler conditions on.
    std::vector<float> style(256);
    for (std::size_t i = 0; i < style.size(); ++i) style[i] = mel[i % mel.size()];
    EXPECT_EQ(last(Names::fusedDiffusionSamplerFile).input("features").shape, (std::vector<std::int64_t>{1, 256}));
    EXPECT_EQ(last(Names::fusedDiffusionSamplerFile).input("features").values, style);
}

TEST_F(StyleTTS2SynthesizerTest, ADEnWhoseLastAxisIsNotTheBucketIsRefused) {
    struct Case {
        std::int64_t tokens;
        std::int64_t width;
        std::string expected;
        std::string got;
    };
    // Each model output has another bucket's width. In the first case 64 positions would have room
    // for ten tokens, yet it is refused, because the last axis has to equal the bucket and not
    // just cover the tokens. In the second, 57 positions cannot hold 58 tokens.
    const Case cases[] = {
        {10, 64, "[1, C, 57]", "[1, 2, 64]"},
        {58, 57, "[1, C, 64]", "[1, 2, 57]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tokens);
        StyleTTS2ToyOptions options;
        options.dEnWidth = c.width;
        toys.setOptions(options);
        toys.clearCalls();
        const StyleTTS2Error error = thrownBy<StyleTTS2Error>([&] { run(c.tokens); });
        EXPECT_EQ(error, StyleTTS2Error::invalidTensorShape("bert.d_en", c.expected, c.got));
        EXPECT_EQ(error.expected(), c.expected);
        EXPECT_EQ(error.got(), c.got);
        EXPECT_TRUE(toys.callsOf(Names::durationPredictorFile).empty());
    }
}

// Per channel, the frames of each token's value after the run-length expansion and the one-frame
// shift, written out by hand.
std::vector<float> styleTts2SynthShiftedRows(const std::vector<std::vector<float>>& perToken,
                                             const std::vector<std::int64_t>& durations) {
    // With durations 2, 1, 3 and token values a, b, c, a row grows to a a b c c c and shifts to a
    // a a b c c, so its length stays 6. Rows follow one another channel by channel.
    std::vector<float> out;
    const std::size_t channels = perToken.front().size();
    for (std::size_t c = 0; c < channels; ++c) {
        std::vector<float> row;
        for (std::size_t t = 0; t < durations.size(); ++t) row.insert(row.end(), durations[t], perToken[t][c]);
        // A vector's insert() accepts a reference to its own element, so passing row.front()
        // works. The durations must add up to at least one frame, since front() on an empty row is
        // undefined.
        row.insert(row.begin(), row.front());
        row.pop_back();
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

TEST_F(StyleTTS2SynthesizerTest, DurationsSpreadTheTokenFeaturesOverTheFramesOneFrameLate) {
    StyleTTS2ToyOptions options;
    options.durations = {2, 1, 3};
    toys.setOptions(options);
    // The tap has to exist before the run to catch its message. The whole list is compared, so a
    // second info line would fail the test too.
    ScopedAppLogTap tap("StyleTTS2Synthesizer");
    run(3);

    EXPECT_EQ(tap.messages(AppLogger::Level::info),
              (std::vector<std::string>{"StyleTTS2 alignment: 3 tokens \u2192 6 frames"}));
    const std::vector<std::int64_t> durations = options.durations;
    const std::int64_t cd = options.durationChannels;
    const std::int64_t ct = options.textChannels;
    std::vector<std::vector<float>> durationFeatures;
    std::vector<std::vector<float>> textFeatures;
    // Features on the duration path are negative and those of the text encoder positive, so
    // feeding one in place of the other cannot pass.
    for (float id : {1.0f, 2.0f, 3.0f}) {
        std::vector<float> d, t;
        for (std::int64_t c = 0; c < cd; ++c) d.push_back(-(id + 1000.0f * static_cast<float>(c)));
        for (std::int64_t c = 0; c < ct; ++c) t.push_back(id + 1000.0f * static_cast<float>(c));
        durationFeatures.push_back(d);
        textFeatures.push_back(t);
    }
    // Frames 0–1 carry token 0, frame 2 token 1, frames 3–5 token 2; shifted by one.
    const std::vector<float> en = styleTts2SynthShiftedRows(durationFeatures, durations);
    const std::vector<float> asr = styleTts2SynthShiftedRows(textFeatures, durations);
    EXPECT_EQ(en[0], -1.0f);
    EXPECT_EQ(en[2], -1.0f);  // the first frame of token 1 still shows token 0

    const StyleTTS2ToyCall source = last(Names::fusedF0nHarSourceFile);
    EXPECT_EQ(source.input("en").shape, (std::vector<std::int64_t>{1, cd, 6}));
    EXPECT_EQ(source.input("en").values, en);
    const StyleTTS2ToyCall pre = last(Names::decoderPreFile);
    EXPECT_EQ(pre.input("asr").shape, (std::vector<std::int64_t>{1, ct, 6}));
    EXPECT_EQ(pre.input("asr").values, asr);

    // The F0 model's outputs in name order: F0, N, then the harmonic source for the upsampler.
    std::vector<float> f0, n;
    // The toy F0 model returns two values per frame, 12 for 6 frames: F0 from the first channel of
    // en, N from the last, whose row starts at (cd - 1) · 6. Index j / 2 walks the frames 0, 0, 1,
    // 1 and so on.
    for (std::int64_t j = 0; j < 12; ++j) {
        f0.push_back(en[j / 2]);
        n.push_back(en[(cd - 1) * 6 + j / 2]);
    }
    EXPECT_EQ(pre.input("f0_pred").shape, (std::vector<std::int64_t>{1, 12}));
    EXPECT_EQ(pre.input("f0_pred").values, f0);
    EXPECT_EQ(pre.input("n_pred").values, n);
    const StyleTTS2ToyCall upsample = last(Names::decoderUpsampleFile);
    EXPECT_EQ(upsample.input("x_pre").shape, (std::vector<std::int64_t>{1, 512, 12}));
    EXPECT_EQ(upsample.input("har_source").shape, (std::vector<std::int64_t>{1, 1, 24}));
    // The harmonic source has four values per frame, 24 in all. As 24 is below 128, the modulo
    // does not wrap and the values are the start of s.
    std::vector<float> har(24);
    const std::vector<float>& s = source.input("s").values;
    for (std::size_t j = 0; j < har.size(); ++j) har[j] = s[j % 128];
    EXPECT_EQ(upsample.input("har_source").values, har);
}

TEST_F(StyleTTS2SynthesizerTest, TheLast50SamplesAreDropped) {
    struct Case {
        std::int64_t samples;
        std::size_t kept;
    };
    // A waveform of 50 samples or fewer gives an empty result and no error. Plain unsigned
    // subtraction would not do for the length, as 7 - 50 would wrap to a huge size.
    const Case cases[] = {{1000, 950}, {51, 1}, {50, 0}, {7, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        StyleTTS2ToyOptions options;
        options.waveformSamples = c.samples;
        toys.setOptions(options);
        const std::vector<float> samples = run(5);
        ASSERT_EQ(samples.size(), c.kept);
        // What is kept is the head of the waveform.
        const StyleTTS2ToyCall upsample = last(Names::decoderUpsampleFile);
        const std::vector<float>& x = upsample.input("x_pre").values;
        const std::vector<float>& har = upsample.input("har_source").values;
        // The toy upsampler adds channel 0 of x_pre to the harmonic source, each repeated up to
        // the waveform's length. Taking j modulo the frames keeps the index inside channel 0.
        const std::size_t frames = static_cast<std::size_t>(upsample.input("x_pre").shape[2]);
        for (std::size_t j = 0; j < samples.size(); ++j) ASSERT_EQ(samples[j], x[j % frames] + har[j % har.size()]);
    }
}

TEST_F(StyleTTS2SynthesizerTest, ANonFiniteUpsamplerSampleIsNoAudio) {
    // Even a sample among the 50 the trim drops counts: the model's output is broken.
    const struct {
        float value;
        std::int64_t index;
    } cases[] = {{std::numeric_limits<float>::quiet_NaN(), 7}, {std::numeric_limits<float>::infinity(), 999}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Of 1000 samples the trim keeps 0 to 949, so index 7 lies inside the kept part and 999
        // outside. The check therefore has to run before the cut, and the reported index counts in
        // the untrimmed output.
        toys.setOptions(StyleTTS2ToyOptions{.waveformSamples = 1000, .waveformOverrides = {{c.index, c.value}}});
        const auto error = thrownBy<NonFiniteModelOutputError>([&] { run(5); });
        EXPECT_EQ(error.model(), "StyleTTS2 decoder_upsample");
        EXPECT_EQ(error.output(), styletts2test::kToyWaveform);
        EXPECT_EQ(error.index(), static_cast<std::size_t>(c.index));
    }
}

TEST_F(StyleTTS2SynthesizerTest, TheDiffusionNoiseComesFromTheSeededSource) {
    const std::uint64_t seeds[] = {0, 0xDEADBEEFCAFEBABEull, 42};
    std::vector<std::vector<float>> outputs;
    for (std::uint64_t seed : seeds) {
        SCOPED_TRACE(seed);
        outputs.push_back(run(6, seed));
        StyleTTS2NoiseSource source(seed);
        // The order of the draws matters, because both arrays come from one source: first 256
        // values, then 1024, which is 4 × 256. Drawing them the other way round would put other
        // numbers in both.
        const std::vector<float> initial = source.nextGaussianArray(256);
        const std::vector<float> auxiliary = source.nextGaussianArray(1024);
        const StyleTTS2ToyCall sampler = last(Names::fusedDiffusionSamplerFile);
        EXPECT_EQ(sampler.input("noise_init").shape, (std::vector<std::int64_t>{1, 1, 256}));
        EXPECT_EQ(sampler.input("noise_init").values, initial);
        EXPECT_EQ(sampler.input("noises_aux").shape, (std::vector<std::int64_t>{4, 1, 1, 256}));
        EXPECT_EQ(sampler.input("noises_aux").values, auxiliary);
    }
    EXPECT_EQ(outputs[0], outputs[1]);  // 0 stands for the default seed
    EXPECT_NE(outputs[0], outputs[2]);
    // Seed 42 gives the same samples again after other runs, so no noise state carries over
    // between calls.
    EXPECT_EQ(run(6, 42), outputs[2]);
}

TEST_F(StyleTTS2SynthesizerTest, AlphaAndBetaBlendEachHalfOfTheStyleForItsModels) {
    struct Case {
        float alpha;
        float beta;
    };
    // The first two cases select the pure reference and the pure prediction. In the last two alpha
    // and beta differ, so exchanging them would show.
    const Case cases[] = {{0.0f, 0.0f}, {1.0f, 1.0f}, {0.3f, 0.7f}, {0.9f, 0.2f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.alpha << " " << c.beta);
        run(5, 11, c.alpha, c.beta);
        const StyleTTS2ToyCall sampler = last(Names::fusedDiffusionSamplerFile);
        const std::vector<float>& reference = sampler.input("features").values;
        const std::vector<float>& noise = sampler.input("noise_init").values;
        std::vector<float> ref128(128), s128(128);
        for (std::size_t i = 0; i < 128; ++i) {
            // The toy sampler predicts the reference plus the initial noise, so a blend comes to
            // reference + weight · noise: with alpha 0.3 and beta 0.7, the first 128 values get
            // 0.3 of their noise and the last 128 get 0.7.
            const float predictedFirst = reference[i] + noise[i];
            const float predictedSecond = reference[128 + i] + noise[128 + i];
            ref128[i] = c.alpha * predictedFirst + (1.0f - c.alpha) * reference[i];
            s128[i] = c.beta * predictedSecond + (1.0f - c.beta) * reference[128 + i];
        }
        const std::vector<std::pair<std::string_view, std::string_view>> refUsers = {
            {Names::decoderPreFile, "ref"}, {Names::decoderUpsampleFile, "ref"}};
        const std::vector<std::pair<std::string_view, std::string_view>> sUsers = {
            {Names::durationPredictorFile, "s"}, {Names::fusedF0nHarSourceFile, "s"}};
        // The tolerance leaves room for an equivalent form of the blend that rounds differently in
        // the last bits.
        for (const auto& [bundle, feature] : refUsers) {
            const StyleTTS2ToyCall call = last(bundle);
            const auto& seen = call.input(feature);
            EXPECT_EQ(seen.shape, (std::vector<std::int64_t>{1, 128}));
            for (std::size_t i = 0; i < 128; ++i) ASSERT_NEAR(seen.values[i], ref128[i], 1e-5f) << bundle << " " << i;
        }
        for (const auto& [bundle, feature] : sUsers) {
            const StyleTTS2ToyCall call = last(bundle);
            const auto& seen = call.input(feature);
            EXPECT_EQ(seen.shape, (std::vector<std::int64_t>{1, 128}));
            for (std::size_t i = 0; i < 128; ++i) ASSERT_NEAR(seen.values[i], s128[i], 1e-5f) << bundle << " " << i;
        }
        // At weight 0 the comparison can be exact, because 0 · prediction + 1 · reference loses
        // nothing while the prediction is finite.
        if (c.alpha == 0.0f && c.beta == 0.0f) {
            // Only the reference style.
            EXPECT_EQ(last(Names::decoderPreFile).input("ref").values,
                      std::vector<float>(reference.begin(), reference.begin() + 128));
            EXPECT_EQ(last(Names::durationPredictorFile).input("s").values,
                      std::vector<float>(reference.begin() + 128, reference.end()));
        }
    }
}

TEST_F(StyleTTS2SynthesizerTest, AFailingOrIncompleteModelNamesItsStage) {
    struct Case {
        std::string_view bundle;
        StyleTTS2ToyFault fault;
        std::int64_t tokens;
        std::string stage;
        std::string underlying;
    };
    const std::string refused = " refused the input";
    // The token count decides which BERT and sampler bundle runs: 5 reaches the 57 bucket, 60 the
    // 64 one and 100 the 128 one, while the stage name stays the same. Stages with two or three
    // outputs tell a missing value from a wrong number of outputs. An extra output is listed for
    // them alone, since the one-output stages accept it.
    const Case cases[] = {
        {Names::textEncoderFile, StyleTTS2ToyFault::throws, 5, "text_encoder", "toy text_encoder_fp16.mlmodelc" + refused},
        {Names::bertFile, StyleTTS2ToyFault::throws, 5, "bert", "toy bert_fp16.mlmodelc" + refused},
        {Names::bertT64File, StyleTTS2ToyFault::throws, 60, "bert", "toy bert_fp16_t64.mlmodelc" + refused},
        {Names::refEncoderFile, StyleTTS2ToyFault::throws, 5, "ref_encoder", "toy ref_encoder_fp16.mlmodelc" + refused},
        {Names::fusedDiffusionSamplerT128File, StyleTTS2ToyFault::throws, 100, "fused_diffusion_sampler",
         "toy fused_diffusion_sampler_fp16_t128.mlmodelc" + refused},
        {Names::durationPredictorFile, StyleTTS2ToyFault::throws, 5, "duration_predictor",
         "toy duration_predictor_fp16.mlmodelc" + refused},
        {Names::fusedF0nHarSourceFile, StyleTTS2ToyFault::throws, 5, "fused_f0n_har_source",
         "toy fused_f0n_har_source.mlmodelc" + refused},
        {Names::decoderPreFile, StyleTTS2ToyFault::throws, 5, "decoder_pre", "toy decoder_pre_fp16.mlmodelc" + refused},
        {Names::decoderUpsampleFile, StyleTTS2ToyFault::throws, 5, "decoder_upsample",
         "toy decoder_upsample_fp16.mlmodelc" + refused},
        {Names::textEncoderFile, StyleTTS2ToyFault::missingOutput, 5, "text_encoder", "no output value"},
        {Names::refEncoderFile, StyleTTS2ToyFault::missingOutput, 5, "ref_encoder", "no output value"},
        {Names::fusedDiffusionSamplerFile, StyleTTS2ToyFault::missingOutput, 5, "fused_diffusion_sampler",
         "no output value"},
        {Names::decoderPreFile, StyleTTS2ToyFault::missingOutput, 5, "decoder_pre", "no output value"},
        {Names::decoderUpsampleFile, StyleTTS2ToyFault::missingOutput, 5, "decoder_upsample", "no output value"},
        {Names::bertFile, StyleTTS2ToyFault::missingOutput, 5, "bert", "missing output value(s)"},
        {Names::durationPredictorFile, StyleTTS2ToyFault::missingOutput, 5, "duration_predictor",
         "missing output value(s)"},
        {Names::fusedF0nHarSourceFile, StyleTTS2ToyFault::missingOutput, 5, "fused_f0n_har_source",
         "missing output value(s)"},
        {Names::bertFile, StyleTTS2ToyFault::extraOutput, 5, "bert", "expected 2 outputs, got 3"},
        {Names::durationPredictorFile, StyleTTS2ToyFault::extraOutput, 5, "duration_predictor",
         "expected 2 outputs, got 3"},
        {Names::fusedF0nHarSourceFile, StyleTTS2ToyFault::extraOutput, 5, "fused_f0n_har_source",
         "expected 3 outputs, got 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bundle) + " " + c.underlying);
        // A fresh store, so each bundle loads with its case's declared outputs.
        toys.setOptions(StyleTTS2ToyOptions{.faults = {{std::string(c.bundle), c.fault}}});
        auto faultyStore =
            std::make_shared<StyleTTS2ModelStore>(root.path(), platform::ml::ComputeUnits::all, hub.context);
        faultyStore->loadIfNeeded();
        const StyleTTS2Synthesizer faultySynth(faultyStore);
        const std::vector<std::int32_t> tokens = styleTts2SynthTokens(c.tokens);
        const std::vector<float> mel = styleTts2SynthMel();
        auto call = [&] { return faultySynth.synthesize(tokens, mel, kStyleTts2SynthMelFrames, 0.3f, 0.7f, 5); };
        EXPECT_EQ(thrownBy<StyleTTS2Error>(call), StyleTTS2Error::inferenceFailed(c.stage, c.underlying));
        // The retry is limited to the throwing fault. Declared outputs are fixed once the store
        // has loaded a bundle, so resetting the options would not take back an extra one.
        if (c.fault == StyleTTS2ToyFault::throws) {
            // Nothing stays behind: once the model answers, the same synthesizer works.
            toys.setOptions({});
            EXPECT_FALSE(call().empty());
        }
    }
}

TEST_F(StyleTTS2SynthesizerTest, SingleOutputStagesReadTheAlphabeticallyFirstOutput) {
    StyleTTS2ToyOptions options;
    options.waveformSamples = 300;
    options.faults = {{styleTts2SynthBundle(Names::textEncoderFile), StyleTTS2ToyFault::extraOutput},
                      {styleTts2SynthBundle(Names::decoderUpsampleFile), StyleTTS2ToyFault::extraOutput}};
    // This has to come before run() builds the store, because an extra output changes what the
    // bundles declare when they load.
    toys.setOptions(options);
    // The extra one-value output sorts last; read instead, it would give one text channel and an
    // empty waveform.
    EXPECT_EQ(run(4).size(), 250u);
    EXPECT_EQ(last(Names::decoderPreFile).input("asr").shape[1], options.textChannels);
}

TEST_F(StyleTTS2SynthesizerTest, InputsThatDoNotFitTogetherAreRefusedBeforeTheyReachAModel) {
    struct Case {
        std::string name;
        std::int64_t tokens;
        std::int64_t melValues;
        std::int64_t melFrames;
        StyleTTS2Error error;
        bool modelsRun;
    };
    const Case cases[] = {
        {"no tokens", 0, 80 * 6, 6, StyleTTS2Error::invalidTensorShape("tokens", "[1, N] with N of at least 1", "[1, 0]"),
         false},
        {"short mel", 4, 80 * 6 - 1, 6,
         StyleTTS2Error::invalidTensorShape("ref_encoder.mel", "480 values for [1, 1, 80, 6]", "479 values"), false},
        {"long mel", 4, 80 * 6 + 80, 6,
         StyleTTS2Error::invalidTensorShape("ref_encoder.mel", "480 values for [1, 1, 80, 6]", "560 values"), false},
        {"no frames", 4, 0, 0, StyleTTS2Error::invalidTensorShape("ref_encoder.mel", "at least 1 frame", "0 frames"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        toys.clearCalls();
        const std::vector<std::int32_t> tokens = styleTts2SynthTokens(c.tokens);
        std::vector<float> mel = styleTts2SynthMel();
        // Starting from 480 values, a smaller size cuts the tail and a larger one appends zeros.
        // In the case without frames, 0 values do match 80 · 0, so the size comparison alone would
        // let it through and the frame count needs its own refusal.
        mel.resize(static_cast<std::size_t>(c.melValues));
        EXPECT_EQ(thrownBy<StyleTTS2Error>([&] { synthesizer().synthesize(tokens, mel, c.melFrames, 0.3f, 0.7f, 1); }),
                  c.error);
        // modelsRun is false in every case above, so the call list must stay empty: the mel,
        // though meant for the reference encoder, is checked before any other model runs.
        EXPECT_EQ(toys.calls().empty(), !c.modelsRun);
    }

    // Duration logits for another number of tokens stop before the alignment.
    StyleTTS2ToyOptions logits;
    // Four tokens meet logits for five. The middle axis has to equal the token count, or the
    // durations would not line up with the token features.
    logits.durations = {1, 2, 1, 3};
    logits.logitsTokens = 5;
    toys.setOptions(logits);
    toys.clearCalls();
    EXPECT_EQ(thrownBy<StyleTTS2Error>([&] { run(4); }),
              StyleTTS2Error::invalidTensorShape("duration_logits", "[1, 4, C]", "[1, 5, 3]"));
    EXPECT_TRUE(toys.callsOf(Names::fusedF0nHarSourceFile).empty());

    // A decoder front output of the wrong length stops before the upsampler.
    StyleTTS2ToyOptions options;
    options.xPreFrames = 5;
    // Two tokens of one frame each make 2 frames, so x_pre needs 512 channels × 4 = 2048 values;
    // forcing 5 along time gives 512 · 5 = 2560. The options object is new, so the logits override
    // from above no longer applies.
    options.durations = {1, 1};
    toys.setOptions(options);
    toys.clearCalls();
    EXPECT_EQ(thrownBy<StyleTTS2Error>([&] { run(2); }),
              StyleTTS2Error::invalidTensorShape("decoder_pre", "2048 values", "2560 values"));
    EXPECT_TRUE(toys.callsOf(Names::decoderUpsampleFile).empty());
}

TEST_F(StyleTTS2SynthesizerTest, OverlappingCallsGiveWhatEachGivesAlone) {
    // These runs also build the shared synthesizer, so both threads below find it ready. 12 tokens
    // use the 57 bucket and 70 the 128 one, so the overlapping calls differ in their BERT and
    // sampler models and share the others.
    const std::vector<float> alone7 = run(12, 7);
    const std::vector<float> alone8 = run(70, 8);
    std::vector<float> together7, together8;
    {
        // A jthread joins in its destructor, so the end of the block waits for both, and the
        // results are compared only after that. Each thread writes to its own vector.
        std::jthread first([&] { together7 = run(12, 7); });
        std::jthread second([&] { together8 = run(70, 8); });
    }
    EXPECT_EQ(together7, alone7);
    EXPECT_EQ(together8, alone8);
}

}  // namespace
}  // namespace coravox
