/*
 * Gets the spectrum of n real samples from a complex transform of half that size. Construction
 * fills a permutation table and two sets of roots of unity. forward() packs neighbouring samples
 * into complex points, runs in-place butterflies over the scratch buffer, then separates the
 * result into the bins of the real signal, reading the tables without changing them.
 */
#include "engine/asr-extra/cohere/cohere_real_fft.h"

#include <cmath>
#include <numbers>

namespace coravox {

std::unique_ptr<CohereRealFft> CohereRealFft::make(std::size_t n) {
    // n & (n - 1) clears the lowest set bit, so just powers of two give zero: 8 & 7 is 0, 12 & 11
    // is 8.
    if (n < 2 || (n & (n - 1)) != 0) return nullptr;
    return std::unique_ptr<CohereRealFft>(new CohereRealFft(n));
}

CohereRealFft::CohereRealFft(std::size_t n) : n_(n), half_(n / 2) {
    std::size_t bits = 0;
    while ((std::size_t{1} << bits) < half_) ++bits;
    bitReversed_.resize(half_);
    for (std::size_t i = 0; i < half_; ++i) {
        std::size_t r = 0;
        // Mirrors the index within `bits` bits: with three bits, 1 (001) becomes 4 (100).
        for (std::size_t b = 0; b < bits; ++b) r |= ((i >> b) & 1u) << (bits - 1 - b);
        bitReversed_[i] = r;
    }
    // Tables in double, rounded once, so the transform's error stays near single precision.
    const double tau = 2.0 * std::numbers::pi;
    for (std::size_t j = 0; j < half_ / 2; ++j) {
        const double angle = -tau * static_cast<double>(j) / static_cast<double>(half_);
        twiddleRe_.push_back(static_cast<float>(std::cos(angle)));
        twiddleIm_.push_back(static_cast<float>(std::sin(angle)));
    }
    for (std::size_t k = 0; k <= half_; ++k) {
        const double angle = -tau * static_cast<double>(k) / static_cast<double>(n_);
        splitRe_.push_back(static_cast<float>(std::cos(angle)));
        splitIm_.push_back(static_cast<float>(std::sin(angle)));
    }
}

void CohereRealFft::forward(const float* input, float* real, float* imag, float* scratch) const {
    const std::size_t m = half_;
    float* zr = scratch;
    float* zi = scratch + m;
    // Even samples as the real part, odd ones as the imaginary part, in bit-reversed order.
    for (std::size_t i = 0; i < m; ++i) {
        const std::size_t r = bitReversed_[i];
        zr[r] = input[2 * i];
        zi[r] = input[2 * i + 1];
    }
    for (std::size_t length = 2; length <= m; length <<= 1) {
        const std::size_t halfLength = length / 2;
        // The table holds roots for length m, so shorter stages stride through it: m = 8 and
        // length = 4 use entries 0 and 2.
        const std::size_t step = m / length;
        for (std::size_t start = 0; start < m; start += length) {
            for (std::size_t j = 0; j < halfLength; ++j) {
                const float wr = twiddleRe_[j * step];
                const float wi = twiddleIm_[j * step];
                const std::size_t a = start + j;
                const std::size_t b = a + halfLength;
                const float tr = zr[b] * wr - zi[b] * wi;
                const float ti = zr[b] * wi + zi[b] * wr;
                // Slot b is written first because it still needs the old value of slot a.
                zr[b] = zr[a] - tr;
                zi[b] = zi[a] - ti;
                zr[a] += tr;
                zi[a] += ti;
            }
        }
    }
    // Z_k holds E_k + i·O_k of the even and odd halves; X_k = E_k + e^(−2πik/n)·O_k.
    for (std::size_t k = 0; k <= m; ++k) {
        // The half-size spectrum repeats after m bins, so k = 0 and k = m both read bin 0; with m
        // = 8, k = 3 pairs bins 3 and 5.
        const std::size_t p = k % m;
        const std::size_t q = (m - k) % m;
        const float evenRe = 0.5f * (zr[p] + zr[q]);
        const float evenIm = 0.5f * (zi[p] - zi[q]);
        const float oddRe = 0.5f * (zi[p] + zi[q]);
        const float oddIm = -0.5f * (zr[p] - zr[q]);
        real[k] = evenRe + splitRe_[k] * oddRe - splitIm_[k] * oddIm;
        imag[k] = evenIm + splitRe_[k] * oddIm + splitIm_[k] * oddRe;
    }
}

}  // namespace coravox
