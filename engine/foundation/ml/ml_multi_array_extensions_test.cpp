/*
 * Checks fill and copyValues on dense and padded arrays and across element types, then
 * half-to-float conversion and the prediction wrapper. Padded arrays come from ANEMemoryUtils and
 * take the element-by-element paths; raw indices between the rows show that the padding is left
 * alone.
 */
#include "engine/foundation/ml/ml_multi_array_extensions.h"

#include <cmath>

#include <gtest/gtest.h>

#include "engine/foundation/ml/ane_memory_utils.h"
#include "platform/ml/ml_error.h"
#include "tests/support/synthetic_model.h"

namespace coravox {
namespace {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

TEST(MultiArrayFillTest, FillsEveryElementOfEveryType) {
    struct Case {
        MultiArrayDataType type;
        double value;
        double stored;
    };
    // The stored value differs from the input where the type cannot hold it: 0.1 comes back as the
    // nearest float widened to double, and 7.9 is cut to 7 in an int32.
    const Case cases[] = {
        {MultiArrayDataType::float16, 0, 0},  {MultiArrayDataType::float16, 1.5, 1.5},
        {MultiArrayDataType::float32, 0.1, static_cast<double>(0.1f)}, {MultiArrayDataType::float64, -2.25, -2.25},
        {MultiArrayDataType::int32, 7.9, 7},  {MultiArrayDataType::int32, -0.0, 0},
    };
    for (const Case& c : cases) {
        MultiArray array({3, 4}, c.type);
        // A leftover non-zero element makes the zero cases prove that fill really writes.
        array.setValue(5, 42);
        fill(array, c.value);
        for (double v : array.values()) EXPECT_EQ(v, c.stored) << platform::ml::dataTypeName(c.type) << " " << c.value;
    }
}

TEST(MultiArrayFillTest, PaddedArraysAreFilledElementByElement) {
    MultiArray padded = ANEMemoryUtils::createAlignedArray({2, 3}, MultiArrayDataType::float32, true);
    for (double value : {0.0, 2.0}) {
        fill(padded, value);
        for (double v : padded.values()) EXPECT_EQ(v, value);
    }
    // The padding after each row is not an element and stays as it was.
    EXPECT_EQ(padded.dataAs<float>()[3], 0.0f);
    // Each row has three elements, so indices 3 and 15 are padding; a raw fill with 2.0 would have
    // changed them.
    EXPECT_EQ(padded.dataAs<float>()[15], 0.0f);
}

TEST(MultiArrayCopyValuesTest, CopiesAcrossLayoutsAndTypes) {
    MultiArray source({2, 3}, MultiArrayDataType::float32);
    // The values 0.5 to 5.5 are exact in float16 too, so the half-precision copy can be compared
    // for equality.
    for (std::size_t i = 0; i < 6; ++i) source.setValue(i, static_cast<double>(i) + 0.5);

    MultiArray same({2, 3}, MultiArrayDataType::float32);
    copyValues(same, source);
    EXPECT_EQ(same.values(), source.values());

    MultiArray padded = ANEMemoryUtils::createAlignedArray({2, 3}, MultiArrayDataType::float32, true);
    copyValues(padded, source);
    EXPECT_EQ(padded.values(), source.values());
    EXPECT_EQ(padded.dataAs<float>()[3], 0.0f);

    MultiArray half({6}, MultiArrayDataType::float16);
    copyValues(half, source);  // only the count must fit
    EXPECT_EQ(half.values(), source.values());

    // Four of the six elements are taken, and 0.5, 1.5, 2.5, 3.5 lose their fractions in int32.
    MultiArray smaller({4}, MultiArrayDataType::int32);
    copyValues(smaller, source);
    EXPECT_EQ(smaller.values(), (std::vector<double>{0, 1, 2, 3}));

    MultiArray larger({7}, MultiArrayDataType::float32);
    EXPECT_THROW(copyValues(larger, source), std::invalid_argument);
}

TEST(MultiArrayExtensionsTest, HalfToFloatAndCompatPrediction) {
    // 0x3C00 has the biased exponent 15, so 2^0 = 1; 0xC000 has the sign bit and exponent 16, so
    // -2; 0x7C00 has all exponent bits set and no fraction, which is infinity.
    const platform::ml::Float16 half[] = {{0x3C00}, {0xC000}, {0x7C00}};
    float out[3];
    convertFloat16ToFloat32(half, out, 3);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], -2.0f);
    EXPECT_TRUE(std::isinf(out[2]));

    auto model = testsupport::makeAffineModel(2, 0, {1});
    MultiArray x({1}, MultiArrayDataType::float32);
    x.setValue(0, 4);
    auto output = compatPrediction(*model, platform::ml::DictionaryFeatureProvider({{"x", x}}), {});
    EXPECT_EQ(output->featureValue("y")->multiArrayValue()->value(0), 8);
    // Without the input "x" the model throws, and the wrapper must let that error through.
    EXPECT_THROW(compatPrediction(*model, platform::ml::DictionaryFeatureProvider({}), {}), platform::ml::MLError);
}

}  // namespace
}  // namespace coravox
