/*
 * Checks the V3 array helpers against hand-worked values: element counts, the density rule, copies
 * from dense and strided sources, conversion through single precision, and the errors for unusable
 * shapes or counts. Most tests run a table of cases, with a trace naming the case that failed.
 * Expected values are either exact in float16 or passed through the same rounding, so results are
 * compared for equality, without tolerances.
 */
#include "engine/tts-kokoro/v3/kokoro_ane_v3_multi_array.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/tts-kokoro/kokoro_ane_multi_array.h"
#include "platform/ml/ml_error.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace ml = platform::ml;
using ml::MultiArray;
using ml::MultiArrayDataType;

// The values are read back as doubles, whatever the element type, so the type is checked on its
// own. A zero count is legal and keeps the shape [1, 0].
TEST(KokoroAneV3MultiArrayTest, AttentionMaskIsOneRowOfOnes) {
    const MultiArray mask = v3AttentionMaskOnes(3);
    EXPECT_EQ(mask.dataType(), MultiArrayDataType::int32);
    EXPECT_EQ(mask.shape(), (MultiArray::Shape{1, 3}));
    EXPECT_EQ(mask.values(), (std::vector<double>{1, 1, 1}));
    const MultiArray none = v3AttentionMaskOnes(0);
    EXPECT_EQ(none.shape(), (MultiArray::Shape{1, 0}));
    EXPECT_TRUE(v3FloatValues(none).empty());
}

// The two families judge density apart only where a dimension has size 0.
TEST(KokoroAneV3MultiArrayTest, DenseTestsDifferOnlyAtEmptyDimensions) {
    // The furthest element a case can address is index 6, in the padded-row case: 1 × 4 + 2 × 1.
    std::vector<float> buffer(64);
    struct Case {
        MultiArray::Shape shape;
        MultiArray::Shape strides;
        bool legacyDense;
        bool v3Dense;
    };
    // For {2, 0} with strides {1, 1}, v3IsDense skips the last axis, multiplies the expected
    // stride by 0 and then finds 1 where it wants 0, so it answers false. Strides {0, 1} pass for
    // the same reason.
    const std::vector<Case> cases = {
        {{}, {}, true, true},
        {{2, 3}, {3, 1}, true, true},
        {{2, 3}, {4, 1}, false, false},           // padded rows
        {{3}, {2}, false, false},                 // skips elements
        {{1, 3}, {999, 1}, true, true},           // a size-1 axis may carry any stride
        {{2, 1, 3}, {3, 7, 1}, true, true},
        {{3, 1}, {1, 0}, true, true},
        {{2, 0}, {1, 1}, true, false},            // size 0 counts as 1 for the legacy test, as 0 for V3
        {{2, 0}, {0, 1}, false, true},
        {{0, 2}, {5, 1}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ml::describeShape(c.shape) + " strides " + ml::describeShape(c.strides));
        const MultiArray array = MultiArray::wrapping(buffer.data(), buffer.size() * sizeof(float), c.shape,
                                                      MultiArrayDataType::float32, c.strides, {});
        EXPECT_EQ(isRowMajorContiguous(array), c.legacyDense);
        EXPECT_EQ(v3IsDense(array), c.v3Dense);
    }
}

TEST(KokoroAneV3MultiArrayTest, StridedFloat16SourceCopiesLikeADenseOne) {
    std::vector<float> storage(24);
    // Gives -3.0 to 8.5 in steps of 0.5, each exact in float16, so storing and reading back
    // changes nothing.
    for (std::size_t i = 0; i < storage.size(); ++i) storage[i] = 0.5f * static_cast<float>(i) - 3.0f;
    const MultiArray big = v3Float16MultiArray({4, 6}, storage);
    struct Case {
        const char* name;
        MultiArray::Shape shape;
        MultiArray source;
        std::vector<int> offsets;  // of the elements in linear-index order
    };
    // An offset is the view's start plus each index times its stride. In the first case the last
    // element, index (1, 2), lies at 1 + 1 × 12 + 2 × 2 = 17.
    const std::vector<Case> cases = {
        {"every other element of two rows", {2, 3}, big.view(1, {2, 3}, {12, 2}), {1, 3, 5, 13, 15, 17}},
        {"column-major", {3, 2}, big.view(0, {3, 2}, {1, 3}), {0, 3, 1, 4, 2, 5}},
        {"padded rows with a size-1 axis", {2, 1, 4}, big.view(2, {2, 1, 4}, {6, 100, 1}),
         {2, 3, 4, 5, 8, 9, 10, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> elements;
        for (int o : c.offsets) elements.push_back(storage[static_cast<std::size_t>(o)]);
        // The reference holds the same elements packed together, so copying it takes the dense
        // route while the view takes the strided one.
        const MultiArray dense = v3Float16MultiArray(c.shape, elements);
        EXPECT_EQ(v3FloatValues(c.source), elements);
        const MultiArray widened = v3Float32Copy(c.shape, c.source);
        EXPECT_EQ(widened.dataType(), MultiArrayDataType::float32);
        EXPECT_EQ(widened.shape(), c.shape);
        EXPECT_EQ(v3FloatValues(widened), v3FloatValues(v3Float32Copy(c.shape, dense)));
        const MultiArray half = v3Float16Copy(c.shape, c.source);
        // Compares the stored bits, two bytes to an element, which is stricter than comparing
        // values, where -0 equals 0.
        EXPECT_EQ(std::memcmp(half.dataPointer(), dense.dataPointer(), elements.size() * 2), 0);
    }
}

TEST(KokoroAneV3MultiArrayTest, Float32CopyIsIndependentOfItsSource) {
    const MultiArray source = v3Float32MultiArray({2, 2}, std::vector<float>{1, 2, 3, 4});
    // The shapes {2, 2} and {4} differ on purpose: a copy needs equal element counts, not equal
    // shapes.
    MultiArray copy = v3Float32Copy({4}, source);
    EXPECT_FALSE(copy.sharesStorage(source));
    copy.setValue(3, -1);
    EXPECT_EQ(v3FloatValues(source), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(v3FloatValues(copy), (std::vector<float>{1, 2, 3, -1}));
}

TEST(KokoroAneV3MultiArrayTest, OtherElementTypesGoThroughSinglePrecisionNumbers) {
    const float inf = std::numeric_limits<float>::infinity();
    // Rounds a float to float16 and back, giving the expected value for numbers such as 0.1 that
    // float16 cannot hold exactly.
    const auto half = [](float v) { return ml::float16ToFloat32(ml::float32ToFloat16(v)); };
    MultiArray doubles({3}, MultiArrayDataType::float64);
    // One value that must be rounded, one beyond the float range that becomes minus infinity, and
    // one that is exact in both float types.
    const std::vector<double> doubleValues = {0.1, -1e300, 7.75};
    for (std::size_t i = 0; i < doubleValues.size(); ++i) doubles.setValue(i, doubleValues[i]);
    MultiArray scalar({}, MultiArrayDataType::float64);
    const double scalarValue = 0.3;
    // Written through the raw pointer, because MultiArray counts no element in a rank-0 array and
    // so has no index 0 to set.
    std::memcpy(scalar.dataPointer(), &scalarValue, sizeof scalarValue);
    struct Case {
        const char* name;
        MultiArray source;
        MultiArray::Shape shape;
        std::vector<float> asFloat;
        std::vector<float> asHalf;
    };
    // The int32 row shows both roundings. 16777217 is 2^24 + 1, which float32 rounds to 2^24 and
    // which is far above float16's largest finite value, 65504, hence infinity. 2049 lies midway
    // between the float16 neighbours 2048 and 2050 and goes to the even one, 2048.
    const std::vector<Case> cases = {
        {"int32", v3Int32MultiArray({2, 2}, std::vector<std::int32_t>{1, -7, 16777217, 2049}), {4},
         {1, -7, 16777216, 2049}, {1, -7, inf, 2048}},
        {"float64", doubles, {3, 1}, {0.1f, -inf, 7.75f}, {half(0.1f), -inf, 7.75f}},
        {"float64 rank 0", scalar, {1}, {0.3f}, {half(0.3f)}},
        {"strided int32", v3Int32MultiArray({6}, std::vector<std::int32_t>{0, 5, 0, 6, 0, 7}).view(1, {3}, {2}),
         {3}, {5, 6, 7}, {5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(v3FloatValues(c.source), c.asFloat);
        EXPECT_EQ(v3FloatValues(v3Float32Copy(c.shape, c.source)), c.asFloat);
        EXPECT_EQ(v3FloatValues(v3Float16Copy(c.shape, c.source)), c.asHalf);
    }
    MultiArray into({2}, MultiArrayDataType::int32);
    // The view starts at -1e300, which reaches the int32 array as minus infinity and is stored as
    // the smallest int32, while 7.75 is cut to 7. The array is passed by value, so the check below
    // also relies on the shared storage.
    v3CopyElementsViaNumbers(doubles.view(1, {2}, {1}), into, 2);
    EXPECT_EQ(into.values(), (std::vector<double>{std::numeric_limits<std::int32_t>::min(), 7}));
}

TEST(KokoroAneV3MultiArrayTest, TypedBuilderHandsTheStorageToItsCopier) {
    const std::vector<std::int32_t> values = {4, 5, 6};
    std::size_t copied = 0;
    const MultiArray array = v3TypedMultiArray(
        {3}, std::span<const std::int32_t>(values), MultiArrayDataType::int32,
        [&](const std::int32_t* source, void* destination, std::size_t count) {
            copied = count;
            for (std::size_t i = 0; i < count; ++i) {
                // Reversing the order proves that the array holds what the copier wrote: a plain
                // copy of the input would give 4, 5, 6.
                const std::int32_t reversed = source[count - 1 - i];
                std::memcpy(static_cast<std::byte*>(destination) + i * sizeof reversed, &reversed, sizeof reversed);
            }
        });
    EXPECT_EQ(copied, 3u);
    EXPECT_EQ(array.values(), (std::vector<double>{6, 5, 4}));
    // A rank-0 shape holds one element.
    EXPECT_EQ(v3FloatValues(v3Float32MultiArray({}, std::vector<float>{2.5f})), (std::vector<float>{2.5f}));
}

TEST(KokoroAneV3MultiArrayTest, MismatchedCountsAreRefusedNamingBothCounts) {
    const MultiArray six = v3Float32MultiArray({2, 3}, std::vector<float>(6, 1.0f));
    struct Case {
        const char* name;
        std::function<void()> call;
        std::vector<std::string> mentions;
    };
    // Each row lists the counts its message must contain. The strided view has 3 elements and is
    // refused by the builder after flattening. In the last row 5 elements fit the source's 6 but
    // not the destination's 4, so the destination's limit alone causes the refusal.
    const std::vector<Case> cases = {
        {"float16 values", [] { v3Float16MultiArray({2, 3}, std::vector<float>(5)); }, {"5", "6"}},
        {"float32 values for a rank-0 shape", [] { v3Float32MultiArray({}, {}); }, {"0", "1"}},
        {"int32 values", [] { v3Int32MultiArray({2}, std::vector<std::int32_t>{1, 2, 3}); }, {"3", "2"}},
        {"dense copy", [&] { v3Float16Copy({7}, six); }, {"6", "7"}},
        {"strided copy", [&] { v3Float32Copy({2, 2}, six.view(0, {3}, {2})); }, {"3", "4"}},
        {"copy by numbers", [&] { v3CopyElementsViaNumbers(six, MultiArray({4}, MultiArrayDataType::int32), 5); },
         {"5", "6", "4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = testsupport::thrownBy<std::invalid_argument>(c.call);
        for (const std::string& m : c.mentions) EXPECT_THAT(error.what(), testing::HasSubstr(m));
    }
}

TEST(KokoroAneV3MultiArrayTest, NegativeOrOversizedShapesAreRefused) {
    // The first and last calls meet a negative dimension. The second multiplies 2^40 by 2^40, and
    // 2^80 does not fit std::size_t. The value lists are empty, but the shape is judged first, so
    // the error is MLError and not the count mismatch.
    const std::vector<std::function<void()>> calls = {
        [] { v3Float32MultiArray({2, -1}, {}); },
        [] { v3Int32MultiArray({std::int64_t{1} << 40, std::int64_t{1} << 40}, {}); },
        [] { v3AttentionMaskOnes(-1); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // The calls carry no names, so the index identifies the one that failed.
        SCOPED_TRACE(i);
        EXPECT_EQ(testsupport::thrownBy<ml::MLError>(calls[i]).kind(), ml::MLError::Kind::invalidArray);
    }
}

}  // namespace
}  // namespace coravox
