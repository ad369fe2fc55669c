/*
 * Checks the embedding lookup, the noise, the flow decoding step and the array wrappers. Tables
 * and latents hold values that reveal their own position, so a wrong row or offset shows up as a
 * wrong number. The noise is compared with the output of a Python script, so that test needs
 * python3 to be runnable. The decoding tests run a toy flow decoder that can log its inputs, and a
 * second generator with the same seed tells which draws were made.
 */
#include "engine/tts-pocket/pocket_tts_latent_sampling.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/tts-pocket/pocket_tts_config.h"
#include "engine/tts-frontend/testing/sentencepiece_model_writer.h"
#include "engine/tts-pocket/testing/pocket_tts_toy_frame_models.h"
#include "platform/ml/float16.h"
#include "tests/support/command_output.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace synth = PocketTtsSynthesizer;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// The reference noise: per call 32 float32 values, then the generator's state and how many draws
// it rejected.
struct PocketNoiseReference {
    std::vector<std::vector<float>> calls;
    std::array<std::uint64_t, 4> state{};
    // Starts at -1 so that a script that reported no count cannot pass the check for at least one
    // rejection.
    int rejections = -1;
};

// Runs the script and parses its words in a fixed order: 32 values per call, four state words,
// then the rejection count. Problems are not reported here. They leave the result short, and the
// size checks in the test catch that.
PocketNoiseReference pocketNoiseReference(std::uint64_t seed, const std::string& temperature, int calls) {
    const auto script = std::filesystem::path(__FILE__).parent_path() / "testdata" / "seeded_noise_reference.py";
    // The temperature travels as text, so the script and the test each parse the same decimal
    // instead of a printed float.
    const auto out = testsupport::commandOutput("python3 '" + script.string() + "' noise " + std::to_string(seed) +
                                                " " + temperature + " " + std::to_string(calls));
    PocketNoiseReference reference;
    // An empty reference has no calls, so the caller's check of the call count stops the test.
    if (!out) return reference;
    std::istringstream stream(*out);
    std::string word;
    for (int c = 0; c < calls; ++c) {
        std::vector<float> values;
        for (int i = 0; i < 32 && stream >> word; ++i) {
            // Each word is the hexadecimal bit pattern of a float, which avoids any rounding
            // through decimal text: 3f800000 becomes 1.0.
            values.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(std::stoul(word, nullptr, 16))));
        }
        // Pushed even when the output ended early. The vector then has fewer than 32 values, which
        // the test asserts against before it indexes.
        reference.calls.push_back(values);
    }
    for (auto& w : reference.state) {
        if (stream >> word) w = std::stoull(word, nullptr, 16);
    }
    stream >> reference.rejections;
    return reference;
}

// A bundle with this embedding table and a one-piece tokenizer nothing here uses.
PocketTtsConstantsBundle pocketBundleWithTable(std::vector<float> table) {
    const std::vector<spmtest::ModelPiece> pieces{{"<unk>", 0.0f, 2}};
    return PocketTtsConstantsBundle{std::vector<float>(32, 0.0f), std::move(table),
                                    SentencePieceTokenizer(spmtest::modelBytes(pieces)), std::nullopt};
}

// Each element holds its own index, with `trailing` extra values after the last whole row. The
// largest table used here has 4001 * 1024 = 4097024 elements, below 2^24, so every index is exact
// in a float.
std::vector<float> pocketTable(std::size_t rows, std::size_t trailing = 0) {
    std::vector<float> table(rows * 1024 + trailing);
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<float>(i);
    return table;
}

// The row that pocketTable puts at this index, computed without the table: row 17 starts at 17 *
// 1024 = 17408.
std::vector<float> pocketRow(std::size_t row) {
    std::vector<float> values(1024);
    for (std::size_t i = 0; i < 1024; ++i) values[i] = static_cast<float>(row * 1024 + i);
    return values;
}

TEST(PocketTtsEmbedTokensTest, IdsOutsideTheTableAreClampedWithAWarningEach) {
    const auto constants = pocketBundleWithTable(pocketTable(4001));
    ScopedAppLogTap tap("PocketTtsSynthesizer");
    // Takes both valid ends (0 and 4000), the first id past the end, a negative id and one from
    // the middle. Exactly two warnings may follow, so the valid ids must stay silent.
    const auto rows = synth::embedTokens({0, 4000, 4001, -3, 17}, constants);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], pocketRow(0));
    EXPECT_EQ(rows[1], pocketRow(4000));
    EXPECT_EQ(rows[2], pocketRow(4000));
    EXPECT_EQ(rows[3], pocketRow(0));
    EXPECT_EQ(rows[4], pocketRow(17));
    EXPECT_EQ(tap.lines(), (std::vector<ScopedAppLogTap::Line>{
                               {AppLogger::Level::warning, "Token ID 4001 out of range [0, 4001), clamping"},
                               {AppLogger::Level::warning, "Token ID -3 out of range [0, 4001), clamping"}}));
    EXPECT_TRUE(synth::embedTokens({}, constants).empty());
}

// Values after the last whole row do not make a row; a table without any whole row gives every
// id a row of zeros instead of reading past the table.
TEST(PocketTtsEmbedTokensTest, OnlyWholeRowsCount) {
    // 2 * 1024 + 1000 = 3048 floats, and 3048 / 1024 gives 2 rows. Id 2 therefore falls back to
    // row 1, not to the 1000 leftover values.
    auto constants = pocketBundleWithTable(pocketTable(2, 1000));
    ScopedAppLogTap tap("PocketTtsSynthesizer");
    const auto rows = synth::embedTokens({2}, constants);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], pocketRow(1));
    EXPECT_EQ(tap.messages(AppLogger::Level::warning),
              std::vector<std::string>{"Token ID 2 out of range [0, 2), clamping"});

    // One float short of a row, so the row count is 0 and even id 0 is out of range.
    constants.textEmbedTable = pocketTable(0, 1023);
    // Drops the warning of the first lookup, which would otherwise be counted with the two
    // expected below.
    tap.clear();
    const auto none = synth::embedTokens({0, 5}, constants);
    EXPECT_EQ(none, (std::vector<std::vector<float>>(2, std::vector<float>(1024, 0.0f))));
    EXPECT_EQ(tap.messages(AppLogger::Level::warning),
              (std::vector<std::string>{"Token ID 0 out of range [0, 0), clamping",
                                        "Token ID 5 out of range [0, 0), clamping"}));
}

// The noise agrees with an independent implementation that rounds every step to float32: the
// same draws (the generator ends in the same state, rejected draws included) and the same
// values up to the last bits of the logarithm and cosine.
TEST(PocketTtsFlowNoiseTest, MatchesAnIndependentImplementation) {
    for (const char* temperature : {"0.7", "1.0"}) {
        SCOPED_TRACE(temperature);
        const int calls = 24;
        const auto reference = pocketNoiseReference(2024, temperature, calls);
        ASSERT_EQ(reference.calls.size(), static_cast<std::size_t>(calls));
        // About one draw in 256 is rejected, so the 24 * 64 = 1536 draws should meet around six.
        // Without any, the redraw loop would go unchecked.
        ASSERT_GE(reference.rejections, 1) << "the draws should include a rejected one";
        // One generator serves all the calls, so a single extra or missing draw shifts every later
        // value and the final state.
        SeededRNG rng(2024);
        for (int c = 0; c < calls; ++c) {
            const auto noise = synth::flowNoise(std::stof(temperature), rng);
            ASSERT_EQ(reference.calls[c].size(), 32u);
            for (std::size_t i = 0; i < 32; ++i) {
                const float expected = reference.calls[c][i];
                // The tolerance is absolute up to a magnitude of 1 and relative above it: 4e-7 for
                // 0.1, but 1e-6 for 2.5.
                EXPECT_NEAR(noise[i], expected, 4e-7f * std::max(1.0f, std::fabs(expected))) << c << " " << i;
            }
        }
        EXPECT_EQ(rng.state, reference.state);
    }
}

// Measures mean and deviation over 32000 values. The expected deviation is the square root of 0.7,
// about 0.837, and not 0.7 itself. The seed is fixed, so the outcome does not vary between runs.
TEST(PocketTtsFlowNoiseTest, SpreadFollowsTheTemperature) {
    SeededRNG rng(11);
    double sum = 0.0;
    double squares = 0.0;
    const int calls = 1000;
    for (int c = 0; c < calls; ++c) {
        for (const float value : synth::flowNoise(0.7f, rng)) {
            sum += value;
            squares += static_cast<double>(value) * value;
        }
    }
    const double n = calls * 32.0;
    const double mean = sum / n;
    // The deviation is the square root of the mean square minus the squared mean, so one pass with
    // two sums is enough.
    const double deviation = std::sqrt(squares / n - mean * mean);
    EXPECT_NEAR(mean, 0.0, 0.02);
    EXPECT_NEAR(deviation, 0.837, 0.01);

    SeededRNG cold(11);
    // A spread of 0 turns values with a negative cosine into -0.0, which still compares equal to
    // 0.0.
    EXPECT_EQ(synth::flowNoise(0.0f, cold), std::vector<float>(32, 0.0f));
    // Still 64 draws, so the sequence goes on as with any temperature.
    SeededRNG warm(11);
    synth::flowNoise(0.7f, warm);
    EXPECT_EQ(cold, warm);
}

// A transformer output as a backend may hand it back: strided, element i holding i / 8.
MultiArray pocketTransformerOutput(bool strided, MultiArrayDataType type = MultiArrayDataType::float32) {
    MultiArray array = strided ? testsupport::spacedArray({1, 1, 1024}, type) : MultiArray({1, 1, 1024}, type);
    // Eighths up to 1023 / 8 = 127.875 are exact in float16 as well as float32, so the tests can
    // compare for equality in both types.
    for (std::size_t i = 0; i < 1024; ++i) array.setValue(i, static_cast<double>(i) / 8.0);
    return array;
}

// Counts up from `base` in steps of 1, so no two elements match and a shifted or reordered latent
// is noticed.
std::vector<float> pocketLatent(float base) {
    std::vector<float> latent(32);
    for (std::size_t i = 0; i < 32; ++i) latent[i] = base + static_cast<float>(i);
    return latent;
}

TEST(PocketTtsFlowDecodeTest, FeedsTheRowAndTheNoiseAndReturnsTheLatent) {
    // The layout is switched for the transformer output and the decoder's output together, so both
    // reads must follow strides rather than assume packed memory.
    for (const bool strided : {false, true}) {
        SCOPED_TRACE(strided);
        auto log = std::make_shared<pockettest::ToyFlowDecoderLog>();
        pockettest::ToyFlowDecoderOptions options;
        options.latent = pocketLatent(0.25f);
        options.noiseWeight = 1.0f;
        options.stridedOutput = strided;
        options.log = log;
        const auto model = pockettest::makeToyFlowDecoder(options);

        SeededRNG rng(5);
        SeededRNG twin(5);
        const auto latent = synth::flowDecode(pocketTransformerOutput(strided), *model, 0.7f, rng);
        // The twin starts from the same seed, so one flowNoise call must reproduce the noise the
        // decoder saw. Equal generators then prove that flowDecode drew nothing more.
        const auto noise = synth::flowNoise(0.7f, twin);
        EXPECT_EQ(rng, twin);
        EXPECT_EQ(log->lastNoise, noise);
        std::vector<float> row(1024);
        for (std::size_t i = 0; i < 1024; ++i) row[i] = static_cast<float>(i) / 8.0f;
        EXPECT_EQ(log->lastTransformerRow, row);
        ASSERT_EQ(latent.size(), 32u);
        for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(latent[i], options.latent[i] + noise[i]) << i;
    }
}

TEST(PocketTtsFlowDecodeTest, HalfPrecisionTransformerOutputIsConverted) {
    auto log = std::make_shared<pockettest::ToyFlowDecoderLog>();
    pockettest::ToyFlowDecoderOptions options;
    options.transformerWeight = 1.0f;
    options.log = log;
    const auto model = pockettest::makeToyFlowDecoder(options);
    SeededRNG rng(1);
    // Temperature 0 makes the noise zero, so the latent shows the converted transformer values
    // alone.
    const auto latent = synth::flowDecode(pocketTransformerOutput(true, MultiArrayDataType::float16), *model, 0.0f, rng);
    for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(latent[i], static_cast<float>(i) / 8.0f) << i;
    // Looks beyond the 32 elements that reach the latent: element 1000 must arrive as 1000 / 8 =
    // 125.
    EXPECT_EQ(log->lastTransformerRow[1000], 125.0f);
}

TEST(PocketTtsFlowDecodeTest, AnOnlyOutputOfAnotherNameServes) {
    pockettest::ToyFlowDecoderOptions options;
    options.latent = pocketLatent(-4.0f);
    // Not the preferred name, so flowDecode has to fall back to the first output the result lists.
    options.outputName = "var_417";
    const auto model = pockettest::makeToyFlowDecoder(options);
    SeededRNG rng(9);
    EXPECT_EQ(synth::flowDecode(pocketTransformerOutput(false), *model, 0.7f, rng), options.latent);

    // Without a weight the stand-in ignores the row, NaN values (a first frame's echo) included.
    MultiArray nanRow({1, 1, 1024}, MultiArrayDataType::float32);
    for (std::size_t i = 0; i < 1024; ++i) nanRow.setValue(i, std::nan(""));
    EXPECT_EQ(synth::flowDecode(nanRow, *model, 0.7f, rng), options.latent);
}

TEST(PocketTtsFlowDecodeTest, AResultWithoutAMultiArrayFails) {
    pockettest::ToyFlowDecoderOptions options;
    // The output then exists under a name but holds no array, so the lookup comes back empty and
    // flowDecode throws.
    options.scalarOutput = true;
    const auto model = pockettest::makeToyFlowDecoder(options);
    SeededRNG rng(9);
    const auto error = testsupport::thrownBy<PocketTTSError>(
        [&] { synth::flowDecode(pocketTransformerOutput(false), *model, 0.7f, rng); });
    EXPECT_EQ(error, PocketTTSError::processingFailed("Missing fused flow decoder latent_final output"));
    // The draws made before the failure stay made.
    SeededRNG twin(9);
    synth::flowNoise(0.7f, twin);
    EXPECT_EQ(rng, twin);
}

TEST(PocketTtsLatentArraysTest, WrapTheFirst32ValuesAsFloat32) {
    const std::vector<float> long_ = pocketLatent(1.0f);
    std::vector<float> longer = long_;
    // A 33rd value that must not appear in either array. If it did, the comparison with the first
    // 32 would fail.
    longer.push_back(99.0f);
    const MultiArray latent = synth::latentInputArray(longer);
    EXPECT_EQ(latent.shape(), (MultiArray::Shape{1, 1, 32}));
    EXPECT_EQ(latent.dataType(), MultiArrayDataType::float32);
    EXPECT_EQ(latent.floatValues(), long_);
    const MultiArray bos = synth::bosEmbeddingArray(longer);
    EXPECT_EQ(bos.shape(), (MultiArray::Shape{32}));
    EXPECT_EQ(bos.floatValues(), long_);

    // Fewer values leave zeros behind them.
    std::vector<float> padded(32, 0.0f);
    padded[0] = 1.0f;
    padded[1] = 2.0f;
    EXPECT_EQ(synth::latentInputArray({1.0f, 2.0f}).floatValues(), padded);
    EXPECT_EQ(synth::bosEmbeddingArray({1.0f, 2.0f}).floatValues(), padded);
}

}  // namespace
}  // namespace coravox
