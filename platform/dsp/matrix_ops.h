#pragma once

#include <cstddef>

// Dense single-precision matrix routines over row-major arrays, as the StyleTTS2 glue and
// synthesizer need them: a general product and a transpose. Leading dimensions are in elements
// (the distance between the starts of two rows).
namespace platform::mat {

// C = A × B: A is m × k with leading dimension lda (≥ k), B is k × n with ldb (≥ n), C is m × n
// with ldc (≥ n). C is overwritten, never read; it must not overlap A or B. Any size may be 0.
void multiply(const float* a, std::size_t lda, const float* b, std::size_t ldb, float* c, std::size_t ldc,
              std::size_t m, std::size_t n, std::size_t k);

// out[c · rows + r] = in[r · cols + c]: the cols × rows transpose of a dense rows × cols array.
// `out` must not overlap `in`.
void transpose(const float* in, float* out, std::size_t rows, std::size_t cols);

}  // namespace platform::mat
