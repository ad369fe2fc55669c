/*
 * Computes the spectrum of real samples with KissFFT and delivers it as separate real and
 * imaginary parts or as squared magnitudes. make() chooses the real or the complex KissFFT setup
 * by the parity of the size, and transform() follows that choice on each call. Both public calls
 * run transform() first and then read the bins from the plan's output buffer, which the next call
 * overwrites.
 */
#include "platform/dsp/real_fft.h"

#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include <kiss_fft.h>
#include <kiss_fftr.h>

namespace platform {

// Owns the KissFFT state and the work buffers. After a successful make() exactly one of the two
// configurations is set, and transform() uses `real` being non-null as its test for an even size.
// The destructor also serves a plan dropped halfway through make(), when both are still null.
struct RealFft::Plan {
    kiss_fftr_cfg real = nullptr;     // even sizes
    kiss_fft_cfg complex = nullptr;   // odd sizes
    std::vector<kiss_fft_cpx> in;     // complex input of odd sizes
    std::vector<kiss_fft_cpx> out;
    ~Plan() {
        if (real) kiss_fftr_free(real);
        if (complex) kiss_fft_free(complex);
    }
};

RealFft::RealFft(std::size_t size, std::unique_ptr<Plan> plan) : size_(size), plan_(std::move(plan)) {}
// Defined here because destroying the unique_ptr needs the complete Plan, which the header only
// declares.
RealFft::~RealFft() = default;

std::unique_ptr<RealFft> RealFft::make(std::size_t size) {
    if (size < 1) return nullptr;
    auto plan = std::make_unique<Plan>();
    const int n = static_cast<int>(size);
    if (size % 2 == 0) {
        plan->real = kiss_fftr_alloc(n, 0, nullptr, nullptr);
        if (!plan->real) return nullptr;
        plan->out.resize(size / 2 + 1);
    } else {
        plan->complex = kiss_fft_alloc(n, 0, nullptr, nullptr);
        if (!plan->complex) return nullptr;
        plan->in.resize(size);
        // The complex transform writes all `size` bins, though only the first binCount() are read:
        // 15 written and 8 read for size 15.
        plan->out.resize(size);
    }
    return std::unique_ptr<RealFft>(new RealFft(size, std::move(plan)));
}

void RealFft::transform(const float* input) {
    if (plan_->real) {
        kiss_fftr(plan_->real, input, plan_->out.data());
        return;
    }
    for (std::size_t i = 0; i < size_; ++i) plan_->in[i] = kiss_fft_cpx{input[i], 0.0f};
    kiss_fft(plan_->complex, plan_->in.data(), plan_->out.data());
}

void RealFft::forward(const float* input, float* real, float* imag) {
    transform(input);
    const std::size_t bins = binCount();
    for (std::size_t k = 0; k < bins; ++k) {
        real[k] = plan_->out[k].r;
        imag[k] = plan_->out[k].i;
    }
}

void RealFft::powerSpectrum(const float* input, float* power) {
    transform(input);
    const std::size_t bins = binCount();
    const kiss_fft_cpx* out = plan_->out.data();
    // Shared by both loops, so the scalar one resumes where the lanes stop: with 257 bins the
    // lanes cover 0 to 255 and the scalar loop does bin 256.
    std::size_t k = 0;
#if defined(__SSE2__)
    // Four bins at a time: the squares of two pairs of bins, their real and imaginary parts
    // gathered apart and added, the same sums as below.
    static_assert(sizeof(kiss_fft_cpx) == 2 * sizeof(float), "bins are pairs of floats");
    const float* values = reinterpret_cast<const float*>(out);
    for (; k + 4 <= bins; k += 4) {
        const __m128 a = _mm_loadu_ps(values + 2 * k);
        const __m128 b = _mm_loadu_ps(values + 2 * k + 4);
        const __m128 a2 = _mm_mul_ps(a, a);
        const __m128 b2 = _mm_mul_ps(b, b);
        // a2 holds r0², i0², r1², i1² and b2 the same for bins 2 and 3. Taking lanes 0 and 2 of
        // each gives the four real squares in bin order, lanes 1 and 3 the imaginary ones.
        const __m128 real = _mm_shuffle_ps(a2, b2, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 imag = _mm_shuffle_ps(a2, b2, _MM_SHUFFLE(3, 1, 3, 1));
        _mm_storeu_ps(power + k, _mm_add_ps(real, imag));
    }
#endif
    for (; k < bins; ++k) power[k] = out[k].r * out[k].r + out[k].i * out[k].i;
}

}  // namespace platform
