#include "platform/dsp/vector_math.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::vec {

namespace {

constexpr double kLn2 = 0.69314718055994530942;
// 2 / (2k + 1) for k = 0 … 8: ln(m) = Σ 2 s^(2k+1) / (2k + 1) with s = (m − 1) / (m + 1). For m
// within [√½, √2], |s| ≤ 0.1716, and the terms past these are below 1e-16 of the sum.
constexpr double kC0 = 2.0, kC1 = 2.0 / 3, kC2 = 2.0 / 5, kC3 = 2.0 / 7, kC4 = 2.0 / 9, kC5 = 2.0 / 11,
                 kC6 = 2.0 / 13, kC7 = 2.0 / 15, kC8 = 2.0 / 17;
// Mantissas at or above √2 (as float bits, exponent 0) are halved, so that m lies in [√½, √2).
constexpr std::uint32_t kSqrt2Mantissa = 0x3fb504f3;

bool isPositiveNormal(std::uint32_t bits) { return bits - 0x00800000u < 0x7f000000u; }

std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float floatOf(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The mantissa in [√½, √2) and the exponent of a positive normal float.
void split(std::uint32_t bits, double& mantissa, double& exponent) {
    std::uint32_t m = (bits & 0x007fffffu) | 0x3f800000u;
    int e = static_cast<int>(bits >> 23) - 127;
    if (m >= kSqrt2Mantissa) {
        m -= 0x00800000u;
        ++e;
    }
    mantissa = floatOf(m);
    exponent = e;
}

// 2s · (c0 + c1 s² + … + c8 s¹⁶), its powers paired (Estrin's scheme) so that the products do not
// wait on one another.
double series(double s) {
    const double s2 = s * s;
    const double s4 = s2 * s2;
    const double s8 = s4 * s4;
    const double a = kC0 + kC1 * s2, b = kC2 + kC3 * s2, c = kC4 + kC5 * s2, d = kC6 + kC7 * s2;
    const double ab = a + b * s4, cd = c + d * s4;
    return s * ((ab + cd * s8) + kC8 * (s8 * s8));
}

float logOne(float value) {
    const std::uint32_t bits = bitsOf(value);
    if (!isPositiveNormal(bits)) return std::log(value);
    double m, e;
    split(bits, m, e);
    return static_cast<float>(e * kLn2 + series((m - 1.0) / (m + 1.0)));
}

#if defined(__SSE2__)
// series() on two lanes, the same operations in the same order.
[[gnu::always_inline]] inline __m128d seriesPair(__m128d s) {
    const __m128d s2 = _mm_mul_pd(s, s);
    const __m128d s4 = _mm_mul_pd(s2, s2);
    const __m128d s8 = _mm_mul_pd(s4, s4);
    const __m128d a = _mm_add_pd(_mm_set1_pd(kC0), _mm_mul_pd(_mm_set1_pd(kC1), s2));
    const __m128d b = _mm_add_pd(_mm_set1_pd(kC2), _mm_mul_pd(_mm_set1_pd(kC3), s2));
    const __m128d c = _mm_add_pd(_mm_set1_pd(kC4), _mm_mul_pd(_mm_set1_pd(kC5), s2));
    const __m128d d = _mm_add_pd(_mm_set1_pd(kC6), _mm_mul_pd(_mm_set1_pd(kC7), s2));
    const __m128d ab = _mm_add_pd(a, _mm_mul_pd(b, s4));
    const __m128d cd = _mm_add_pd(c, _mm_mul_pd(d, s4));
    const __m128d sum = _mm_add_pd(_mm_add_pd(ab, _mm_mul_pd(cd, s8)), _mm_mul_pd(_mm_set1_pd(kC8), _mm_mul_pd(s8, s8)));
    return _mm_mul_pd(s, sum);
}

// logOne() of two lanes whose mantissas (as floats) and exponents are given.
[[gnu::always_inline]] inline __m128d logPair(__m128 mantissas, __m128i exponents) {
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d m = _mm_cvtps_pd(mantissas);
    const __m128d e = _mm_cvtepi32_pd(exponents);
    const __m128d s = _mm_div_pd(_mm_sub_pd(m, one), _mm_add_pd(m, one));
    return _mm_add_pd(_mm_mul_pd(e, _mm_set1_pd(kLn2)), seriesPair(s));
}
#endif

}  // namespace

void naturalLog(const float* in, float* out, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Four values at a time: split in integer lanes, computed in two pairs of double lanes.
    const __m128i smallestNormal = _mm_set1_epi32(0x00800000);
    const __m128i normalSpan = _mm_set1_epi32(0x7f000000);
    const __m128i minusOne = _mm_set1_epi32(-1);
    const __m128i mantissaMask = _mm_set1_epi32(0x007fffff);
    const __m128i exponentZero = _mm_set1_epi32(0x3f800000);
    const __m128i belowSqrt2 = _mm_set1_epi32(static_cast<int>(kSqrt2Mantissa - 1));
    const __m128i bias = _mm_set1_epi32(127);
    for (; i + 4 <= n; i += 4) {
        const __m128i bits = _mm_castps_si128(_mm_loadu_ps(in + i));
        const __m128i offset = _mm_sub_epi32(bits, smallestNormal);
        const __m128i normal = _mm_and_si128(_mm_cmpgt_epi32(offset, minusOne), _mm_cmplt_epi32(offset, normalSpan));
        if (_mm_movemask_epi8(normal) != 0xffff) {
            for (std::size_t k = i; k < i + 4; ++k) out[k] = logOne(in[k]);
            continue;
        }
        __m128i mantissa = _mm_or_si128(_mm_and_si128(bits, mantissaMask), exponentZero);
        const __m128i halve = _mm_cmpgt_epi32(mantissa, belowSqrt2);  // all ones where m ≥ √2
        mantissa = _mm_sub_epi32(mantissa, _mm_and_si128(halve, smallestNormal));
        const __m128i exponent = _mm_sub_epi32(_mm_sub_epi32(_mm_srli_epi32(bits, 23), bias), halve);
        const __m128 m = _mm_castsi128_ps(mantissa);
        const __m128d low = logPair(m, exponent);
        const __m128d high = logPair(_mm_movehl_ps(m, m), _mm_shuffle_epi32(exponent, 0xee));
        _mm_storeu_ps(out + i, _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
    }
#endif
    for (; i < n; ++i) out[i] = logOne(in[i]);
}

}  // namespace platform::vec
