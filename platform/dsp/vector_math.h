#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

// Small vector routines over float arrays. Element-wise ones run four lanes at a time (the
// optimiser leaves such loops scalar at the build's level); results do not depend on the
// machine's vector width. `out` may be one of the inputs, but may not overlap them otherwise.
namespace platform::vec {

// out[i] = a[i] × b[i]
inline void multiply(const float* a, const float* b, float* out, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // The lanes end where the tail starts, worked out once: a bound the loop derives itself lets
    // gcc, with a constant n, see the tail loop as running on past the end and warn about it.
    const std::size_t lanesEnd = n - n % 4;
    for (; i < lanesEnd; i += 4) _mm_storeu_ps(out + i, _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
#endif
    for (; i < n; ++i) out[i] = a[i] * b[i];
}

// out[i] = a[i] − scale × b[i]
inline void subtractScaled(const float* a, const float* b, float scale, float* out, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128 factor = _mm_set1_ps(scale);
    for (; i + 4 <= n; i += 4) {
        _mm_storeu_ps(out + i, _mm_sub_ps(_mm_loadu_ps(a + i), _mm_mul_ps(factor, _mm_loadu_ps(b + i))));
    }
#endif
    for (; i < n; ++i) out[i] = a[i] - scale * b[i];
}

// out[i] = ln(in[i]) for n values (in and out may be the same array). Normal positive values are
// computed in double precision and rounded once, so each result is the correctly rounded
// logarithm but for ties too close to tell; zero, negative, subnormal, infinite and NaN values
// take std::log.
void naturalLog(const float* in, float* out, std::size_t n);

}  // namespace platform::vec
