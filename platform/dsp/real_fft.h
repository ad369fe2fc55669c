#pragma once

#include <cstddef>
#include <memory>

namespace platform {

// Forward, unscaled discrete Fourier transform of `size` real samples,
// giving the size/2 + 1 bins of the non-negative frequencies. Even sizes use
// KissFFT's real transform; odd sizes its complex one. A prepared plan is
// reused for every call and no call allocates. Not safe for use by two
// threads at once.
class RealFft {
public:
    // Null for a size below 1.
    static std::unique_ptr<RealFft> make(std::size_t size);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    std::size_t size() const { return size_; }
    std::size_t binCount() const { return size_ / 2 + 1; }

    // `input` holds size() samples; `real` and `imag` receive binCount() values.
    void forward(const float* input, float* real, float* imag);
    // |X[k]|² for the binCount() bins.
    void powerSpectrum(const float* input, float* power);

private:
    struct Plan;
    RealFft(std::size_t size, std::unique_ptr<Plan> plan);
    void transform(const float* input);

    std::size_t size_;
    std::unique_ptr<Plan> plan_;
};

}  // namespace platform
