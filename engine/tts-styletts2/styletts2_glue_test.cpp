/*
 * Tests the numeric steps between the StyleTTS2 models and the conversions between flat arrays and
 * multi-arrays. Small inputs with results worked out by hand fix the arithmetic, and a plain
 * triple loop serves as the reference for the matrix product. Padded and permuted arrays show that
 * elements are read through their strides rather than in storage order. For refused input, a
 * shared helper catches the error and checks its kind, and the test then checks which step it
 * names.
 */
#include "engine/tts-styletts2/styletts2_glue.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/tts-styletts2/styletts2_constants.h"
#include "platform/ml/ml_error.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// A strided array whose gaps hold 99, so that a read in storage order gives wrong values.
MultiArray glueTestPaddedArray(const MultiArray::Shape& shape, MultiArrayDataType type) {
    MultiArray array = testsupport::spacedArray(shape, type);
    // This counts the gaps as well as the elements, so the flat view with stride 1 reaches the
    // whole buffer.
    const std::size_t slots = array.bytesAvailable() / platform::ml::elementSize(type);
    MultiArray storage = array.view(0, {static_cast<std::int64_t>(slots)}, {1});
    // The view writes into the memory of array itself. It overwrites real elements too, so a test
    // has to set its values afterwards, as glueTestFilled does.
    for (std::size_t i = 0; i < slots; ++i) storage.setValue(i, 99.0);
    return array;
}

MultiArray glueTestFilled(MultiArray array, const std::vector<double>& values) {
    // The index counts elements in logical row-major order, so one list of values suits dense,
    // padded and permuted arrays alike. The list sets the number of writes and must not be longer
    // than the array.
    for (std::size_t i = 0; i < values.size(); ++i) array.setValue(i, values[i]);
    return array;
}

StyleTTS2Error glueTestShapeError(const auto& call) {
    StyleTTS2Error error = testsupport::thrownBy<StyleTTS2Error>(call);
    // A non-fatal check, so the error is still returned and the caller's checks on stage or text
    // run as well.
    EXPECT_EQ(error.kind(), StyleTTS2Error::Kind::invalidTensorShape) << error.what();
    return error;
}

// The inverse of the sigmoid, which lets a case pick the sum it wants: 0.5 gives a logit of 0. p
// must lie strictly between 0 and 1.
float glueTestLogit(float p) { return std::log(p / (1.0f - p)); }

TEST(StyleTTS2RoundDurationsTest, RoundsTheSigmoidSumHalfAwayFromZeroAndAtLeastOne) {
    struct Case {
        const char* name;
        std::vector<float> logits;  // of one token
        std::int64_t duration;
    };
    const std::vector<float> zeros15(15, 0.0f);
    // The names are sigmoid sums, apart from the last two. A logit of 0 adds 0.5, so 5, 7 and 15
    // zeros make 2.5, 3.5 and 7.5, and a logit of 100 adds 1. The 2.5 case is the one that rules
    // out rounding half to even, which would give 2 there but also 4 and 8 for the others.
    const Case cases[] = {
        {"2.5", {0, 0, 0, 0, 0}, 3},
        {"3.5", {0, 0, 0, 0, 0, 0, 0}, 4},
        {"7.5", zeros15, 8},
        {"0.3", {glueTestLogit(0.3f)}, 1},
        {"1.49", {100.0f, glueTestLogit(0.49f)}, 1},
        {"1.51", {100.0f, glueTestLogit(0.51f)}, 2},
        {"nearly 0", {-100.0f, -100.0f}, 1},
        {"no class", {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t classes = static_cast<std::int64_t>(c.logits.size());
        const std::vector<std::int64_t> dims{1, 1, classes};
        const MultiArray logits = StyleTTS2MultiArray::makeFloat32(c.logits, dims);
        EXPECT_EQ(StyleTTS2GlueOps::roundDurations(logits), (std::vector<std::int64_t>{c.duration}));
    }
    // The minimum of 1 applies per token, so no tokens means no durations.
    EXPECT_TRUE(StyleTTS2GlueOps::roundDurations(MultiArray({1, 0, 50}, MultiArrayDataType::float32)).empty());
}

TEST(StyleTTS2RoundDurationsTest, ReadsThroughTheStridesOfAnyElementType) {
    // Token 0: four sigmoids of 0 (2); token 1: four of 10 (4); token 2: four of −10 (1).
    const std::vector<double> values{0, 0, 0, 0, 10, 10, 10, 10, -10, -10, -10, -10};
    // 0, 10 and −10 are exact in all four types, so one expected result serves them all.
    for (const MultiArrayDataType type : {MultiArrayDataType::float16, MultiArrayDataType::float32,
                                          MultiArrayDataType::float64, MultiArrayDataType::int32}) {
        SCOPED_TRACE(std::string(platform::ml::dataTypeName(type)));
        // A gap read by mistake changes the outcome: a 99 in place of one of token 0's zeros lifts
        // its sum from 2 to 2.5 and its duration to 3.
        const MultiArray logits = glueTestFilled(glueTestPaddedArray({1, 3, 4}, type), values);
        // Guards the setup, since a contiguous array would let the test pass without using
        // strides.
        ASSERT_FALSE(logits.isContiguous());
        EXPECT_EQ(StyleTTS2GlueOps::roundDurations(logits), (std::vector<std::int64_t>{2, 4, 1}));
    }
}

TEST(StyleTTS2RoundDurationsTest, RefusesLogitsItCannotRead) {
    struct Case {
        MultiArray::Shape shape;
        std::string got;
    };
    // The first three have the wrong rank. {0, 4, 2} has the right one but an empty batch with
    // tokens and classes to read, so it is refused by the second check.
    const Case ranks[] = {{{1, 57}, "[1, 57]"}, {{57}, "[57]"}, {{1, 2, 3, 4}, "[1, 2, 3, 4]"}, {{0, 4, 2}, "[0, 4, 2]"}};
    for (const Case& c : ranks) {
        const MultiArray logits(c.shape, MultiArrayDataType::float32);
        const StyleTTS2Error error = glueTestShapeError([&] { StyleTTS2GlueOps::roundDurations(logits); });
        EXPECT_EQ(error.stage(), "duration_logits");
        EXPECT_EQ(error.expected(), "[1, T, C]");
        EXPECT_EQ(error.got(), c.got);
    }
    // The loop compared the parts of the error; this checks once how they are put together in the
    // sentence.
    EXPECT_STREQ(glueTestShapeError([] {
                     StyleTTS2GlueOps::roundDurations(MultiArray({1, 57}, MultiArrayDataType::float32));
                 }).what(),
                 "StyleTTS2 duration_logits tensor shape mismatch: expected [1, T, C], got [1, 57]");

    const std::vector<std::int64_t> dims{1, 2, 2};
    // The NaN belongs to token 1, class 1. Token 0 is sound, so the refusal has to come from the
    // check made for each token.
    const MultiArray withNaN = StyleTTS2MultiArray::makeFloat32(
        std::vector<float>{0, 0, 0, std::numeric_limits<float>::quiet_NaN()}, dims);
    EXPECT_EQ(glueTestShapeError([&] { StyleTTS2GlueOps::roundDurations(withNaN); }).stage(), "duration_logits");
}

TEST(StyleTTS2AlignmentTest, GivesEveryFrameToOneTokenInOrder) {
    struct Case {
        std::vector<std::int64_t> durations;
        std::int64_t frames;
        std::vector<float> matrix;
    };
    // The empty comments mark the row breaks. A token with duration 0 keeps its row of zeros, so
    // row numbers still match token numbers, while {0, 0} has two rows of no columns and thus an
    // empty matrix.
    const Case cases[] = {
        {{2, 0, 3}, 5, {1, 1, 0, 0, 0, /**/ 0, 0, 0, 0, 0, /**/ 0, 0, 1, 1, 1}},
        {{}, 0, {}},
        {{0, 0}, 0, {}},
        {{1}, 1, {1}},
        {{0, 1, 1}, 2, {0, 0, /**/ 1, 0, /**/ 0, 1}},
    };
    for (const Case& c : cases) {
        const StyleTTS2GlueOps::Alignment alignment = StyleTTS2GlueOps::buildAlignmentMatrix(c.durations);
        EXPECT_EQ(alignment.totalFrames, c.frames);
        EXPECT_EQ(alignment.matrix, c.matrix);
    }
    const std::vector<std::int64_t> negative{2, -1, 3};
    EXPECT_EQ(glueTestShapeError([&] { StyleTTS2GlueOps::buildAlignmentMatrix(negative); }).stage(), "alignment");
}

TEST(StyleTTS2AlignmentTest, ExpandsFeaturesAsTheNaiveProductDoes) {
    // The fixed seed repeats the same random sequence on each run, so a failure can be reproduced.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> uniform(-3.0f, 3.0f);
    struct Case {
        std::int64_t channels;
        std::vector<std::int64_t> durations;
    };
    // {3, {}} has channels but no tokens and {0, {2, 2}} has tokens but no channels; both must
    // give an empty product and not an error.
    const Case cases[] = {{5, {2, 0, 3}}, {1, {1}}, {7, {3, 1, 4, 1, 5, 9, 2, 6}}, {3, {}}, {0, {2, 2}}};
    for (const Case& c : cases) {
        const auto tokens = static_cast<std::int64_t>(c.durations.size());
        const StyleTTS2GlueOps::Alignment alignment = StyleTTS2GlueOps::buildAlignmentMatrix(c.durations);
        const std::int64_t frames = alignment.totalFrames;
        std::vector<float> features(static_cast<std::size_t>(c.channels * tokens));
        for (float& v : features) v = uniform(random);
        const std::vector<float> expanded =
            StyleTTS2GlueOps::matmulAligned(features, c.channels, tokens, alignment.matrix, frames);
        std::vector<float> naive(static_cast<std::size_t>(c.channels * frames), 0.0f);
        for (std::int64_t ch = 0; ch < c.channels; ++ch) {
            for (std::int64_t f = 0; f < frames; ++f) {
                for (std::int64_t n = 0; n < tokens; ++n) {
                    naive[ch * frames + f] += features[ch * tokens + n] * alignment.matrix[n * frames + f];
                }
            }
        }
        // Exact equality is justified here: each frame column holds a single 1, so every sum is
        // one feature plus zeros and nothing is rounded, in whatever order the terms are added.
        EXPECT_EQ(expanded, naive);
    }
    // A dense alignment (not one-hot) gives the same product, up to rounding.
    const std::vector<float> a{1, 2, 3, 4, 5, 6}, b{0.5f, -1, 2, 0.25f, 3, -2};
    // Row 0 by column 0 is 1 × 0.5 + 2 × 2 + 3 × 3 = 13.5, and row 1 by column 1 is −4 + 1.25 − 12
    // = −14.75. These numbers are exact in binary, so this comparison can be exact too.
    EXPECT_EQ(StyleTTS2GlueOps::matmulAligned(a, 2, 3, b, 2), (std::vector<float>{13.5f, -6.5f, 30.0f, -14.75f}));
}

TEST(StyleTTS2AlignmentTest, RefusesSizesThatDoNotFit) {
    const std::vector<float> six(6, 1.0f), four(4, 1.0f);
    struct Case {
        const char* name;
        std::span<const float> features;
        std::int64_t channels, tokens;
        std::span<const float> alignment;
        std::int64_t frames;
    };
    // One more than the largest size matmulAligned accepts. The shift starts from a 64-bit 1
    // because the result does not fit an int.
    const std::int64_t beyond32 = std::int64_t{1} << 31;
    // Features need 2 × 3 values and the alignment 3 × 2, so in the first two cases one side is
    // right and only the other is short.
    const Case cases[] = {
        {"features short", four, 2, 3, six, 2},
        {"alignment short", six, 2, 3, four, 2},
        {"negative", six, -2, -3, six, 2},
        {"beyond 32 bits", six, beyond32, 0, six, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(glueTestShapeError([&] {
                      StyleTTS2GlueOps::matmulAligned(c.features, c.channels, c.tokens, c.alignment, c.frames);
                  }).stage(),
                  "alignment");
    }
}

TEST(StyleTTS2GlueOpsTest, TransposesTheLastTwoDimensions) {
    const std::vector<float> input{1, 2, 3, 4, 5, 6};
    // The same six values are read once as 2 × 3 and once as 3 × 2, so mixing up rows and columns
    // would give the wrong one of the two results.
    EXPECT_EQ(StyleTTS2GlueOps::transposeLast2D(input, 2, 3), (std::vector<float>{1, 4, 2, 5, 3, 6}));
    EXPECT_EQ(StyleTTS2GlueOps::transposeLast2D(input, 3, 2), (std::vector<float>{1, 3, 5, 2, 4, 6}));
    EXPECT_TRUE(StyleTTS2GlueOps::transposeLast2D({}, 0, 4).empty());
    // {2, 2} needs fewer values than the six given and {7, 1} needs more. {−2, −3} multiplies to
    // exactly 6, so only the sign test can refuse it.
    for (const auto& size : {std::pair<std::int64_t, std::int64_t>{2, 2}, {-2, -3}, {7, 1}}) {
        const std::int64_t rows = size.first, cols = size.second;
        EXPECT_EQ(glueTestShapeError([&] { StyleTTS2GlueOps::transposeLast2D(input, rows, cols); }).stage(),
                  "transpose");
    }
}

TEST(StyleTTS2GlueOpsTest, ShiftsEveryChannelOneFrameLater) {
    struct Case {
        std::vector<float> input;
        std::int64_t channels, frames;
        std::vector<float> shifted;
    };
    // The first case shows that channels do not run into each other: the second row starts with
    // its own 10 twice, not with the 3 dropped from the first. With one frame per channel there is
    // nothing to shift and the values stay.
    const Case cases[] = {
        {{1, 2, 3, 10, 20, 30}, 2, 3, {1, 1, 2, 10, 10, 20}},
        {{4, 5, 6}, 3, 1, {4, 5, 6}},
        {{7, 8}, 1, 2, {7, 7}},
        {{}, 0, 5, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StyleTTS2GlueOps::hifiganShift(c.input, c.channels, c.frames), c.shifted);
    }
    const std::vector<float> six(6, 1.0f);
    for (const auto& size : {std::pair<std::int64_t, std::int64_t>{2, 0}, {2, 2}, {-2, -3}, {0, 6}}) {
        const std::int64_t channels = size.first, frames = size.second;
        // With 0 frames the input is empty, so the counts agree at 2 × 0 = 0 and the missing frame
        // is the only ground for refusal.
        const std::vector<float> input = frames == 0 ? std::vector<float>{} : six;
        EXPECT_EQ(glueTestShapeError([&] { StyleTTS2GlueOps::hifiganShift(input, channels, frames); }).stage(),
                  "hifigan_shift");
    }
}

TEST(StyleTTS2GlueOpsTest, BlendsTheTwoHalvesOfTheStyles) {
    std::vector<float> predicted(256), reference(256);
    for (int i = 0; i < 256; ++i) {
        // Predicted values run from 0 to 255 and reference values from 1000 to 1510, so each
        // number shows which style and which position it came from.
        predicted[i] = static_cast<float>(i);
        reference[i] = static_cast<float>(1000 + 2 * i);
    }
    // Weights of 0 and 1 pick opposite sources for the two halves, so swapping alpha with beta, or
    // one half with the other, would show.
    const StyleTTS2GlueOps::BlendedStyle kept = StyleTTS2GlueOps::blendStyle(predicted, reference, 0.0f, 1.0f);
    EXPECT_EQ(kept.ref128, std::vector<float>(reference.begin(), reference.begin() + 128));
    EXPECT_EQ(kept.s128, std::vector<float>(predicted.begin() + 128, predicted.end()));

    const StyleTTS2GlueOps::BlendedStyle mixed = StyleTTS2GlueOps::blendStyle(predicted, reference, 0.25f, 0.5f);
    ASSERT_EQ(mixed.ref128.size(), 128u);
    ASSERT_EQ(mixed.s128.size(), 128u);
    for (int i = 0; i < 128; ++i) {
        EXPECT_EQ(mixed.ref128[i], 0.25f * predicted[i] + 0.75f * reference[i]) << i;
        // The second half must read from offset 128: at i = 0 this is 0.5 × 128 + 0.5 × 1256 =
        // 692.
        EXPECT_EQ(mixed.s128[i], 0.5f * predicted[128 + i] + 0.5f * reference[128 + i]) << i;
    }
    // One value short, passed once in each position, because either argument alone must be enough
    // for a refusal.
    const std::vector<float> short255(255, 0.0f);
    EXPECT_EQ(glueTestShapeError([&] { StyleTTS2GlueOps::blendStyle(short255, reference, 0.3f, 0.7f); }).stage(),
              "style");
    EXPECT_EQ(glueTestShapeError([&] { StyleTTS2GlueOps::blendStyle(predicted, short255, 0.3f, 0.7f); }).stage(),
              "style");
}

TEST(StyleTTS2MultiArrayTest, MakesContiguousArraysOfTheShape) {
    const std::vector<std::int64_t> row{1, 3};
    // The vector of values is gone after this statement, so the checks below also show that the
    // array holds its own copy.
    const MultiArray ints = StyleTTS2MultiArray::makeInt32(std::vector<std::int32_t>{5, 6, 7}, row);
    EXPECT_EQ(ints.dataType(), MultiArrayDataType::int32);
    EXPECT_EQ(StyleTTS2MultiArray::shape(ints), row);
    EXPECT_TRUE(ints.isContiguous());
    EXPECT_EQ(ints.values(), (std::vector<double>{5, 6, 7}));
    EXPECT_EQ(StyleTTS2MultiArray::extractFloats(ints), (std::vector<float>{5, 6, 7}));

    const std::vector<std::int64_t> grid{2, 1, 2};
    const MultiArray floats = StyleTTS2MultiArray::makeFloat32(std::vector<float>{0.5f, -1, 3, 1e-7f}, grid);
    EXPECT_EQ(floats.dataType(), MultiArrayDataType::float32);
    EXPECT_EQ(StyleTTS2MultiArray::shape(floats), grid);
    // 1e-7f would not survive a trip through a 16-bit float unchanged, so getting it back shows
    // that full 32-bit values are stored.
    EXPECT_EQ(StyleTTS2MultiArray::extractFloats(floats), (std::vector<float>{0.5f, -1, 3, 1e-7f}));
    EXPECT_TRUE(StyleTTS2MultiArray::extractFloats(StyleTTS2MultiArray::makeFloat32({}, std::vector<std::int64_t>{0, 4})).empty());

    // A count other than the product, and an empty shape (the model layer has no scalar array).
    const std::vector<float> three{1, 2, 3};
    // The first three shapes hold 4, 4 and 0 elements against three values. The last has no
    // dimension and is refused before an array is made.
    for (const std::vector<std::int64_t>& dims : {std::vector<std::int64_t>{1, 4}, {2, 2}, {0}, {}}) {
        EXPECT_EQ(glueTestShapeError([&] { StyleTTS2MultiArray::makeFloat32(three, dims); }).stage(), "multi_array");
    }
    const std::vector<std::int64_t> negative{-1, 3};
    // The negative size fails while the array is being created, before the counts are compared, so
    // the error is the model layer's own type.
    EXPECT_EQ(testsupport::thrownBy<platform::ml::MLError>([&] { StyleTTS2MultiArray::makeFloat32(three, negative); })
                  .kind(),
              platform::ml::MLError::Kind::invalidArray);
}

TEST(StyleTTS2MultiArrayTest, ExtractsEveryLayoutInLogicalOrder) {
    // Halves and small integers are exact in every element type.
    const std::vector<double> values{1, -2, 3.5, 40, 0.5, -6};
    const std::vector<float> expected{1, -2, 3.5f, 40, 0.5f, -6};
    // Writing to int32 drops the fraction, so 3.5 comes back as 3 and 0.5 as 0.
    const std::vector<float> expectedInt{1, -2, 3, 40, 0, -6};
    for (const MultiArrayDataType type : {MultiArrayDataType::float32, MultiArrayDataType::float64,
                                          MultiArrayDataType::float16, MultiArrayDataType::int32}) {
        SCOPED_TRACE(std::string(platform::ml::dataTypeName(type)));
        const std::vector<float>& want = type == MultiArrayDataType::int32 ? expectedInt : expected;
        const MultiArray dense = glueTestFilled(MultiArray({2, 3}, type), values);
        EXPECT_EQ(StyleTTS2MultiArray::extractFloats(dense), want);
        const MultiArray padded = glueTestFilled(glueTestPaddedArray({2, 3}, type), values);
        ASSERT_FALSE(padded.isContiguous());
        EXPECT_EQ(StyleTTS2MultiArray::extractFloats(padded), want);
        // Column-major storage: logical [r][c] lives at r + 2c.
        const MultiArray permuted = glueTestFilled(MultiArray({6}, type).view(0, {2, 3}, {1, 2}), values);
        EXPECT_EQ(StyleTTS2MultiArray::extractFloats(permuted), want);
    }
    // A double is rounded to the nearest float.
    const MultiArray doubles = glueTestFilled(MultiArray({2}, MultiArrayDataType::float64), {0.1, 1.0 / 3.0});
    // Neither 0.1 nor a third is exact in binary, so their double and float values differ and the
    // rounding can be seen.
    EXPECT_EQ(StyleTTS2MultiArray::extractFloats(doubles), (std::vector<float>{0.1f, 1.0f / 3.0f}));
    EXPECT_TRUE(StyleTTS2MultiArray::extractFloats(MultiArray({3, 0}, MultiArrayDataType::float16)).empty());
}

TEST(StyleTTS2MultiArrayTest, ReadsTheShape) {
    // The array has gaps, yet the shape gives the logical sizes without the padding.
    EXPECT_EQ(StyleTTS2MultiArray::shape(testsupport::spacedArray({2, 3, 4}, MultiArrayDataType::float16)),
              (std::vector<std::int64_t>{2, 3, 4}));
    // The model layer does build an array from an empty shape, so the refusal of {} in makeFloat32
    // has to come from that function's own check.
    EXPECT_TRUE(StyleTTS2MultiArray::shape(MultiArray(MultiArray::Shape{}, MultiArrayDataType::float32)).empty());
}

}  // namespace
}  // namespace coravox
