/*
 * Compares forward() and powerSpectrum() with a direct double-precision sum of the transform's
 * definition, on random samples from a fixed seed.
 */
#include "platform/dsp/real_fft.h"

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace platform {
namespace {

std::vector<std::complex<double>> naiveDft(const std::vector<float>& x) {
    const std::size_t n = x.size();
    std::vector<std::complex<double>> out(n / 2 + 1);
    for (std::size_t k = 0; k < out.size(); ++k) {
        for (std::size_t t = 0; t < n; ++t) {
            // k · t is taken modulo n, a full turn, so the angle stays small and loses no
            // precision: n = 512, k = 256, t = 511 gives 130816 mod 512 = 256, an angle of −π.
            const double angle = -2.0 * M_PI * static_cast<double>(k * t % n) / static_cast<double>(n);
            out[k] += static_cast<double>(x[t]) * std::polar(1.0, angle);
        }
    }
    return out;
}

TEST(RealFftTest, MatchesTheDefinitionUnscaledForEvenAndOddSizes) {
    std::mt19937 generator(3);
    std::uniform_real_distribution<float> distribution(-1.0f, 1.0f);
    // 1 and 15 take the complex path, the others the real one. The bin counts 1, 2, 8, 201 and 257
    // include some below, at and just past a multiple of four.
    for (std::size_t n : {1u, 2u, 15u, 400u, 512u}) {
        SCOPED_TRACE(n);
        std::vector<float> x(n);
        for (float& v : x) v = distribution(generator);
        auto fft = RealFft::make(n);
        ASSERT_TRUE(fft);
        ASSERT_EQ(fft->binCount(), n / 2 + 1);
        std::vector<float> re(fft->binCount()), im(fft->binCount()), power(fft->binCount());
        fft->forward(x.data(), re.data(), im.data());
        fft->powerSpectrum(x.data(), power.data());
        const auto expected = naiveDft(x);
        const double tolerance = 1e-5 * static_cast<double>(n);
        for (std::size_t k = 0; k < expected.size(); ++k) {
            ASSERT_NEAR(re[k], expected[k].real(), tolerance) << k;
            ASSERT_NEAR(im[k], expected[k].imag(), tolerance) << k;
            // An error d in a bin changes its square by about 2 |X| d, so the tolerance grows with
            // the bin's magnitude. std::norm is already the squared magnitude.
            ASSERT_NEAR(power[k], std::norm(expected[k]), tolerance * (1 + std::abs(expected[k])) * 2) << k;
        }
    }
    EXPECT_FALSE(RealFft::make(0));
}

}  // namespace
}  // namespace platform
