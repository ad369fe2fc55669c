#pragma once

#include <cstddef>

#include <emmintrin.h>

// Four-lane sine, hyperbolic tangent and two-argument arc tangent in single precision. Every lane
// takes the same operations whatever its neighbours hold, so a value's result does not depend on
// where it sits in an array; and they use SSE2 only, so results are the same on every x86-64
// machine (with the default rounding mode). Lanes the fast path cannot serve (huge, infinite or
// NaN arguments) take the C library's function.
namespace platform::vec {

// sin of each lane. The argument is reduced by π in double precision, which stays exact to well
// under a float ulp for |x| ≤ sineFastLimit; beyond it (and for infinities and NaN) the lane
// takes std::sin.
inline constexpr float sineFastLimit = 1.0e8f;

namespace transcendental_detail {
__m128 sineFallback(__m128 x, __m128 result, int slowLanes);
__m128 tanhFallback(__m128 x, __m128 result, int slowLanes);
__m128 atan2Fallback(__m128 y, __m128 x, __m128 result, int slowLanes);

inline __m128 absolute(__m128 x) { return _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))); }
inline __m128 signBits(__m128 x) { return _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(0x80000000u)))); }
inline __m128 select(__m128 mask, __m128 ifSet, __m128 ifClear) {
    return _mm_or_ps(_mm_and_ps(mask, ifSet), _mm_andnot_ps(mask, ifClear));
}

// x − kπ for two lanes, k = x/π rounded to nearest (|x/π| < 2^51), negated when k is odd, so that
// sin x = sin of the result.
inline __m128d reduceByPi(__m128d x) {
    // π cut to 26 bits, so that k × piHigh is exact for |k| < 2^27, and the rest in piLow (positive,
    // so that −0 stays −0).
    const __m128d piHigh = _mm_set1_pd(3.1415926218032837);
    const __m128d piLow = _mm_set1_pd(3.178650954705639e-08);
    // Adding 1.5 × 2^52 rounds to an integer and leaves k in the low bits of the mantissa.
    const __m128d shifter = _mm_set1_pd(6755399441055744.0);
    const __m128d shifted = _mm_add_pd(_mm_mul_pd(x, _mm_set1_pd(0.31830988618379067154)), shifter);
    const __m128d k = _mm_sub_pd(shifted, shifter);
    const __m128d r = _mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(k, piHigh)), _mm_mul_pd(k, piLow));
    return _mm_xor_pd(r, _mm_castsi128_pd(_mm_slli_epi64(_mm_castpd_si128(shifted), 63)));
}
// tanh |x| of the lanes that are not small, for tanh4.
inline __m128 tanhLarge(__m128 z, __m128 small, __m128 isSmall) {
    const __m128 one = _mm_set1_ps(1.0f);
    // Larger |x|: e^2z from 2^n e^r, n = round(2z / ln 2), r reduced with ln 2 in two parts. Past
    // 10 the result is 1 in single precision, so the argument is capped there.
    const __m128 t = _mm_min_ps(_mm_add_ps(z, z), _mm_set1_ps(20.0f));
    const __m128i n = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(t, _mm_set1_ps(1.44269504088896341f)), _mm_set1_ps(0.5f)));
    const __m128 nf = _mm_cvtepi32_ps(n);
    __m128 r = _mm_sub_ps(t, _mm_mul_ps(nf, _mm_set1_ps(0.693359375f)));
    r = _mm_sub_ps(r, _mm_mul_ps(nf, _mm_set1_ps(-2.12194440e-4f)));
    const __m128 r2 = _mm_mul_ps(r, r);
    __m128 e = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(1.9875691500e-4f), r), _mm_set1_ps(1.3981999507e-3f));
    e = _mm_add_ps(_mm_mul_ps(e, r), _mm_set1_ps(8.3334519073e-3f));
    e = _mm_add_ps(_mm_mul_ps(e, r), _mm_set1_ps(4.1665795894e-2f));
    e = _mm_add_ps(_mm_mul_ps(e, r), _mm_set1_ps(1.6666665459e-1f));
    e = _mm_add_ps(_mm_mul_ps(e, r), _mm_set1_ps(5.0000001201e-1f));
    e = _mm_add_ps(_mm_add_ps(_mm_mul_ps(e, r2), r), one);
    e = _mm_mul_ps(e, _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(n, _mm_set1_epi32(127)), 23)));
    const __m128 large = _mm_sub_ps(one, _mm_div_ps(_mm_set1_ps(2.0f), _mm_add_ps(e, one)));
    return select(isSmall, small, large);
}
}  // namespace transcendental_detail

// sin of arguments already reduced to about [−π/2, π/2], for callers that reduce in their own
// way: r + r³ g(r²), a near-minimax fit over [−π/2, π/2] with relative error below 4.2e-8. A
// zero comes back as +0 whatever its sign.
inline __m128 sinReducedUnsignedZero(__m128 r) {
    const __m128 r2 = _mm_mul_ps(r, r);
    __m128 g = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(2.63475636e-06f), r2), _mm_set1_ps(-0.000198227397f));
    g = _mm_add_ps(_mm_mul_ps(g, r2), _mm_set1_ps(0.0083332425f));
    g = _mm_add_ps(_mm_mul_ps(g, r2), _mm_set1_ps(-0.166666657f));
    return _mm_add_ps(r, _mm_mul_ps(_mm_mul_ps(r, r2), g));
}

// The same with the sign of zero kept: evaluated on |r| (the polynomial is odd, so this changes
// nothing else), then given r's sign.
inline __m128 sinReduced(__m128 reduced) {
    using namespace transcendental_detail;
    const __m128 sign = signBits(reduced);
    return _mm_xor_ps(sinReducedUnsignedZero(_mm_xor_ps(reduced, sign)), sign);
}

// sin4 for arguments known to lie within ±sineFastLimit (others give meaningless results).
inline __m128 sin4Bounded(__m128 x) {
    using namespace transcendental_detail;
    const __m128d low = reduceByPi(_mm_cvtps_pd(x));
    const __m128d high = reduceByPi(_mm_cvtps_pd(_mm_movehl_ps(x, x)));
    return sinReduced(_mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
}

inline __m128 sin4(__m128 x) {
    using namespace transcendental_detail;
    __m128 result = sin4Bounded(x);
    const int slow = _mm_movemask_ps(_mm_cmpnle_ps(absolute(x), _mm_set1_ps(sineFastLimit)));
    if (slow) result = sineFallback(x, result, slow);
    return result;
}

inline __m128 tanh4(__m128 x) {
    using namespace transcendental_detail;
    const __m128 z = absolute(x);
    // Small |x|: an odd polynomial; cancellation would spoil 1 − 2/(e^2x + 1) there.
    const __m128 z2 = _mm_mul_ps(z, z);
    __m128 p = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(-5.70498872745e-3f), z2), _mm_set1_ps(2.06390887954e-2f));
    p = _mm_add_ps(_mm_mul_ps(p, z2), _mm_set1_ps(-5.37397155531e-2f));
    p = _mm_add_ps(_mm_mul_ps(p, z2), _mm_set1_ps(1.33314422036e-1f));
    p = _mm_add_ps(_mm_mul_ps(p, z2), _mm_set1_ps(-3.33332819422e-1f));
    const __m128 small = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(p, z2), z), z);
    const __m128 isSmall = _mm_cmplt_ps(z, _mm_set1_ps(0.625f));
    // When every lane is small the other branch is not needed.
    const __m128 magnitude = _mm_movemask_ps(isSmall) == 0xf ? small : transcendental_detail::tanhLarge(z, small, isSmall);
    __m128 result = _mm_or_ps(magnitude, signBits(x));
    const int slow = _mm_movemask_ps(_mm_cmpunord_ps(x, x));
    if (slow) result = tanhFallback(x, result, slow);
    return result;
}

// atan2(y, x) of each lane, with the signs of zeros as std::atan2 gives them.
inline __m128 atan2_4(__m128 y, __m128 x) {
    using namespace transcendental_detail;
    const __m128 ay = absolute(y), ax = absolute(x);
    const __m128 big = _mm_max_ps(ay, ax), little = _mm_min_ps(ay, ax);
    const __m128 zero = _mm_setzero_ps();
    // t = little / big in [0, 1]; above tan(π/8), atan t = π/4 + atan((t − 1)/(t + 1)), and
    // (t − 1)/(t + 1) = (little − big)/(little + big): one division either way (0 when both are 0).
    const __m128 upper = _mm_cmpgt_ps(little, _mm_mul_ps(big, _mm_set1_ps(0.414213562373095f)));
    const __m128 numerator = select(upper, _mm_sub_ps(little, big), little);
    const __m128 denominator = select(upper, _mm_add_ps(little, big), big);
    const __m128 u = _mm_and_ps(_mm_cmpgt_ps(big, zero), _mm_div_ps(numerator, denominator));
    const __m128 u2 = _mm_mul_ps(u, u);
    __m128 p = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(8.05374449538e-2f), u2), _mm_set1_ps(-1.38776856032e-1f));
    p = _mm_add_ps(_mm_mul_ps(p, u2), _mm_set1_ps(1.99777106478e-1f));
    p = _mm_add_ps(_mm_mul_ps(p, u2), _mm_set1_ps(-3.33329491539e-1f));
    __m128 a = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(p, u2), u), u);
    a = _mm_add_ps(a, _mm_and_ps(upper, _mm_set1_ps(0.785398163397448f)));
    // Octant and quadrant: π/2 − a when |y| > |x|, π − a when x's sign is set, then y's sign.
    a = select(_mm_cmpgt_ps(ay, ax), _mm_sub_ps(_mm_set1_ps(1.57079632679489662f), a), a);
    const __m128 xNegative = _mm_castsi128_ps(_mm_srai_epi32(_mm_castps_si128(x), 31));
    a = select(xNegative, _mm_sub_ps(_mm_set1_ps(3.14159265358979324f), a), a);
    __m128 result = _mm_or_ps(a, signBits(y));
    // Infinite and NaN lanes take std::atan2.
    const __m128 limit = _mm_set1_ps(3.4028235e38f);
    const int slow = _mm_movemask_ps(_mm_or_ps(_mm_cmpnle_ps(ay, limit), _mm_cmpnle_ps(ax, limit)));
    if (slow) result = atan2Fallback(y, x, result, slow);
    return result;
}

// The array forms: out[i] = f(in[i]) for n values; `out` may be the input. A final partial group
// is padded to four lanes, so every element gets exactly the four-lane result.
void sine(const float* in, float* out, std::size_t n);
void hyperbolicTangent(const float* in, float* out, std::size_t n);
void arcTangent2(const float* y, const float* x, float* out, std::size_t n);

}  // namespace platform::vec
