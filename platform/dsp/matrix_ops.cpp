#include "platform/dsp/matrix_ops.h"

#include <algorithm>
#include <cstring>

namespace platform::mat {

namespace {

// A panel of B this deep and wide stays in the second-level cache while the rows of A run over it.
constexpr std::size_t kDepthBlock = 256;
constexpr std::size_t kWidthBlock = 512;
// Four rows of C share each loaded row of B.
constexpr std::size_t kRowGroup = 4;

// c[0..n) += Σ_p a[p · lda] · b[p · ldb + 0..n) for four rows of A and C at once.
inline void matOpsAccumulateFourRows(const float* a, std::size_t lda, const float* b, std::size_t ldb, float* c,
                                     std::size_t ldc, std::size_t n, std::size_t depth) {
    float* c0 = c;
    float* c1 = c + ldc;
    float* c2 = c + 2 * ldc;
    float* c3 = c + 3 * ldc;
    for (std::size_t p = 0; p < depth; ++p) {
        const float a0 = a[p];
        const float a1 = a[lda + p];
        const float a2 = a[2 * lda + p];
        const float a3 = a[3 * lda + p];
        const float* row = b + p * ldb;
        for (std::size_t j = 0; j < n; ++j) {
            const float v = row[j];
            c0[j] += a0 * v;
            c1[j] += a1 * v;
            c2[j] += a2 * v;
            c3[j] += a3 * v;
        }
    }
}

inline void matOpsAccumulateRow(const float* a, const float* b, std::size_t ldb, float* c, std::size_t n,
                                std::size_t depth) {
    for (std::size_t p = 0; p < depth; ++p) {
        const float factor = a[p];
        const float* row = b + p * ldb;
        for (std::size_t j = 0; j < n; ++j) c[j] += factor * row[j];
    }
}

}  // namespace

void multiply(const float* a, std::size_t lda, const float* b, std::size_t ldb, float* c, std::size_t ldc,
              std::size_t m, std::size_t n, std::size_t k) {
    if (m == 0 || n == 0) return;
    for (std::size_t i = 0; i < m; ++i) std::memset(c + i * ldc, 0, n * sizeof(float));
    for (std::size_t j0 = 0; j0 < n; j0 += kWidthBlock) {
        const std::size_t width = std::min(kWidthBlock, n - j0);
        for (std::size_t p0 = 0; p0 < k; p0 += kDepthBlock) {
            const std::size_t depth = std::min(kDepthBlock, k - p0);
            const float* panel = b + p0 * ldb + j0;
            std::size_t i = 0;
            for (; i + kRowGroup <= m; i += kRowGroup) {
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
