/*
 * Exercises MultiArray with small arrays whose results can be worked out by hand. The cases run
 * from fresh storage through shared handles, number conversion, padded strides and views to
 * refused layouts, wrapped memory and the empty shape. Much of it sets a linear index, which
 * counts through the shape, against an offset, which counts through the strides. No test leaves
 * state for another, so their order does not matter.
 */
#include "platform/ml/multi_array.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ml/ml_error.h"

namespace platform::ml {
namespace {

TEST(MultiArrayTest, NewArrayIsContiguousAlignedAndZeroed) {
    MultiArray array({2, 3, 4}, MultiArrayDataType::float32);
    // Built from the last dimension: 1, then 4, then 4 × 3 = 12.
    EXPECT_EQ(array.strides(), (MultiArray::Shape{12, 4, 1}));
    EXPECT_EQ(array.count(), 24u);
    EXPECT_TRUE(array.isContiguous());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array.dataPointer()) % 64, 0u);
    EXPECT_EQ(array.bytes().size(), 24u * 4);
    for (double v : array.values()) EXPECT_EQ(v, 0.0);
}

TEST(MultiArrayTest, ElementSizesAndRawValues) {
    EXPECT_EQ(elementSize(MultiArrayDataType::float64), 8u);
    EXPECT_EQ(elementSize(MultiArrayDataType::float32), 4u);
    EXPECT_EQ(elementSize(MultiArrayDataType::float16), 2u);
    EXPECT_EQ(elementSize(MultiArrayDataType::int32), 4u);
    // 0x10000 is 65536 and 0x20000 is 131072; adding the 32 bits of width gives the two values.
    EXPECT_EQ(rawValue(MultiArrayDataType::float32), 65568);
    EXPECT_EQ(rawValue(MultiArrayDataType::int32), 131104);
}

TEST(MultiArrayTest, CopiesShareElements) {
    MultiArray a({3}, MultiArrayDataType::int32);
    MultiArray b = a;
    b.setValue(1, 42);
    EXPECT_EQ(a.value(1), 42);
    EXPECT_TRUE(a.isSameArray(b));
    // An equal shape and type are not enough: the second array has storage of its own.
    EXPECT_FALSE(a.isSameArray(MultiArray({3}, MultiArrayDataType::int32)));
}

TEST(MultiArrayTest, AMovedFromHandleIsStillTheArray) {
    MultiArray a({2, 3}, MultiArrayDataType::float32);
    // The class declares copy operations and no move operations, so std::move selects the copy
    // constructor and `a` keeps its layout pointer.
    const MultiArray moved = std::move(a);
    EXPECT_TRUE(a.isSameArray(moved));
    EXPECT_EQ(a.shape(), (MultiArray::Shape{2, 3}));
    MultiArray target({1}, MultiArrayDataType::int32);
    target = std::move(a);
    EXPECT_TRUE(target.isSameArray(moved));
    EXPECT_EQ(target.strides(), (MultiArray::Shape{3, 1}));
    EXPECT_EQ(target.dataType(), MultiArrayDataType::float32);
}

TEST(MultiArrayTest, ValuesConvertToTheElementType) {
    struct Case {
        MultiArrayDataType type;
        double written;
        double read;
    };
    // 2.9 and -2.9 both lose their fraction towards zero, and 1e12 stops at the largest int32.
    // Near 0.1 a float16 steps by 1/16384, so 0.1 lands on 1638/16384 = 0.0999755859375, while 1.5
    // is exact.
    const Case cases[] = {
        {MultiArrayDataType::int32, 2.9, 2},
        {MultiArrayDataType::int32, -2.9, -2},
        {MultiArrayDataType::int32, 1e12, 2147483647},
        {MultiArrayDataType::float32, 0.1, static_cast<double>(0.1f)},
        {MultiArrayDataType::float16, 1.5, 1.5},
        {MultiArrayDataType::float16, 0.1, 0.0999755859375},
        {MultiArrayDataType::float64, 0.1, 0.1},
    };
    for (const Case& c : cases) {
        MultiArray array({1}, c.type);
        array.setValue(0, c.written);
        EXPECT_EQ(array.value(0), c.read) << dataTypeName(c.type) << " " << c.written;
    }
}

TEST(MultiArrayTest, LinearIndexFollowsTheShapeThroughPaddedStrides) {
    // A [2, 3] array whose rows are padded to 4 elements.
    auto* memory = static_cast<float*>(std::aligned_alloc(64, 64));
    // Fills two rows of four; elements 3 and 7 are padding that values() must skip.
    for (int i = 0; i < 8; ++i) memory[i] = static_cast<float>(i);
    MultiArray array = MultiArray::wrapping(memory, 64, {2, 3}, MultiArrayDataType::float32, {4, 1},
                                            [](void* p) { std::free(p); });
    EXPECT_FALSE(array.isContiguous());
    EXPECT_EQ(array.values(), (std::vector<double>{0, 1, 2, 4, 5, 6}));
    EXPECT_EQ(array.value({1, 2}), 6);
    // Linear index 3 is [1, 0], which lies 1 × 4 elements in; counting through memory without the
    // strides would give the padding at 3.
    EXPECT_EQ(array.elementOffset(3), 4);
    // The bytes run from the first to the last reachable element.
    EXPECT_EQ(array.bytes().size(), 7u * 4);
    EXPECT_EQ(array.bytesAvailable(), 64u);
}

TEST(MultiArrayTest, ViewsShareStorageAndOutliveTheirSource) {
    std::optional<MultiArray> view;
    {
        MultiArray source({4, 4}, MultiArrayDataType::float32);
        for (std::size_t i = 0; i < 16; ++i) source.setValue(i, static_cast<double>(i));
        // Offset 5 is [1, 1] of the source. A stride of 4 steps down one source row, so the view
        // covers elements 5, 6, 9 and 10.
        view = source.view(5, {2, 2}, {4, 1});
        view->setValue(0, 100);
        EXPECT_EQ(source.value(5), 100);
        EXPECT_TRUE(view->sharesStorage(source));
    }
    // The source handle is gone by now; the view alone keeps the storage alive.
    EXPECT_EQ(view->values(), (std::vector<double>{100, 6, 9, 10}));
}

TEST(MultiArrayTest, RefusesWhatCannotBeAddressed) {
    MultiArray source({4}, MultiArrayDataType::float32);  // 64 bytes of storage: 16 floats
    // The bound is the storage, not the four elements of the source: 12 + 4 = 16 floats just fit,
    // 13 + 4 = 17 do not.
    EXPECT_NO_THROW(source.view(12, {4}, {1}));
    EXPECT_THROW(source.view(13, {4}, {1}), MLError);
    EXPECT_THROW(source.view(0, {2}, {1, 1}), MLError);
    EXPECT_THROW(source.view(0, {2, 2}, {-1, 1}), MLError);
    EXPECT_THROW(MultiArray({-1, 2}, MultiArrayDataType::float32), MLError);
    EXPECT_THROW(source.value(4), MLError);
    EXPECT_THROW(source.value({0, 0}), MLError);
    EXPECT_THROW(source.dataAs<std::int32_t>(), MLError);
    EXPECT_NO_THROW(source.dataAs<float>());
}

TEST(MultiArrayTest, WrappedMemoryIsReleasedWithTheLastHandle) {
    int released = 0;
    static float memory[4];
    {
        // The deallocator only counts, since the memory is static. Three handles end at the
        // closing brace, yet it must run once.
        MultiArray array = MultiArray::wrapping(memory, sizeof memory, {4}, MultiArrayDataType::float32, {1},
                                                [&released](void*) { ++released; });
        MultiArray copy = array;
        MultiArray view = array.view(1, {2}, {1});
        (void)view;
    }
    EXPECT_EQ(released, 1);
}

TEST(MultiArrayTest, EmptyShapeHasNoElements) {
    // The product over no dimensions would be 1; the class defines the count as 0 instead.
    MultiArray array(MultiArray::Shape{}, MultiArrayDataType::float32);
    EXPECT_EQ(array.count(), 0u);
    EXPECT_TRUE(array.bytes().empty());
    EXPECT_TRUE(array.values().empty());
}

}  // namespace
}  // namespace platform::ml
