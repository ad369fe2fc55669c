#pragma once

#include <cstddef>

// Small vector routines over float arrays, written as plain loops that the
// compiler vectorises. Sums run in index order, so results do not depend on
// the machine's vector width.
namespace platform::vec {

// out[i] = a[i] × b[i]
inline void multiply(const float* a, const float* b, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = a[i] * b[i];
}

// out[i] = a[i] − scale × b[i]
inline void subtractScaled(const float* a, const float* b, float scale, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = a[i] - scale * b[i];
}

// Σ a[i] × b[i] for i in first ..< last, in order.
inline float dotRange(const float* a, const float* b, std::size_t first, std::size_t last) {
    float sum = 0.0f;
    for (std::size_t i = first; i < last; ++i) sum += a[i] * b[i];
    return sum;
}

}  // namespace platform::vec

namespace platform::vec {

// out[i] = ln(in[i]) for n values (in and out may be the same array). Normal positive values are
// computed in double precision and rounded once, so each result is the correctly rounded
// logarithm but for ties too close to tell; zero, negative, subnormal, infinite and NaN values
// take std::log.
void naturalLog(const float* in, float* out, std::size_t n);

}  // namespace platform::vec
