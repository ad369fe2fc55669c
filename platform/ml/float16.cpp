#include "platform/ml/float16.h"

#include <bit>

namespace platform::ml {

float float16ToFloat32(Float16 value) {
    const std::uint32_t h = value.bits;
    const std::uint32_t sign = (h & 0x8000u) << 16;
    const std::uint32_t exponent = (h >> 10) & 0x1Fu;
    std::uint32_t mantissa = h & 0x3FFu;
    std::uint32_t bits;
    if (exponent == 0x1F) {
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else if (exponent != 0) {
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else {
        // Subnormal half: normalise into the float's wider exponent range.
        std::uint32_t e = 113;
        while ((mantissa & 0x400u) == 0) {
            mantissa <<= 1;
            --e;
        }
        bits = sign | (e << 23) | ((mantissa & 0x3FFu) << 13);
    }
    return std::bit_cast<float>(bits);
}

Float16 float32ToFloat16(float value) {
    const std::uint32_t f = std::bit_cast<std::uint32_t>(value);
    const std::uint16_t sign = static_cast<std::uint16_t>((f >> 16) & 0x8000u);
    const std::uint32_t exponent = (f >> 23) & 0xFFu;
    const std::uint32_t mantissa = f & 0x7FFFFFu;

    if (exponent == 0xFF) {
        if (mantissa == 0) return {static_cast<std::uint16_t>(sign | 0x7C00u)};
        // Keep the top payload bits and force the quiet bit so the NaN survives.
        return {static_cast<std::uint16_t>(sign | 0x7E00u | (mantissa >> 13))};
    }
    const int unbiased = static_cast<int>(exponent) - 127;
    if (unbiased > 15) return {static_cast<std::uint16_t>(sign | 0x7C00u)};

    if (unbiased >= -14) {
        // Normal half: drop 13 mantissa bits with round-to-nearest-even; a carry
        // into the exponent (up to infinity) is exactly what rounding wants.
        std::uint32_t half = (static_cast<std::uint32_t>(unbiased + 15) << 10) | (mantissa >> 13);
        const std::uint32_t rest = mantissa & 0x1FFFu;
        if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;
        return {static_cast<std::uint16_t>(sign | half)};
    }
    if (unbiased < -25) return {sign};  // below half the smallest subnormal

    // Subnormal half: shift the full significand (with its implicit one) right.
    const std::uint32_t significand = mantissa | 0x800000u;
    const int shift = -unbiased - 1;  // 14..24: bits dropped beyond the 10-bit field
    std::uint32_t half = significand >> shift;
    const std::uint32_t rest = significand & ((1u << shift) - 1);
    const std::uint32_t halfway = 1u << (shift - 1);
    if (rest > halfway || (rest == halfway && (half & 1u))) ++half;
    return {static_cast<std::uint16_t>(sign | half)};
}

void convertFloat16ToFloat32(const Float16* source, float* destination, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) destination[i] = float16ToFloat32(source[i]);
}

void convertFloat32ToFloat16(const float* source, Float16* destination, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) destination[i] = float32ToFloat16(source[i]);
}

}  // namespace platform::ml
