/*
 * Checks the array readers and copiers on dense and strided inputs of several data types. The
 * helpers fill an array through its linear index and compute the same number series independently,
 * so a wrong element order or offset shows up as a differing list. Further tests cover the failure
 * on short arrays, exact half-precision conversion, the independence of copies and copying between
 * types.
 */
#include "engine/tts-pocket/pocket_tts_arrays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/tts-pocket/pocket_tts_config.h"
#include "platform/ml/float16.h"
#include "platform/ml/ml_error.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// An array of `shape` and `type` whose element with linear index i holds i × 0.5 − 3, dense or
// strided as a backend may return it.
MultiArray pocketNumberedArray(const MultiArray::Shape& shape, MultiArrayDataType type, bool strided) {
    MultiArray array = strided ? testsupport::spacedArray(shape, type) : MultiArray(shape, type);
    // Halves of this size are exact in float16 and float32, so results can be compared with ==.
    // Element 5 is 5 × 0.5 − 3 = −0.5.
    for (std::size_t i = 0; i < array.count(); ++i) array.setValue(i, static_cast<double>(i) * 0.5 - 3.0);
    return array;
}

// The expected counterpart of pocketNumberedArray, built without any MultiArray. Entries from
// `available` on stay 0.
std::vector<float> pocketNumbered(std::size_t n, std::size_t available) {
    std::vector<float> values(n, 0.0f);
    for (std::size_t i = 0; i < std::min(n, available); ++i) values[i] = static_cast<float>(i) * 0.5f - 3.0f;
    return values;
}

// One data type and layout to run a test body on; the linear-order and copy tests both use it.
struct PocketLeadingCase {
    MultiArrayDataType type;
    bool strided;
};

TEST(PocketTtsArraysTest, LeadingFloatsFollowTheLinearOrderWhateverTheLayout) {
    // Dense float32 and float16 take the two bulk routes of copyLeadingFloats; the other four
    // cases go through the element walk.
    const PocketLeadingCase cases[] = {
        {MultiArrayDataType::float32, false}, {MultiArrayDataType::float32, true},
        {MultiArrayDataType::float16, false}, {MultiArrayDataType::float16, true},
        {MultiArrayDataType::float64, true},  {MultiArrayDataType::int32, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(platform::ml::dataTypeName(c.type)) + (c.strided ? " strided" : " dense"));
        const MultiArray array = pocketNumberedArray({2, 3, 5}, c.type, c.strided);
        // Proves that the strided helper really leaves gaps; otherwise the strided cases would
        // quietly test the dense route again.
        ASSERT_EQ(array.isContiguous(), !c.strided);
        auto expected = pocketNumbered(30, 30);
        // Storing in int32 drops the fraction toward zero, so −2.5 is read back as −2. For −0.5
        // trunc gives −0.0, which still compares equal to the 0 read from the array.
        if (c.type == MultiArrayDataType::int32) {
            for (auto& v : expected) v = std::trunc(v);
        }
        EXPECT_EQ(PocketTtsArrays::leadingFloats(array, 30, "x"), expected);
        // Seven elements end inside the second row of five, so the walk has to wrap the last axis
        // once and then stop partway.
        EXPECT_EQ(PocketTtsArrays::leadingFloats(array, 7, "x"), std::vector<float>(expected.begin(), expected.begin() + 7));
    }
}

// Asking for more than the array holds is a short model output: it fails with the output's name
// and both counts, and nothing is written.
TEST(PocketTtsArraysTest, AnArrayShorterThanAskedFailsWithBothCounts) {
    struct Case {
        MultiArray array;
        std::size_t asked;
        std::string message;
    };
    // Covers a dense array, a strided one that is short by a single element, and one with no
    // elements because an axis is 0.
    const Case cases[] = {
        {pocketNumberedArray({1, 4}, MultiArrayDataType::float32, false), 6,
         "PocketTTS Mimi audio output has 4 values, expected 6"},
        {pocketNumberedArray({1, 4}, MultiArrayDataType::float16, true), 5,
         "PocketTTS Mimi audio output has 4 values, expected 5"},
        {MultiArray({1, 0, 512}, MultiArrayDataType::float32), 3,
         "PocketTTS Mimi audio output has 0 values, expected 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // 7 occurs in none of the source arrays, so any element written before the throw would
        // show in the last check.
        std::vector<float> destination(c.asked, 7.0f);
        const auto error = testsupport::thrownBy<PocketTTSError>(
            [&] { PocketTtsArrays::copyLeadingFloats(c.array, destination.data(), c.asked, "Mimi audio"); });
        EXPECT_EQ(error.kind(), PocketTTSError::Kind::processingFailed);
        EXPECT_EQ(error.message(), c.message);
        EXPECT_EQ(destination, std::vector<float>(c.asked, 7.0f));
    }
    // Exactly as many, or none asked, is no fault.
    EXPECT_EQ(PocketTtsArrays::leadingFloats(pocketNumberedArray({1, 4}, MultiArrayDataType::float32, true), 4, "x"),
              pocketNumbered(4, 4));
    EXPECT_TRUE(PocketTtsArrays::leadingFloats(MultiArray({4}, MultiArrayDataType::float32), 0, "x").empty());
}

TEST(PocketTtsArraysTest, HalfPrecisionIsReadExactly) {
    // The table includes negative zero, the smallest subnormal, the largest finite value and both
    // infinities. It has no NaN, which would fail the equality checks below even if read
    // correctly.
    const std::uint16_t bits[] = {0x0000, 0x8000, 0x0001, 0x03FF, 0x3C00, 0x2E66, 0xC000, 0x7BFF, 0x7C00, 0xFC00};
    for (const bool strided : {false, true}) {
        MultiArray array = strided ? testsupport::spacedArray({1, 10}, MultiArrayDataType::float16)
                                   : MultiArray({1, 10}, MultiArrayDataType::float16);
        auto* base = array.dataAs<platform::ml::Float16>();
        // Raw bits go straight into storage at each element's offset, so no conversion on the way
        // in can hide a fault on the way out.
        for (std::size_t i = 0; i < 10; ++i) base[array.elementOffset(i)] = platform::ml::Float16{bits[i]};
        const auto values = PocketTtsArrays::leadingFloats(array, 10, "x");
        for (std::size_t i = 0; i < 10; ++i) {
            const float expected = platform::ml::float16ToFloat32(platform::ml::Float16{bits[i]});
            // The sign is compared on its own because −0.0 == 0.0, so the equality check would
            // miss a lost sign.
            EXPECT_EQ(std::signbit(values[i]), std::signbit(expected)) << i;
            EXPECT_EQ(values[i], expected) << i;
        }
        // These literals do not depend on float16ToFloat32, which also produced `expected` above.
        EXPECT_EQ(values[1], -0.0f);
        EXPECT_EQ(values[2], std::ldexp(1.0f, -24));
        EXPECT_EQ(values[7], 65504.0f);
        EXPECT_EQ(values[8], std::numeric_limits<float>::infinity());
    }
}

// A copy is dense, of the same shape and type, holds the same elements bit for bit and shares
// nothing with its source.
TEST(PocketTtsArraysTest, CopyArrayIsDenseAndIndependent) {
    const PocketLeadingCase cases[] = {
        {MultiArrayDataType::float32, false},
        {MultiArrayDataType::float32, true},
        {MultiArrayDataType::float16, false},
        {MultiArrayDataType::float16, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(platform::ml::dataTypeName(c.type)) + (c.strided ? " strided" : " dense"));
        MultiArray source = pocketNumberedArray({2, 1, 3, 4}, c.type, c.strided);
        const MultiArray copy = PocketTtsArrays::copyArray(source);
        EXPECT_EQ(copy.shape(), source.shape());
        EXPECT_EQ(copy.dataType(), source.dataType());
        EXPECT_TRUE(copy.isContiguous());
        EXPECT_FALSE(copy.sharesStorage(source));
        EXPECT_EQ(copy.values(), source.values());
        // Changing the source after the copy shows that the storage is separate: the copy must
        // still hold 5 × 0.5 − 3 = −0.5.
        source.setValue(std::size_t{5}, 100.0);
        EXPECT_EQ(copy.value(std::size_t{5}), -0.5);
    }
}

// A strided destination of another type rules out both the block copy and the gather, leaving the
// value by value loop. The numbers run from −3 to 2.5 in halves, so float16 loses nothing.
TEST(PocketTtsArraysTest, CopyElementsIntoAStridedArrayConvertsTypes) {
    const MultiArray source = pocketNumberedArray({3, 4}, MultiArrayDataType::float32, false);
    MultiArray half = testsupport::spacedArray({3, 4}, MultiArrayDataType::float16);
    PocketTtsArrays::copyElements(source, half);
    EXPECT_EQ(half.values(), source.values());

    // One element fewer than the 12 in the source, the closest mismatch that has to be refused.
    MultiArray tooSmall({11}, MultiArrayDataType::float32);
    EXPECT_THROW(PocketTtsArrays::copyElements(source, tooSmall), platform::ml::MLError);
}

}  // namespace
}  // namespace coravox
