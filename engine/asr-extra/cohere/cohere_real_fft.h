#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace coravox {

// Forward, unscaled real DFT of a power-of-two size n ≥ 2: X_k = Σ x_j e^(−2πi·k·j/n) for
// k = 0 … n/2, through one complex radix-2 transform of n/2 points. The tables are fixed at
// creation and every call brings its own scratch, so one transform serves many threads.
class CohereRealFft {
public:
    // Null when n is below 2 or not a power of two.
    static std::unique_ptr<CohereRealFft> make(std::size_t n);

    std::size_t size() const { return n_; }
    std::size_t binCount() const { return n_ / 2 + 1; }
    // Floats of scratch that forward() needs.
    std::size_t scratchSize() const { return n_; }

    // `input` holds size() samples; `real` and `imag` receive binCount() values; `scratch`
    // holds scratchSize() floats.
    void forward(const float* input, float* real, float* imag, float* scratch) const;

private:
    explicit CohereRealFft(std::size_t n);

    std::size_t n_;
    std::size_t half_;
    std::vector<std::size_t> bitReversed_;  // of the half-size transform
    std::vector<float> twiddleRe_, twiddleIm_;  // e^(−2πi·j/half), j < half/2
    std::vector<float> splitRe_, splitIm_;      // e^(−2πi·k/n), k ≤ half
};

}  // namespace coravox
