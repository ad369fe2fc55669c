#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "engine/asr-extra/cohere/cohere_real_fft.h"

namespace coravox {

// The Cohere front end: per-band normalised log-mel frames of 16 kHz samples, and their fit to
// the encoder's fixed frame count. Immutable once made; compute() brings its own buffers.
class CohereMelSpectrogram {
public:
    struct Config {
        Config(std::int64_t sampleRate, std::int64_t winLength, std::int64_t hopLength, std::int64_t nMels,
               float fMin, float fMax, float preemph, float magPower, float logZeroGuard, float cmvnEpsilon)
            : sampleRate(sampleRate), winLength(winLength), hopLength(hopLength), nMels(nMels), fMin(fMin),
              fMax(fMax), preemph(preemph), magPower(magPower), logZeroGuard(logZeroGuard),
              cmvnEpsilon(cmvnEpsilon) {}

        std::int64_t sampleRate;
        std::int64_t winLength;
        std::int64_t hopLength;  // at least 1
        std::int64_t nMels;
        float fMin;
        float fMax;
        float preemph;  // 0 switches pre-emphasis off
        float magPower;
        float logZeroGuard;
        float cmvnEpsilon;
    };

    using Mel = std::vector<std::vector<float>>;  // one row per band, one value per frame

    struct Output {
        Mel mel;
        std::int64_t validFrames = 0;
    };

    // Throws CohereAsrError(invalidInput) when no transform exists for the FFT size (a
    // winLength below 2 gives size 1).
    explicit CohereMelSpectrogram(Config config);
    virtual ~CohereMelSpectrogram() = default;

    const Config& config() const { return config_; }
    std::int64_t nFFT() const { return nFFT_; }
    const std::vector<float>& paddedWindow() const { return paddedWindow_; }
    const std::vector<std::vector<float>>& melFilter() const { return melFilter_; }

    Output compute(std::span<const float> audio) const;
    std::int64_t validFrameCount(std::int64_t samples) const;

    // The bands cut or zero-extended to `fixedFrames`, and min(fixedFrames, validFrames); no
    // bands give featureLength 0.
    static std::pair<Mel, std::int64_t> padOrTruncate(Mel mel, std::int64_t validFrames, std::int64_t fixedFrames);

private:
    // The non-zero stretch of one band's weights.
    struct BandSpan {
        std::size_t first = 0;
        std::size_t end = 0;
    };

    Config config_;
    std::int64_t nFFT_;
    std::vector<float> paddedWindow_;
    std::vector<std::vector<float>> melFilter_;
    std::vector<BandSpan> bandSpans_;
    std::unique_ptr<CohereRealFft> fft_;
};

}  // namespace coravox
