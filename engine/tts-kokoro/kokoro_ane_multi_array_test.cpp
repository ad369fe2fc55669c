/*
 * Checks the array helpers for exact half-precision rounding, buffer layout, strided sources, type
 * conversion and refused input. Expected half bits come from a Python process rather than from the
 * code under test, and the same values run through the helpers here and their v3 counterparts. The
 * other tests compare against values worked out by hand or against a dense array holding the same
 * elements. Expected failures are caught with thrownBy, so that the exception's message or kind
 * can be checked as well.
 */
#include "engine/tts-kokoro/kokoro_ane_multi_array.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/tts-kokoro/v3/kokoro_ane_v3_multi_array.h"
#include "platform/ml/ml_error.h"
#include "tests/support/command_output.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace ml = platform::ml;
using ml::MultiArray;
using ml::MultiArrayDataType;

struct PythonHalf {
    std::uint16_t halfBits = 0;
    std::uint32_t floatBits = 0;  // the half value widened back to single precision
};

// Half-precision encodings of the floats from Python's struct format 'e', which
// rounds to nearest even; it refuses values that round past the largest half,
// which IEEE rounding sends to infinity.
std::optional<std::vector<PythonHalf>> pythonHalves(const std::vector<float>& values) {
    // The script takes each float as the decimal form of its bit pattern, so NaN, -0.0 and
    // subnormals arrive unchanged. For each it prints the half bits and the bits of that half
    // widened back: 1.0f goes in as 1065353216 and comes out as "15360 1065353216".
    std::string command =
        "python3 -c 'import math,struct,sys\n"
        "for a in sys.argv[1:]:\n"
        "    x = struct.unpack(\"<f\", struct.pack(\"<I\", int(a)))[0]\n"
        "    try: h = struct.pack(\"<e\", x)\n"
        "    except OverflowError: h = struct.pack(\"<e\", math.copysign(math.inf, x))\n"
        "    w = struct.pack(\"<f\", struct.unpack(\"<e\", h)[0])\n"
        "    print(struct.unpack(\"<H\", h)[0], struct.unpack(\"<I\", w)[0])\n'";
    for (float v : values) command += " " + std::to_string(std::bit_cast<std::uint32_t>(v));
    const std::optional<std::string> out = testsupport::commandOutput(command);
    if (!out) return std::nullopt;
    std::istringstream lines(*out);
    std::vector<PythonHalf> result;
    PythonHalf half;
    while (lines >> half.halfBits >> half.floatBits) result.push_back(half);
    // Fewer pairs than inputs means the output stopped early or did not parse; comparing by index
    // would then be meaningless.
    if (result.size() != values.size()) return std::nullopt;
    return result;
}

// A half is NaN when all five exponent bits are set and the mantissa is not zero: 0x7E00 is NaN,
// 0x7C00 is infinity.
bool isHalfNaN(std::uint16_t bits) { return (bits & 0x7C00) == 0x7C00 && (bits & 0x03FF) != 0; }

std::vector<float> halfCases() {
    const auto f = [](std::uint32_t bits) { return std::bit_cast<float>(bits); };
    // Halves between 2048 and 4096 are 2 apart, so 2049 is a tie that goes down to 2048 and 2051
    // one that goes up to 2052. Near the top they are 32 apart: 65519 still rounds to 65504, while
    // 65520 is the tie that becomes infinity. At the bottom, 2^-25 ties to zero and 3 * 2^-25 ties
    // up to 2^-23.
    std::vector<float> values = {
        0.0f, -0.0f, 1.0f, -1.0f, 0.1f, 1.0f / 3.0f,
        2049.0f, 2051.0f, -2049.0f,                                    // ties go to the even neighbour
        1.0f + std::ldexp(1.0f, -11), 1.0f + 3 * std::ldexp(1.0f, -11),  // ties just above 1
        std::nextafter(2049.0f, 3000.0f),                              // just past a tie rounds up
        std::ldexp(1.0f, -24), -std::ldexp(1.0f, -24),                 // smallest subnormal half
        std::ldexp(1.0f, -25), 3 * std::ldexp(1.0f, -25),              // subnormal ties
        std::nextafter(std::ldexp(1.0f, -25), 1.0f), 6.0e-5f,
        std::ldexp(1.0f, -14), 1.0e-40f,                               // smallest normal half; float subnormal
        65504.0f, -65504.0f, 65519.0f, 65520.0f, -65520.0f, 1.0e6f,    // largest half; overflow to infinity
        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
        f(0x7FC00000), f(0xFFC00000),                                  // NaN of both signs
    };
    // Fills the list up to the 128 values that the [1, 128] shape in the test needs. The factor i
    // * 0.7071 - 35 starts negative and turns positive at i = 50, and the exponent cycles from -12
    // to 11, so both signs and many magnitudes occur.
    for (int i = 0; values.size() < 128; ++i) {
        values.push_back(std::ldexp(static_cast<float>(i) * 0.7071f - 35.0f, (i % 24) - 12));
    }
    return values;
}

// Pairs one way of building a float16 array with the reader that belongs to it. The lambdas also
// hide a difference in argument order: float16Copy takes the source first, v3Float16Copy the
// shape.
struct HalfRoute {
    const char* name;
    std::function<MultiArray(const MultiArray::Shape&, const std::vector<float>&)> build;
    std::function<std::vector<float>(const MultiArray&)> read;
};

TEST(KokoroAneMultiArrayTest, HalfPrecisionMatchesPythonOnEveryRoute) {
    // Asked first, so that a machine without a working python3 fails with this message and not
    // with an unexplained missing result further down.
    ASSERT_EQ(std::system("python3 -c 'import struct' >/dev/null 2>&1"), 0)
        << "python3 (installed by scripts/install-deps) does not run";
    const std::vector<float> values = halfCases();
    ASSERT_EQ(values.size(), 128u);
    const auto expected = pythonHalves(values);
    ASSERT_TRUE(expected.has_value());
    const MultiArray::Shape shape{1, 128};
    const std::vector<HalfRoute> routes = {
        {"float16MultiArray", [](auto& s, auto& v) { return float16MultiArray(s, v); }, floatValues},
        {"float16Copy of float32", [](auto& s, auto& v) { return float16Copy(float32MultiArray(s, v), s); },
         floatValues},
        {"v3Float16MultiArray", [](auto& s, auto& v) { return v3Float16MultiArray(s, v); }, v3FloatValues},
        {"v3Float16Copy of float32", [](auto& s, auto& v) { return v3Float16Copy(s, v3Float32MultiArray(s, v)); },
         v3FloatValues},
    };
    for (const HalfRoute& route : routes) {
        SCOPED_TRACE(route.name);
        const MultiArray array = route.build(shape, values);
        ASSERT_EQ(array.dataType(), MultiArrayDataType::float16);
        ASSERT_EQ(array.shape(), shape);
        const std::vector<float> back = route.read(array);
        ASSERT_EQ(back.size(), values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "value " << values[i] << " (index " << i << ")");
            // Reads the stored bits by plain pointer index, which matches the input order because
            // these arrays are expected to be dense.
            const std::uint16_t bits = array.dataAs<ml::Float16>()[i].bits;
            const PythonHalf& want = (*expected)[i];
            // For NaN the payload may differ between implementations, so the test asks only for a
            // NaN with the right sign, both in storage and after widening.
            if (isHalfNaN(want.halfBits)) {
                EXPECT_TRUE(isHalfNaN(bits));
                EXPECT_EQ(bits & 0x8000, want.halfBits & 0x8000);
                EXPECT_TRUE(std::isnan(back[i]));
                EXPECT_EQ(std::signbit(back[i]), (want.halfBits & 0x8000) != 0);
            } else {
                EXPECT_EQ(bits, want.halfBits);
                // Comparing bits and not floats tells -0.0 from 0.0, which compare equal as
                // numbers.
                EXPECT_EQ(std::bit_cast<std::uint32_t>(back[i]), want.floatBits);
            }
        }
    }
}

TEST(KokoroAneMultiArrayTest, AttentionMaskIsOneRowOfOnes) {
    const MultiArray mask = attentionMaskOnes(3);
    EXPECT_EQ(mask.dataType(), MultiArrayDataType::int32);
    EXPECT_EQ(mask.shape(), (MultiArray::Shape{1, 3}));
    EXPECT_EQ(mask.strides(), (MultiArray::Shape{3, 1}));
    EXPECT_EQ(mask.values(), (std::vector<double>{1, 1, 1}));
    // Zero is a legal count and keeps the leading 1 in the shape; a negative count is refused, as
    // tested further down.
    EXPECT_EQ(attentionMaskOnes(0).shape(), (MultiArray::Shape{1, 0}));
}

// Bytes from `from` to the end of the storage.
std::vector<std::byte> tail(const MultiArray& array, std::size_t from) {
    const auto* base = static_cast<const std::byte*>(array.dataPointer());
    // `from` must not exceed bytesAvailable, or the iterator range would run backwards.
    return {base + from, base + array.bytesAvailable()};
}

TEST(KokoroAneMultiArrayTest, StorageIsAlignedAndCarriesZeroedSpareBytes) {
    const std::vector<float> six = {1, 2, 3, 4, 5, 6};
    const std::vector<std::int32_t> sixInts = {1, 2, 3, 4, 5, 6};
    struct Case {
        const char* name;
        MultiArray array;
        std::size_t dataBytes;
    };
    // The last number is the size of the elements alone, worked out by hand: {3, 5} of int32 is 15
    // * 4 = 60 bytes, and a float64 array of rank 0 still holds one element of 8 bytes. The copies
    // take sources of another shape or type, so both the bulk and the element-wise route are
    // checked for stray writes.
    const std::vector<Case> cases = {
        {"float16 empty", makeAlignedMultiArray({2, 0}, MultiArrayDataType::float16), 0},
        {"float64 rank 0", makeAlignedMultiArray({}, MultiArrayDataType::float64), 8},
        {"int32 fresh", makeAlignedMultiArray({3, 5}, MultiArrayDataType::int32), 60},
        {"float16 values", float16MultiArray({2, 3}, six), 12},
        {"float32 values", float32MultiArray({6}, six), 24},
        {"int32 values", int32MultiArray({3, 2}, sixInts), 24},
        {"mask", attentionMaskOnes(5), 20},
        {"float16 copy", float16Copy(float32MultiArray({6}, six), {2, 3}), 12},
        {"float32 copy", float32Copy(int32MultiArray({3, 2}, sixInts), {6}), 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(c.array.dataPointer()) % 64, 0u);
        EXPECT_GE(c.array.bytesAvailable(), c.dataBytes + 16384);
        EXPECT_EQ(c.array.strides(), MultiArray::contiguousStrides(c.array.shape()));
        // Starts right behind the elements, so a fill that writes too far shows up as a nonzero
        // byte. For the empty array this covers the whole buffer.
        const std::vector<std::byte> spare = tail(c.array, c.dataBytes);
        EXPECT_EQ(std::count(spare.begin(), spare.end(), std::byte{0}), static_cast<std::ptrdiff_t>(spare.size()));
    }
    // A fresh array is zero throughout.
    const MultiArray fresh = makeAlignedMultiArray({4}, MultiArrayDataType::float32);
    EXPECT_EQ(floatValues(fresh), (std::vector<float>{0, 0, 0, 0}));
}

// The elements of `shape` in a larger Float16 array, reached through strides
// that skip elements or run across the storage order.
struct StridedCase {
    const char* name;
    MultiArray::Shape shape;
    MultiArray source;
    std::vector<float> elements;  // in linear-index order
};

std::vector<StridedCase> stridedFloat16Cases() {
    std::vector<float> storage(24);
    // The values run from -1.0 to 4.75 in steps of 0.25. A half holds each of them exactly, so
    // results can be compared for equality, and since all 24 differ, reading a wrong offset is
    // noticed.
    for (std::size_t i = 0; i < storage.size(); ++i) storage[i] = 0.25f * static_cast<float>(i) - 1.0f;
    const MultiArray big = float16MultiArray({4, 6}, storage);
    const auto at = [&](std::initializer_list<int> offsets) {
        std::vector<float> out;
        for (int o : offsets) out.push_back(storage[static_cast<std::size_t>(o)]);
        return out;
    };
    // Offsets follow from the view's start and strides. In the first case element (r, c) lies at 1
    // + 12r + 2c, which gives 1, 3, 5 and then 13, 15, 17. In the last the stride of 100 belongs
    // to an axis of size 1, whose index is always 0, so it adds nothing: 2 + 6r + c gives 2 to 5
    // and 8 to 11.
    return {
        {"every other element of two rows", {2, 3}, big.view(1, {2, 3}, {12, 2}), at({1, 3, 5, 13, 15, 17})},
        {"column-major", {3, 2}, big.view(0, {3, 2}, {1, 3}), at({0, 3, 1, 4, 2, 5})},
        {"padded rows with a size-1 axis", {2, 1, 4}, big.view(2, {2, 1, 4}, {6, 100, 1}),
         at({2, 3, 4, 5, 8, 9, 10, 11})},
    };
}

TEST(KokoroAneMultiArrayTest, StridedFloat16SourceCopiesLikeADenseOne) {
    for (const StridedCase& c : stridedFloat16Cases()) {
        SCOPED_TRACE(c.name);
        // The dense twin is converted in bulk, while the strided views fail isRowMajorContiguous
        // and are read element by element; both routes must agree.
        const MultiArray dense = float16MultiArray(c.shape, c.elements);
        EXPECT_EQ(floatValues(c.source), c.elements);
        EXPECT_EQ(floatValues(float32Copy(c.source, c.shape)), floatValues(float32Copy(dense, c.shape)));
        EXPECT_EQ(floatValues(float32Copy(c.source, c.shape)), c.elements);
        const MultiArray half = float16Copy(c.source, c.shape);
        // Two bytes per element: the elements alone are compared, not the spare bytes behind them.
        EXPECT_EQ(std::memcmp(half.dataPointer(), dense.dataPointer(), c.elements.size() * 2), 0);
        // Another shape of the same count takes the elements in linear order.
        EXPECT_EQ(floatValues(float32Copy(c.source, {static_cast<std::int64_t>(c.elements.size())})), c.elements);
    }
}

TEST(KokoroAneMultiArrayTest, Float32CopyIsIndependentOfItsSource) {
    const MultiArray source = float32MultiArray({2, 2}, std::vector<float>{1, 2, 3, 4});
    // Source and target are both dense float32, so this runs through the memcpy branch of
    // legacyCopy. The write of 99 below must not show in the source.
    MultiArray copy = float32Copy(source, {2, 2});
    EXPECT_FALSE(copy.sharesStorage(source));
    copy.setValue(0, 99);
    EXPECT_EQ(floatValues(source), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(floatValues(copy), (std::vector<float>{99, 2, 3, 4}));
}

MultiArray float64Array(const MultiArray::Shape& shape, const std::vector<double>& values) {
    MultiArray array(shape, MultiArrayDataType::float64);
    // A rank-0 array counts no elements, so there is no index for setValue; its one double is
    // written straight into the storage. `values` must then hold at least one entry.
    if (shape.empty()) {
        std::memcpy(array.dataPointer(), values.data(), sizeof(double));
    } else {
        for (std::size_t i = 0; i < values.size(); ++i) array.setValue(i, values[i]);
    }
    return array;
}

TEST(KokoroAneMultiArrayTest, OtherElementTypesGoThroughSinglePrecisionNumbers) {
    const float inf = std::numeric_limits<float>::infinity();
    const auto half = [](float v) { return ml::float16ToFloat32(ml::float32ToFloat16(v)); };
    struct Case {
        const char* name;
        MultiArray source;
        MultiArray::Shape shape;
        std::vector<float> asFloat;
        std::vector<float> asHalf;
    };
    // 16777217 is 2^24 + 1, which no float can hold, so it is expected as 16777216 and, being far
    // past 65504, as infinity in half precision. 2049 survives as a float but ties to 2048 as a
    // half. 1e300 is past the float range already. 0.1 is not exact in either format, so its
    // expected half value is computed with `half`.
    const std::vector<Case> cases = {
        {"int32", int32MultiArray({2, 2}, std::vector<std::int32_t>{1, -7, 16777217, 2049}), {4},
         {1, -7, 16777216, 2049}, {1, -7, inf, 2048}},
        {"float64", float64Array({3}, {0.1, 1e300, -2.5}), {1, 3}, {0.1f, inf, -2.5f}, {half(0.1f), inf, -2.5f}},
        {"float64 rank 0", float64Array({}, {-3.25}), {}, {-3.25f}, {-3.25f}},
        {"strided int32", int32MultiArray({6}, std::vector<std::int32_t>{5, 0, 6, 0, 7, 0}).view(0, {3}, {2}), {3},
         {5, 6, 7}, {5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(floatValues(c.source), c.asFloat);
        EXPECT_EQ(floatValues(float32Copy(c.source, c.shape)), c.asFloat);
        EXPECT_EQ(floatValues(float16Copy(c.source, c.shape)), c.asHalf);
        EXPECT_EQ(float32Copy(c.source, c.shape).shape(), c.shape);
    }
}

TEST(KokoroAneMultiArrayTest, CopyElementsViaNumbersNarrowsToSinglePrecision) {
    const MultiArray source = float64Array({4}, {2.9, -2.9, 16777217.0, 1e10});
    // The shape differs from the source's {4} on purpose: elements are matched by linear index,
    // not by position in the shape.
    MultiArray destination = makeAlignedMultiArray({2, 2}, MultiArrayDataType::int32);
    copyElementsViaNumbers(source, destination, 3);
    // Truncated towards zero; 16777217 has no float and lands on 16777216; the
    // fourth element is past the count and stays zero.
    EXPECT_EQ(destination.values(), (std::vector<double>{2, -2, 16777216, 0}));
}

TEST(KokoroAneMultiArrayTest, MismatchedCountsAreRefusedNamingBothCounts) {
    const MultiArray six = float32MultiArray({2, 3}, std::vector<float>(6, 1.0f));
    struct Case {
        const char* name;
        std::function<void()> call;
        std::vector<std::string> mentions;
    };
    // Each case lists the numbers its message must contain. An empty list does not fit a rank-0
    // shape, which wants one value. The view over six elements with stride 2 counts as 3, not 6.
    // In the last case 5 elements fit the source of 6 but not the destination of 4, so all three
    // numbers are expected.
    const std::vector<Case> cases = {
        {"float16 values", [] { float16MultiArray({2, 3}, std::vector<float>(5)); }, {"5", "6"}},
        {"float32 values for a rank-0 shape", [] { float32MultiArray({}, {}); }, {"0", "1"}},
        {"int32 values", [] { int32MultiArray({2}, std::vector<std::int32_t>{1, 2, 3}); }, {"3", "2"}},
        {"float32 copy", [&] { float32Copy(six, {7}); }, {"6", "7"}},
        {"float16 copy of a strided source", [&] { float16Copy(six.view(0, {3}, {2}), {2, 2}); }, {"3", "4"}},
        {"copy by numbers", [&] {
             copyElementsViaNumbers(six, makeAlignedMultiArray({4}, MultiArrayDataType::float32), 5);
         }, {"5", "6", "4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = testsupport::thrownBy<std::invalid_argument>(c.call);
        for (const std::string& m : c.mentions) EXPECT_THAT(error.what(), testing::HasSubstr(m));
    }
}

TEST(KokoroAneMultiArrayTest, NegativeOrOversizedShapesAreRefused) {
    // The shapes fail at different steps. -1 is refused while counting. 2^62 elements can still be
    // counted, but at 4 bytes each they overflow the byte size. 2^40 * 2^40 overflows the count
    // itself, before the empty value list is compared with it, which is why MLError is expected
    // there and not std::invalid_argument.
    const std::vector<std::function<void()>> calls = {
        [] { makeAlignedMultiArray({2, -1}, MultiArrayDataType::float32); },
        [] { makeAlignedMultiArray({std::int64_t{1} << 62}, MultiArrayDataType::float32); },
        [] { float32MultiArray({std::int64_t{1} << 40, std::int64_t{1} << 40}, {}); },
        [] { attentionMaskOnes(-1); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(testsupport::thrownBy<ml::MLError>(calls[i]).kind(), ml::MLError::Kind::invalidArray);
    }
}

}  // namespace
}  // namespace coravox
