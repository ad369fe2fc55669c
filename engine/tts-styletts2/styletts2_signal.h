#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "engine/foundation/core/box_muller_noise.h"

namespace platform {
class RealFft;
}

namespace coravox {

// Normalised log-mel spectrogram: nMels × frames values, band-major (row m
// holds band m of every frame).
struct StyleTTS2MelSpectrogram {
    std::vector<float> mel;
    std::int64_t frames = 0;
};

// The reference encoder's front end: reflect-padded STFT with a centred
// periodic Hann window, power spectrum, HTK-scale triangles without area
// normalisation, ln(e + logEps), then (x − mean) / std. The triangles are laid
// out for `filterSampleRate`, which need not be the audio's rate: the voice
// models were trained with a 16 kHz filter bank over 24 kHz audio.
//
// Built once and shared; compute() changes no field. Calls from several threads
// take turns on the one transform plan.
class StyleTTS2MelExtractor {
public:
    // Throws std::invalid_argument for winLength outside 0 … nFFT, a negative
    // nMels or a hopLength below 1: a frame count over a zero hop has no meaning,
    // so the extractor refuses to exist rather than fail later.
    StyleTTS2MelExtractor(std::int64_t nFFT, std::int64_t winLength, std::int64_t hopLength, std::int64_t nMels,
                          std::int64_t filterSampleRate, float mean, float stdDeviation, float logEpsilon);
    ~StyleTTS2MelExtractor();
    StyleTTS2MelExtractor(const StyleTTS2MelExtractor&) = delete;
    StyleTTS2MelExtractor& operator=(const StyleTTS2MelExtractor&) = delete;

    // Audio shorter than one padded frame gives no values and 0 frames.
    StyleTTS2MelSpectrogram compute(std::span<const float> audio) const;

    std::int64_t nFFT() const { return nFFT_; }
    std::int64_t winLength() const { return winLength_; }
    std::int64_t hopLength() const { return hopLength_; }
    std::int64_t nMels() const { return nMels_; }
    std::int64_t nFreqBins() const { return nFreqBins_; }
    std::uint64_t log2N() const { return log2N_; }
    float mean() const { return mean_; }
    float std() const { return std_; }
    float logEps() const { return logEps_; }
    const std::vector<float>& window() const { return window_; }
    // nMels × nFreqBins weights, band-major.
    const std::vector<float>& melFilterbank() const { return melFilterbankFlat_; }
    // False when the platform gave no transform; every power is then 0.
    bool hasTransform() const { return fft_ != nullptr; }

    // `padding` samples on each side, mirrored without repeating the edge;
    // indices are clamped into audio shorter than the padding, and empty audio
    // becomes 2 × padding zeros.
    static std::vector<float> reflectPad(std::span<const float> audio, std::int64_t padding);

private:
    static std::vector<float> makeCenteredHannWindow(std::int64_t winLength, std::int64_t nFFT);
    static std::vector<float> makeMelFilterbank(std::int64_t nMels, std::int64_t nFFT, float sampleRate, float fMin,
                                                float fMax);

    std::int64_t nFFT_;
    std::int64_t winLength_;
    std::int64_t hopLength_;
    std::int64_t nMels_;
    float mean_;
    float std_;
    float logEps_;
    std::vector<float> window_;
    std::vector<float> melFilterbankFlat_;
    std::int64_t nFreqBins_;
    std::uint64_t log2N_;
    // Four bands' weights interleaved bin by bin over the bins where any of them is non-zero:
    // the band sums skip the zeros, which add nothing.
    struct StyleTts2BandGroup {
        std::int64_t begin = 0;
        std::int64_t stop = 0;
        std::vector<float> weights;
    };
    std::vector<StyleTts2BandGroup> bandGroups_;
    std::unique_ptr<platform::RealFft> fft_;
    mutable std::mutex transformMutex_;  // the plan keeps work buffers of its own
};

// Seeded standard normal values for the diffusion sampler's noise, drawn from
// the shared Box–Muller source.
class StyleTTS2NoiseSource {
public:
    // Seed 0 stands for DEADBEEFCAFEBABE, so it never starts the generator at
    // zero.
    explicit StyleTTS2NoiseSource(std::uint64_t seed);

    float nextGaussian();
    // Throws std::invalid_argument for a negative count.
    std::vector<float> nextGaussianArray(std::int64_t count);

    std::uint64_t state() const { return noise_.state(); }

private:
    BoxMullerNoise noise_;
};

namespace StyleTTS2DiffusionSchedule {
// numSteps levels from sigmaMax down to sigmaMin on the Karras rho curve, then
// a final 0.0. Throws std::invalid_argument below 2 steps: the curve needs both
// end points.
std::vector<double> karrasSigmas(std::int64_t numSteps, double sigmaMin, double sigmaMax, double rho);
}  // namespace StyleTTS2DiffusionSchedule

}  // namespace coravox
