/*
 * Checks multiply() against a plain triple loop summed in double precision, and transpose()
 * against its index formula, on generated matrices and on small ones worked out by hand. The
 * random generator has a fixed seed and is shared by the product cases, so the order of the cases
 * decides which values each one gets.
 */
#include "platform/dsp/matrix_ops.h"

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace platform::mat {
namespace {

// One product to check. The paddings turn into leading dimensions: {4, 4, 4, 1, 2, 3} gives lda =
// 5, ldb = 6 and ldc = 7.
struct ProductCase {
    std::size_t m, n, k;
    std::size_t padA, padB, padC;  // extra elements at the end of each row
};

TEST(MatrixMultiplyTest, MatchesTheNaiveProduct) {
    // Odd sizes on both sides of the row groups and of the depth and width panels, with padded
    // rows; the padding of C must stay as it was.
    const ProductCase cases[] = {
        {1, 1, 1, 0, 0, 0},    {3, 5, 7, 0, 0, 0},       {4, 4, 4, 1, 2, 3},  {5, 1, 9, 0, 0, 0},
        {7, 13, 1, 2, 0, 1},   {9, 517, 259, 3, 5, 7},   {2, 3, 0, 0, 0, 0},  {0, 4, 3, 0, 0, 0},
        {6, 0, 3, 0, 0, 0},    {17, 600, 513, 0, 1, 0},
    };
    std::mt19937 random(11);
    std::uniform_real_distribution<float> uniform(-2.0f, 2.0f);
    // Out of reach of a real result: inputs lie within ±2 and k is at most 513, so no entry
    // exceeds 4 × 513 = 2052 in magnitude, and a product written into the padding shows.
    constexpr float sentinel = 12345.0f;
    for (const ProductCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.m << "x" << c.k << " times " << c.k << "x" << c.n);
        const std::size_t lda = c.k + c.padA, ldb = c.n + c.padB, ldc = c.n + c.padC;
        std::vector<float> a(c.m * lda), b(c.k * ldb), out(c.m * ldc, sentinel);
        for (float& v : a) v = uniform(random);
        for (float& v : b) v = uniform(random);
        multiply(a.data(), lda, b.data(), ldb, out.data(), ldc, c.m, c.n, c.k);
        for (std::size_t i = 0; i < c.m; ++i) {
            for (std::size_t j = 0; j < ldc; ++j) {
                if (j >= c.n) {
                    ASSERT_EQ(out[i * ldc + j], sentinel) << "padding at " << i << "," << j;
                    continue;
                }
                double exact = 0.0, magnitude = 0.0;
                for (std::size_t p = 0; p < c.k; ++p) {
                    exact += double(a[i * lda + p]) * double(b[p * ldb + j]);
                    magnitude += std::fabs(double(a[i * lda + p]) * double(b[p * ldb + j]));
                }
                // The tolerance follows the sum of the absolute terms, since positive and negative
                // terms can cancel and leave `exact` near zero while the rounding errors remain.
                // With k = 0 both sums are 0 and only 1e-30 is allowed.
                ASSERT_NEAR(out[i * ldc + j], exact, 1e-6 * magnitude + 1e-30) << i << "," << j;
            }
        }
    }
}

TEST(MatrixMultiplyTest, OverwritesWhatTheResultHeld) {
    const std::vector<float> a{1, 2, 3, 4}, b{5, 6, 7, 8};
    std::vector<float> out{100, 100, 100, 100};
    // Row by column: 1·5 + 2·7 = 19, 1·6 + 2·8 = 22, 3·5 + 4·7 = 43, 3·6 + 4·8 = 50. Adding to the
    // old contents would give 119 for the first entry.
    multiply(a.data(), 2, b.data(), 2, out.data(), 2, 2, 2, 2);
    EXPECT_EQ(out, (std::vector<float>{19, 22, 43, 50}));
    // An empty inner dimension gives zeros.
    multiply(a.data(), 0, b.data(), 2, out.data(), 2, 2, 2, 0);
    EXPECT_EQ(out, (std::vector<float>{0, 0, 0, 0}));
}

TEST(MatrixTransposeTest, SwapsRowsAndColumns) {
    const std::pair<std::size_t, std::size_t> sizes[] = {{1, 1}, {2, 3}, {1, 7}, {7, 1}, {33, 65}, {100, 31}, {0, 5}};
    for (const auto& [rows, cols] : sizes) {
        SCOPED_TRACE(testing::Message() << rows << "x" << cols);
        std::vector<float> in(rows * cols);
        // Distinct values, none equal to the −1 that fills `out`, so both a misplaced element and
        // an unwritten one are caught.
        for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i) + 0.5f;
        std::vector<float> out(in.size(), -1.0f);
        transpose(in.data(), out.data(), rows, cols);
        for (std::size_t r = 0; r < rows; ++r) {
            for (std::size_t c = 0; c < cols; ++c) ASSERT_EQ(out[c * rows + r], in[r * cols + c]) << r << "," << c;
        }
    }
    const std::vector<float> small{1, 2, 3, 4, 5, 6};
    std::vector<float> out(6);
    // The rows {1, 2, 3} and {4, 5, 6} become {1, 4}, {2, 5} and {3, 6}.
    transpose(small.data(), out.data(), 2, 3);
    EXPECT_EQ(out, (std::vector<float>{1, 4, 2, 5, 3, 6}));
}

}  // namespace
}  // namespace platform::mat
