#include "platform/dsp/matrix_ops.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace platform::mat {

namespace {

// A panel of B this deep and wide stays in the second-level cache while the rows of A run over it.
constexpr std::size_t kMatOpsDepthBlock = 256;
constexpr std::size_t kMatOpsWidthBlock = 256;
// Four rows of C share each loaded row of B.
constexpr std::size_t kMatOpsRowGroup = 4;

// c[r · ldc + 0..n) += Σ_p a[r · lda + p] · b[p · ldb + 0..n) for four rows r of A and C. Tiles of
// 4 × 8 results stay in registers across the whole depth; the sums run in order of p, as a plain
// loop's would.
inline void matOpsAccumulateFourRows(const float* a, std::size_t lda, const float* b, std::size_t ldb, float* c,
                                     std::size_t ldc, std::size_t n, std::size_t depth) {
    std::size_t j = 0;
#if defined(__SSE2__)
    for (; j + 8 <= n; j += 8) {
        __m128 acc[4][2];
        for (std::size_t r = 0; r < 4; ++r) {
            acc[r][0] = _mm_loadu_ps(c + r * ldc + j);
            acc[r][1] = _mm_loadu_ps(c + r * ldc + j + 4);
        }
        for (std::size_t p = 0; p < depth; ++p) {
            const __m128 low = _mm_loadu_ps(b + p * ldb + j);
            const __m128 high = _mm_loadu_ps(b + p * ldb + j + 4);
            for (std::size_t r = 0; r < 4; ++r) {
                const __m128 factor = _mm_set1_ps(a[r * lda + p]);
                acc[r][0] = _mm_add_ps(acc[r][0], _mm_mul_ps(factor, low));
                acc[r][1] = _mm_add_ps(acc[r][1], _mm_mul_ps(factor, high));
            }
        }
        for (std::size_t r = 0; r < 4; ++r) {
            _mm_storeu_ps(c + r * ldc + j, acc[r][0]);
            _mm_storeu_ps(c + r * ldc + j + 4, acc[r][1]);
        }
    }
#endif
    for (; j < n; ++j) {
        for (std::size_t r = 0; r < 4; ++r) {
            float sum = c[r * ldc + j];
            for (std::size_t p = 0; p < depth; ++p) sum += a[r * lda + p] * b[p * ldb + j];
            c[r * ldc + j] = sum;
        }
    }
}

inline void matOpsAccumulateRow(const float* a, const float* b, std::size_t ldb, float* c, std::size_t n,
                                std::size_t depth) {
    for (std::size_t p = 0; p < depth; ++p) {
        const float factor = a[p];
        const float* row = b + p * ldb;
        std::size_t j = 0;
#if defined(__SSE2__)
        const __m128 wide = _mm_set1_ps(factor);
        for (; j + 4 <= n; j += 4) {
            _mm_storeu_ps(c + j, _mm_add_ps(_mm_loadu_ps(c + j), _mm_mul_ps(wide, _mm_loadu_ps(row + j))));
        }
#endif
        for (; j < n; ++j) c[j] += factor * row[j];
    }
}

}  // namespace

void multiply(const float* a, std::size_t lda, const float* b, std::size_t ldb, float* c, std::size_t ldc,
              std::size_t m, std::size_t n, std::size_t k) {
    if (m == 0 || n == 0) return;
    for (std::size_t i = 0; i < m; ++i) std::memset(c + i * ldc, 0, n * sizeof(float));
    for (std::size_t j0 = 0; j0 < n; j0 += kMatOpsWidthBlock) {
        const std::size_t width = std::min(kMatOpsWidthBlock, n - j0);
        for (std::size_t p0 = 0; p0 < k; p0 += kMatOpsDepthBlock) {
            const std::size_t depth = std::min(kMatOpsDepthBlock, k - p0);
            const float* panel = b + p0 * ldb + j0;
            std::size_t i = 0;
            for (; i + kMatOpsRowGroup <= m; i += kMatOpsRowGroup) {
                matOpsAccumulateFourRows(a + i * lda + p0, lda, panel, ldb, c + i * ldc + j0, ldc, width, depth);
            }
            for (; i < m; ++i) matOpsAccumulateRow(a + i * lda + p0, panel, ldb, c + i * ldc + j0, width, depth);
        }
    }
}

void transpose(const float* in, float* out, std::size_t rows, std::size_t cols) {
    // Square tiles keep both the reads and the writes within a few cache lines.
    constexpr std::size_t tile = 32;
    for (std::size_t r0 = 0; r0 < rows; r0 += tile) {
        const std::size_t r1 = std::min(rows, r0 + tile);
        for (std::size_t c0 = 0; c0 < cols; c0 += tile) {
            const std::size_t c1 = std::min(cols, c0 + tile);
            for (std::size_t r = r0; r < r1; ++r) {
                for (std::size_t col = c0; col < c1; ++col) out[col * rows + r] = in[r * cols + col];
            }
        }
    }
}

}  // namespace platform::mat
