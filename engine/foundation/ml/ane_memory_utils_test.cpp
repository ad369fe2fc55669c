/*
 * Checks the aligned-array helpers against layouts worked out by hand. Strides and allocation
 * sizes come first, then views, copies and float16 conversion, which build on that padded layout.
 * Values are compared through logical indices, which skip the padding, while the one check of the
 * padding itself reads raw storage. Shapes whose last dimension is not a multiple of 16 matter
 * most, because there the logical and storage positions differ.
 */
#include "engine/foundation/ml/ane_memory_utils.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace coravox {
namespace {

using namespace ANEMemoryUtils;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// Builds a shape from a braced list. The call's parentheses also shield the commas from the
// preprocessor, so S({96, 32, 1}) stays a single argument inside EXPECT_EQ, where a bare braced
// list would be split.
MultiArray::Shape S(std::initializer_list<std::int64_t> values) { return MultiArray::Shape(values); }

TEST(ANEMemoryUtilsTest, OptimalStridesPadTheInnermostRow) {
    struct Case {
        MultiArray::Shape shape;
        MultiArray::Shape strides;
    };
    // Only the last dimension is rounded: for [2, 3, 20] the 20 becomes 32, and the first stride
    // is 3 × 32 = 96. For [2, 1, 16] nothing needs padding, and the middle dimension of 1 repeats
    // the stride 16. The first dimension never enters a stride, so [17] stays at [1].
    const Case cases[] = {
        {S({2, 3, 20}), S({96, 32, 1})}, {S({4, 32}), S({32, 1})}, {S({17}), S({1})},
        {S({1, 17}), S({32, 1})},        {S({}), S({})},           {S({2, 1, 16}), S({16, 16, 1})},
    };
    for (const Case& c : cases) EXPECT_EQ(calculateOptimalStrides(c.shape), c.strides);
}

TEST(ANEMemoryUtilsTest, AllocationSizes) {
    struct Case {
        MultiArray::Shape shape;
        MultiArrayDataType type;
        std::size_t elements;
        std::size_t bytes;
    };
    // Worked sizes: ten float32 elements take 40 bytes, rounded up to 64. [2, 20] covers 2 × 32 =
    // 64 elements, so 256 bytes as float32 and 128 as float16. [3, 5] covers 3 × 16 = 48 elements
    // of 8 bytes, 384 in all. The empty shape covers no elements but still gets the minimum of 64
    // bytes.
    const Case cases[] = {
        {S({10}), MultiArrayDataType::float32, 10, 64},   {S({2, 20}), MultiArrayDataType::float32, 64, 256},
        {S({2, 20}), MultiArrayDataType::float16, 64, 128}, {S({}), MultiArrayDataType::float32, 0, 64},
        {S({3, 5}), MultiArrayDataType::float64, 48, 384},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(alignedElementCount(c.shape), c.elements);
        EXPECT_EQ(alignedByteCount(c.shape, c.type), c.bytes);
        const MultiArray array = createAlignedArray(c.shape, c.type, true);
        EXPECT_EQ(array.bytesAvailable(), c.bytes);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array.dataPointer()) % 64, 0u);
        EXPECT_EQ(array.strides(), calculateOptimalStrides(c.shape));
        for (double v : array.values()) EXPECT_EQ(v, 0.0);
    }
    EXPECT_EQ(getElementSize(MultiArrayDataType::float16), 2u);
    EXPECT_EQ(getElementSize(MultiArrayDataType::int32), 4u);
    EXPECT_EQ(getElementSize(MultiArrayDataType::float64), 8u);
}

TEST(ANEMemoryUtilsTest, ZeroCopyViewsMustFitTheirSource) {
    MultiArray source = createAlignedArray(S({4, 16}), MultiArrayDataType::float32, true);  // 64 elements
    // With rows of 16, element 48 is the first of the last row, so the view made from that offset
    // must see the 7 at its own index 0.
    source.setValue(48, 7);
    MultiArray view = createZeroCopyView(source, 48, S({16}), std::nullopt);  // ends exactly at the end
    EXPECT_EQ(view.value(0), 7);
    // Writing through the view and reading from the source shows that the two share memory: view
    // index 1 is source index 48 + 1 = 49.
    view.setValue(1, 9);
    EXPECT_EQ(source.value(49), 9);
    // One element further the view would end at 49 + 16 = 65, past the 64 that the source covers.
    EXPECT_THROW(createZeroCopyView(source, 49, S({16}), std::nullopt), ANEMemoryError);
    EXPECT_NO_THROW(createZeroCopyView(source, 0, S({2, 8}), S({8, 1})));
    try {
        // Five rows of 16 need 80 elements, more than the 64 of the source.
        createZeroCopyView(source, 0, S({5, 16}), std::nullopt);
    } catch (const ANEMemoryError& error) {
        EXPECT_EQ(error.kind(), ANEMemoryError::Kind::invalidShape);
    }
}

TEST(ANEMemoryUtilsTest, StrideAwareCopyBetweenLayouts) {
    MultiArray dense({2, 3, 5}, MultiArrayDataType::float32);
    // Values start at 1 so that no copied element can be mistaken for the zero fill of the
    // padding.
    for (std::size_t i = 0; i < dense.count(); ++i) dense.setValue(i, static_cast<double>(i) + 1);
    MultiArray padded = createAlignedArray(S({2, 3, 5}), MultiArrayDataType::float32, true);
    strideAwareCopy(dense, padded);
    EXPECT_EQ(padded.values(), dense.values());
    // Dense rows follow each other every 5 elements, padded rows every 16. Storage position 5 is
    // thus the first padding slot of row 0; a flat copy would have put the 6 of the next row
    // there.
    EXPECT_EQ(padded.dataAs<float>()[5], 0.0f);  // padding untouched

    MultiArray back({2, 3, 5}, MultiArrayDataType::float32);
    strideAwareCopy(padded, back);
    EXPECT_EQ(back.values(), dense.values());

    // Equal strides on both sides take the single-block path. The destination is not zero-filled,
    // so its values can only be relied on after the copy.
    MultiArray same = createAlignedArray(S({2, 3, 5}), MultiArrayDataType::float32, false);
    strideAwareCopy(padded, same);
    EXPECT_EQ(same.values(), dense.values());

    MultiArray one({7}, MultiArrayDataType::int32);
    MultiArray oneDestination = createAlignedArray(S({7}), MultiArrayDataType::int32, true);
    one.setValue(6, 3);
    strideAwareCopy(one, oneDestination);
    EXPECT_EQ(oneDestination.value(6), 3);

    // Same rank and type but a different last dimension, then the same shape with a different
    // type: each mismatch alone must be refused.
    MultiArray other({2, 3, 4}, MultiArrayDataType::float32);
    EXPECT_THROW(strideAwareCopy(dense, other), ANEMemoryError);
    MultiArray otherType({2, 3, 5}, MultiArrayDataType::float16);
    EXPECT_THROW(strideAwareCopy(dense, otherType), ANEMemoryError);
}

TEST(ANEMemoryUtilsTest, ConvertToFloat16FollowsThePaddedStrides) {
    // A last dimension that is not a multiple of 16: the result's rows start
    // at multiples of 32, not where a flat run of the source would put them.
    MultiArray source({2, 3, 20}, MultiArrayDataType::float32);
    // Multiples of 0.5 up to 59.5 are exact in float16, so the values can be compared without a
    // tolerance.
    for (std::size_t i = 0; i < source.count(); ++i) source.setValue(i, static_cast<double>(i) * 0.5);
    const MultiArray half = convertToFloat16(source);
    EXPECT_EQ(half.dataType(), MultiArrayDataType::float16);
    EXPECT_EQ(half.shape(), source.shape());
    EXPECT_EQ(half.strides(), S({96, 32, 1}));
    EXPECT_EQ(half.values(), source.values());
    // Index [1, 2, 19] is logical element 60 + 40 + 19 = 119, hence 59.5, but it is stored at 96 +
    // 64 + 19 = 179.
    EXPECT_EQ(half.value({1, 2, 19}), 59.5);

    // A padded float32 source converts just as well.
    MultiArray paddedSource = createAlignedArray(S({3, 5}), MultiArrayDataType::float32, true);
    for (std::size_t i = 0; i < paddedSource.count(); ++i) paddedSource.setValue(i, -static_cast<double>(i));
    EXPECT_EQ(convertToFloat16(paddedSource).values(), paddedSource.values());

    MultiArray rounding({1}, MultiArrayDataType::float32);
    rounding.setValue(0, 0.1);
    // 0.1 has no exact float16 form; the nearest value is 1638 / 16384 = 0.0999755859375.
    EXPECT_EQ(convertToFloat16(rounding).value(0), 0.0999755859375);

    try {
        convertToFloat16(MultiArray({2}, MultiArrayDataType::int32));
        ADD_FAILURE() << "converted an int32 array";
    } catch (const ANEMemoryError& error) {
        EXPECT_EQ(error.kind(), ANEMemoryError::Kind::unsupportedDataType);
    }
}

}  // namespace
}  // namespace coravox
