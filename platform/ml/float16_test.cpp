#include "platform/ml/float16.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include <gtest/gtest.h>

namespace platform::ml {
namespace {

TEST(Float16Test, EveryHalfSurvivesARoundTripThroughFloat) {
    for (std::uint32_t bits = 0; bits <= 0xFFFF; ++bits) {
        const Float16 half{static_cast<std::uint16_t>(bits)};
        const float widened = float16ToFloat32(half);
        const bool isNaN = (bits & 0x7C00) == 0x7C00 && (bits & 0x3FF) != 0;
        if (isNaN) {
            ASSERT_TRUE(std::isnan(widened)) << bits;
            ASSERT_TRUE(std::isnan(float16ToFloat32(float32ToFloat16(widened)))) << bits;
        } else {
            ASSERT_EQ(float32ToFloat16(widened).bits, bits) << bits;
        }
    }
}

TEST(Float16Test, KnownValues) {
    struct Case {
        float value;
        std::uint16_t bits;
    };
    const Case cases[] = {
        {0.0f, 0x0000},       {-0.0f, 0x8000},    {1.0f, 0x3C00},     {-2.0f, 0xC000},
        {65504.0f, 0x7BFF},   {65520.0f, 0x7C00},  // halfway to the next step rounds up to infinity
        {65519.0f, 0x7BFF},   {std::numeric_limits<float>::infinity(), 0x7C00},
        {5.9604645e-8f, 0x0001},  // smallest subnormal
        {2.9802322e-8f, 0x0000},  // exactly half of it: tie to even
        {2.9802326e-8f, 0x0001},  // just above half
        {6.1035156e-5f, 0x0400},  // smallest normal
        {1.0009766f, 0x3C01},     // one step above 1
        {1.00048828125f, 0x3C00}, // half a step above 1: tie to even (down)
        {1.00146484375f, 0x3C02}, // one and a half steps: tie to even (up)
        {0.1f, 0x2E66},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(float32ToFloat16(c.value).bits, c.bits) << c.value;
    }
    EXPECT_EQ(float16ToFloat32({0x0001}), 5.9604645e-8f);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(float16ToFloat32({0x8000})), 0x80000000u);
}

#if defined(__FLT16_MAX__)
TEST(Float16Test, MatchesTheCompilersConversionOnRandomFloats) {
    std::mt19937 random(7);
    std::uniform_int_distribution<std::uint32_t> bits;
    for (int i = 0; i < 200000; ++i) {
        float value = std::bit_cast<float>(bits(random));
        // Keep most samples near the half range, where rounding matters.
        if (i % 2) value = std::ldexp(std::fabs(value) / std::pow(2.0f, std::ilogb(std::fabs(value))), (i % 45) - 30);
        if (std::isnan(value)) continue;
        const _Float16 reference = static_cast<_Float16>(value);
        ASSERT_EQ(float32ToFloat16(value).bits, std::bit_cast<std::uint16_t>(reference)) << value;
    }
}
#endif

TEST(Float16Test, BulkConversionsConvertEveryElement) {
    const float source[] = {0.5f, -3.25f, 1024.0f};
    Float16 half[3];
    float back[3];
    convertFloat32ToFloat16(source, half, 3);
    convertFloat16ToFloat32(half, back, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(back[i], source[i]);
}

}  // namespace
}  // namespace platform::ml
