#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/dsp/real_fft.h"

namespace coravox {

// Log-mel features as the engine's streaming recognisers and diarizers were
// trained with: pre-emphasis, a Hann window centred in the DFT frame, the
// power spectrum, a Slaney mel filter bank with Slaney area normalisation and
// a natural logarithm with a small floor. All arithmetic in single precision.
// Not safe for use by two threads at once: every computation writes the
// object's scratch arrays.
class AudioMelSpectrogram {
public:
    enum class PaddingMode { center = 0, prePadded = 1 };
    enum class LogFloorMode { additive = 0, clamped = 1 };

    static constexpr float defaultPreemph = 0.97f;

    // Frames in `mel`: `melLength` computed, `numFrames` after padding to a
    // multiple of padTo (the padded frames are 0).
    struct FlatResult {
        std::vector<float> mel;
        std::int64_t melLength = 0;
        std::int64_t numFrames = 0;
    };

    // `mel` is a batch of one matrix: nMels rows of melLength values.
    struct Result {
        std::vector<std::vector<std::vector<float>>> mel;
        std::int64_t melLength = 0;
    };

    // Requires sampleRate > 0, nMels ≥ 0, 0 ≤ winLength ≤ nFFT and
    // hopLength > 0 (std::invalid_argument otherwise). A padTo below 2 is
    // stored as 1.
    AudioMelSpectrogram(std::int64_t sampleRate, std::int64_t nMels, std::int64_t nFFT, std::int64_t hopLength,
                        std::int64_t winLength, float preemph, std::int64_t padTo, float logFloor,
                        LogFloorMode logFloorMode, bool windowPeriodic);
    AudioMelSpectrogram(AudioMelSpectrogram&&) noexcept;
    AudioMelSpectrogram& operator=(AudioMelSpectrogram&&) noexcept;
    ~AudioMelSpectrogram();

    // Mel-major (band m of frame t at m × numFrames + t), always centre-padded.
    FlatResult computeFlat(std::span<const float> audio, float lastAudioSample);
    // Frame-major (band m of frame t at t × nMels + m). `lastAudioSample` is
    // the raw sample before `audio`, so that pre-emphasis runs on across the
    // chunks of a stream; `expectedFrameCount` replaces the counted frames.
    FlatResult computeFlatTransposed(std::span<const float> audio, float lastAudioSample, PaddingMode paddingMode,
                                     std::optional<std::int64_t> expectedFrameCount);
    FlatResult computeFlatTransposed(std::span<const float> audio, float lastAudioSample);
    // Whole utterances: no padding, no pre-emphasis, the window at the start
    // of each DFT frame.
    Result compute(std::span<const float> audio);

    const std::vector<float>& getHannWindow() const { return hannWindow_; }
    const std::vector<std::vector<float>>& getFilterbank() const { return melFilterbank_; }

    std::int64_t sampleRate() const { return sampleRate_; }
    std::int64_t nFFT() const { return nFFT_; }
    std::int64_t hopLength() const { return hopLength_; }
    std::int64_t winLength() const { return winLength_; }
    std::int64_t nMels() const { return nMels_; }
    std::int64_t padTo() const { return padTo_; }
    float fMin() const { return fMin_; }
    float fMax() const { return fMax_; }
    float preemph() const { return preemph_; }
    float logFloor() const { return logFloor_; }
    LogFloorMode logFloorMode() const { return logFloorMode_; }
    float padValue() const { return padValue_; }
    bool windowPeriodic() const { return windowPeriodic_; }

    // Frames of `count` samples in a padding mode.
    std::int64_t frameCount(std::int64_t count, PaddingMode paddingMode) const;

    // Slaney's mel scale, in single precision.
    static float hzToMel(float hz);
    static float melToHz(float mel);

private:
    std::size_t binCount() const { return static_cast<std::size_t>(nFFT_ / 2 + 1); }
    FlatResult computePadded(std::span<const float> audio, float lastAudioSample, PaddingMode paddingMode,
                             std::optional<std::int64_t> expectedFrameCount, bool melMajor, bool alwaysPreemphasise);
    // Power spectrum of frame_ into powerSpec_; unchanged without a DFT plan.
    void computePowerSpectrum();
    float withFloor(float x) const;
    // ln(energy with the floor) of every band of the power spectrum into `out` (nMels values):
    // Σ weight × power over each band's non-zero weights, in bin order.
    void logBandEnergies(const float* power, float* out);

    std::int64_t sampleRate_;
    std::int64_t nFFT_;
    std::int64_t hopLength_;
    std::int64_t winLength_;
    float fMin_;
    float fMax_;
    float preemph_;
    float logFloor_;
    LogFloorMode logFloorMode_;
    float padValue_ = 0.0f;
    std::int64_t nMels_;
    std::int64_t padTo_;
    bool windowPeriodic_;
    std::vector<float> hannWindow_;
    std::vector<std::vector<float>> melFilterbank_;
    // Bins [first, last) of each band's non-zero weights: the bank is banded,
    // so the product skips the zeros (adding them would not change the sums).
    std::vector<std::pair<std::size_t, std::size_t>> bandRanges_;
    // Each band's non-zero run of weights, one band after the other: band m's starts at
    // bandWeightStart_[m].
    std::vector<float> bandWeights_;
    std::vector<std::size_t> bandWeightStart_;
    // Scratch of one computation: the padded signal and one frame's band values.
    std::vector<float> signal_;
    std::vector<float> bandValues_;
    std::unique_ptr<platform::RealFft> fftSetup_;
    std::vector<float> frame_;
    std::vector<float> powerSpec_;
};

}  // namespace coravox
