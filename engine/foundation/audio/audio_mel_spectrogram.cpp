/*
 * Turns mono samples into log-mel spectrograms. The constructor prepares the window, the mel
 * filters and the transform; after that each frame is windowed, transformed to a power spectrum,
 * summed into mel bands and put through a floored logarithm. The flat variants share
 * computePadded, which adds padding and pre-emphasis, while compute works on the bare signal and
 * returns nested vectors. All of them write to scratch buffers held in the object, so one instance
 * must not serve two calls at the same time.
 */
#include "engine/foundation/audio/audio_mel_spectrogram.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/dsp/vector_math.h"

namespace coravox {

namespace {

// Single-precision constants of the window and of Slaney's mel scale.
constexpr float twoPi = 6.283185f;
constexpr float hzPerMel = 66.666664f;       // 200 / 3
constexpr float melAt1000Hz = 15.000001f;    // 1000 / (200 / 3)
constexpr float logStep = 0.068751775f;      // ln(6.4) / 27

}  // namespace

// Linear below 1000 Hz and logarithmic from there on, the two parts meeting at about 15 mels: 500
// Hz is 7.5 mels, 6400 Hz is 15 + 27 = 42.
float AudioMelSpectrogram::hzToMel(float hz) {
    if (hz < 1000.0f) return hz / hzPerMel;
    return melAt1000Hz + std::log(hz / 1000.0f) / logStep;
}

// The inverse of hzToMel, switching at the same point: 42 mels give 6400 Hz again.
float AudioMelSpectrogram::melToHz(float mel) {
    if (mel < melAt1000Hz) return mel * hzPerMel;
    return 1000.0f * std::exp((mel - melAt1000Hz) * logStep);
}

AudioMelSpectrogram::AudioMelSpectrogram(std::int64_t sampleRate, std::int64_t nMels, std::int64_t nFFT,
                                         std::int64_t hopLength, std::int64_t winLength, float preemph,
                                         std::int64_t padTo, float logFloor, LogFloorMode logFloorMode,
                                         bool windowPeriodic)
    : sampleRate_(sampleRate), nFFT_(nFFT), hopLength_(hopLength), winLength_(winLength), fMin_(0.0f),
      fMax_(static_cast<float>(sampleRate) * 0.5f), preemph_(preemph), logFloor_(logFloor),
      logFloorMode_(logFloorMode), nMels_(nMels), padTo_(padTo < 2 ? 1 : padTo), windowPeriodic_(windowPeriodic) {
    // The later code relies on these limits: a window no longer than the transform fits into
    // frame_ with an offset that is not negative, and the hop is a divisor.
    if (sampleRate <= 0 || nMels < 0 || nFFT < 0 || winLength < 0 || winLength > nFFT || hopLength <= 0) {
        throw std::invalid_argument("AudioMelSpectrogram: invalid configuration");
    }

    hannWindow_.resize(static_cast<std::size_t>(winLength));
    // A periodic window leaves out the closing zero. With four samples it is 0, 0.5, 1, 0.5, and
    // the symmetric one is 0, 0.75, 0.75, 0.
    const std::int64_t denominator = windowPeriodic ? winLength : winLength - 1;
    for (std::int64_t n = 0; n < winLength; ++n) {
        // A one-sample symmetric window has no span to taper over.
        hannWindow_[n] = denominator == 0 ? 1.0f
                                          : (1.0f - std::cos(static_cast<float>(n) * twoPi /
                                                             static_cast<float>(denominator))) *
                                                0.5f;
    }

    const std::size_t bins = binCount();
    const float melMin = hzToMel(fMin_);
    const float melMax = hzToMel(fMax_);
    // Band m uses the three edges m, m + 1 and m + 2, so nMels bands need two extra edges, and
    // neighbouring triangles overlap.
    std::vector<float> hz(static_cast<std::size_t>(nMels + 2));
    for (std::size_t i = 0; i < hz.size(); ++i) {
        // The edges are evenly spaced in mels, not in hertz, which makes the bands wider towards
        // high frequencies.
        hz[i] = melToHz(static_cast<float>(i) * (melMax - melMin) / static_cast<float>(nMels + 1) + melMin);
    }
    std::vector<float> binHz(bins);
    for (std::size_t k = 0; k < bins; ++k) {
        // The centre frequency of bin k: at 16000 Hz and a transform of 512 the bins lie 31.25 Hz
        // apart.
        binHz[k] = static_cast<float>(k) * static_cast<float>(sampleRate) / static_cast<float>(nFFT);
    }
    melFilterbank_.assign(static_cast<std::size_t>(nMels), std::vector<float>(bins, 0.0f));
    bandRanges_.assign(static_cast<std::size_t>(nMels), {0, 0});
    for (std::size_t m = 0; m < static_cast<std::size_t>(nMels); ++m) {
        const float left = hz[m];
        const float centre = hz[m + 1];
        const float right = hz[m + 2];
        // The height that gives the triangle an area of 1, so a wide band does not come out louder
        // merely for its width.
        const float enorm = 2.0f / (right - left);
        auto& row = melFilterbank_[m];
        // These start values are crossed on purpose: a band too narrow to hit a bin keeps first ≥
        // last and gets the empty range {0, 0} below.
        std::size_t first = bins;
        std::size_t last = 0;
        for (std::size_t k = 0; k < bins; ++k) {
            const float f = binHz[k];
            float weight = 0.0f;
            // The centre belongs to the falling side, where the weight is exactly enorm. A bin is
            // thus counted by one side, not both.
            if (left <= f && f < centre) {
                weight = (f - left) * enorm / (centre - left);
            } else if (centre <= f && f <= right) {
                weight = (right - f) * enorm / (right - centre);
            }
            row[k] = weight;
            if (weight != 0.0f) {
                first = std::min(first, k);
                last = k + 1;
            }
        }
        bandRanges_[m] = first < last ? std::pair{first, last} : std::pair<std::size_t, std::size_t>{0, 0};
    }
    bandWeightStart_.resize(static_cast<std::size_t>(nMels));
    for (std::size_t m = 0; m < static_cast<std::size_t>(nMels); ++m) {
        // The start is noted before the band's weights are appended. If two bands cover bins 1 to
        // 2 and 2 to 4, their weights start at 0 and 2 in the packed array.
        bandWeightStart_[m] = bandWeights_.size();
        const auto [first, last] = bandRanges_[m];
        bandWeights_.insert(bandWeights_.end(), melFilterbank_[m].begin() + static_cast<std::ptrdiff_t>(first),
                            melFilterbank_[m].begin() + static_cast<std::ptrdiff_t>(last));
    }
    bandValues_.assign(static_cast<std::size_t>(nMels), 0.0f);

    fftSetup_ = platform::RealFft::make(static_cast<std::size_t>(nFFT));
    frame_.assign(static_cast<std::size_t>(nFFT), 0.0f);
    powerSpec_.assign(bins, 0.0f);
}

AudioMelSpectrogram::AudioMelSpectrogram(AudioMelSpectrogram&&) noexcept = default;
AudioMelSpectrogram& AudioMelSpectrogram::operator=(AudioMelSpectrogram&&) noexcept = default;
AudioMelSpectrogram::~AudioMelSpectrogram() = default;

// The centred count includes the padding of half a transform at both ends. With 16000 samples,
// transform 512, window 400 and hop 160 it is 16112 ÷ 160 + 1 = 101 frames; without padding it is
// 15488 ÷ 160 + 1 = 97.
std::int64_t AudioMelSpectrogram::frameCount(std::int64_t count, PaddingMode paddingMode) const {
    if (paddingMode == PaddingMode::center) return (count + 2 * (nFFT_ / 2) - winLength_) / hopLength_ + 1;
    return std::max<std::int64_t>(0, (count - nFFT_) / hopLength_ + 1);
}

float AudioMelSpectrogram::withFloor(float x) const {
    // Clamping leaves values above the floor untouched, while adding shifts every value. With a
    // positive floor, both keep the logarithm of a silent band finite.
    if (logFloorMode_ == LogFloorMode::clamped) return x <= logFloor_ ? logFloor_ : x;
    return x + logFloor_;
}

// `power` must hold binCount() values and `out` room for nMels_. The sums visit just the bins of a
// band's range, as the weights outside it are zero.
void AudioMelSpectrogram::logBandEnergies(const float* power, float* out) {
    const std::size_t mels = static_cast<std::size_t>(nMels_);
    for (std::size_t m = 0; m < mels; ++m) {
        const auto [first, last] = bandRanges_[m];
        const float* weights = bandWeights_.data() + bandWeightStart_[m];
        float sum = 0.0f;
        for (std::size_t k = first; k < last; ++k) sum += weights[k - first] * power[k];
        out[m] = withFloor(sum);
    }
    // The logarithms of a whole frame at once, which runs them side by side.
    platform::vec::naturalLog(out, out, mels);
}

void AudioMelSpectrogram::computePowerSpectrum() {
    // Without a transform powerSpec_ keeps the zeros from the constructor, and every band comes
    // out as the logarithm of the floor.
    if (fftSetup_) fftSetup_->powerSpectrum(frame_.data(), powerSpec_.data());
}

AudioMelSpectrogram::FlatResult AudioMelSpectrogram::computeFlat(std::span<const float> audio, float lastAudioSample) {
    // The pre-emphasis step runs here even at a coefficient of 0, where it leaves finite samples
    // as they are.
    return computePadded(audio, lastAudioSample, PaddingMode::center, std::nullopt, true, true);
}

AudioMelSpectrogram::FlatResult AudioMelSpectrogram::computeFlatTransposed(std::span<const float> audio,
                                                                           float lastAudioSample) {
    return computeFlatTransposed(audio, lastAudioSample, PaddingMode::center, std::nullopt);
}

AudioMelSpectrogram::FlatResult AudioMelSpectrogram::computeFlatTransposed(
    std::span<const float> audio, float lastAudioSample, PaddingMode paddingMode,
    std::optional<std::int64_t> expectedFrameCount) {
    // Gives the values of one frame side by side: band m of frame t is at t × nMels_ + m.
    return computePadded(audio, lastAudioSample, paddingMode, expectedFrameCount, false, false);
}

AudioMelSpectrogram::FlatResult AudioMelSpectrogram::computePadded(std::span<const float> audio,
                                                                   float lastAudioSample, PaddingMode paddingMode,
                                                                   std::optional<std::int64_t> expectedFrameCount,
                                                                   bool melMajor, bool alwaysPreemphasise) {
    const auto count = static_cast<std::int64_t>(audio.size());
    // An expected count replaces the computed one unchecked. Frames beyond the signal are then
    // transformed from zeros and hold the floor's logarithm.
    const std::int64_t frames = expectedFrameCount ? *expectedFrameCount : frameCount(count, paddingMode);
    const auto mels = static_cast<std::size_t>(nMels_);
    // Nothing to analyse still gives one column of zeros, marked as 0 valid frames out of 1. The
    // return also protects the access to audio[0] below.
    if (frames <= 0 || audio.empty()) return FlatResult{std::vector<float>(mels, 0.0f), 0, 1};

    // Rounds up to a multiple of padTo_, which is at least 1: 101 frames with padTo_ 16 become
    // 112. The 11 extra frames keep the 0.0 of the allocation and not the floor's logarithm.
    const std::int64_t numFrames = (frames + padTo_ - 1) / padTo_ * padTo_;
    const std::size_t leftPad = paddingMode == PaddingMode::center ? static_cast<std::size_t>(nFFT_ / 2) : 0;
    // Only the pads need their value: the samples between them are all written below.
    std::vector<float>& signal = signal_;
    signal.resize(audio.size() + 2 * leftPad);
    std::fill(signal.begin(), signal.begin() + static_cast<std::ptrdiff_t>(leftPad), padValue_);
    std::fill(signal.end() - static_cast<std::ptrdiff_t>(leftPad), signal.end(), padValue_);
    float* start = signal.data() + leftPad;
    if (preemph_ != 0.0f || alwaysPreemphasise) {
        // The first sample has no predecessor in `audio`, so the caller passes the last one of the
        // preceding audio and a stream cut into pieces stays continuous. With 0.97, a sample of
        // 0.5 after 0.4 becomes 0.112.
        start[0] = audio[0] - lastAudioSample * preemph_;
        platform::vec::subtractScaled(audio.data() + 1, audio.data(), preemph_, start + 1, audio.size() - 1);
    } else {
        std::copy(audio.begin(), audio.end(), start);
    }

    FlatResult result{std::vector<float>(mels * static_cast<std::size_t>(numFrames), 0.0f), frames, numFrames};
    const auto signalLength = static_cast<std::int64_t>(signal.size());
    // Centres the window in the transform frame: 512 and 400 give 56 zeros on either side.
    const std::int64_t offset = (nFFT_ - winLength_) / 2;
    // The DFT frame outside the window stays 0; only a window cut short by the signal's end
    // leaves other samples to clear.
    std::fill(frame_.begin(), frame_.end(), 0.0f);
    for (std::int64_t t = 0; t < frames; ++t) {
        const std::int64_t s = t * hopLength_ + offset;
        // Falls below winLength_ near the end of the signal and to zero or less once the frame
        // starts beyond it, hence the checks before multiplying and clearing.
        const std::int64_t n = std::min(winLength_, signalLength - s);
        if (n > 0) {
            platform::vec::multiply(signal.data() + s, hannWindow_.data(), frame_.data() + offset,
                                    static_cast<std::size_t>(n));
        }
        if (n < winLength_) {
            // Removes what the previous frame left behind the shortened window; max() makes a
            // negative n clear the whole window.
            std::fill(frame_.begin() + offset + std::max<std::int64_t>(n, 0), frame_.begin() + offset + winLength_, 0.0f);
        }
        computePowerSpectrum();
        if (melMajor) {
            logBandEnergies(powerSpec_.data(), bandValues_.data());
            for (std::size_t m = 0; m < mels; ++m) {
                // Here a band's values over time are contiguous, so one frame is spread over the
                // result in steps of numFrames, the padded count. In the other layout the frame is
                // contiguous and is written in place.
                result.mel[m * static_cast<std::size_t>(numFrames) + static_cast<std::size_t>(t)] = bandValues_[m];
            }
        } else {
            logBandEnergies(powerSpec_.data(), result.mel.data() + static_cast<std::size_t>(t) * mels);
        }
    }
    return result;
}

AudioMelSpectrogram::Result AudioMelSpectrogram::compute(std::span<const float> audio) {
    const auto count = static_cast<std::int64_t>(audio.size());
    // The division truncates towards zero, so an input less than one hop shorter than the window
    // still gives a frame: 300 samples, window 400 and hop 160 give 0 + 1.
    const std::int64_t frames = (count - winLength_) / hopLength_ + 1;
    if (frames < 1) return Result{};

    const auto mels = static_cast<std::size_t>(nMels_);
    Result result{{std::vector<std::vector<float>>(mels, std::vector<float>(static_cast<std::size_t>(frames)))},
                  frames};
    std::vector<float> power(binCount(), 0.0f);
    for (std::int64_t t = 0; t < frames; ++t) {
        // The window sits at the start of the frame here, not in its middle. Clearing the frame
        // each time supplies the zeros behind it.
        std::fill(frame_.begin(), frame_.end(), 0.0f);
        // Samples past the end of a short input count as silence.
        const std::int64_t available = std::min(winLength_, count - t * hopLength_);
        if (available > 0) {
            platform::vec::multiply(audio.data() + t * hopLength_, hannWindow_.data(), frame_.data(),
                                    static_cast<std::size_t>(available));
        }
        if (fftSetup_) fftSetup_->powerSpectrum(frame_.data(), power.data());
        logBandEnergies(power.data(), bandValues_.data());
        // The outermost dimension has a single entry, so the order is entry, band, frame.
        for (std::size_t m = 0; m < mels; ++m) result.mel[0][m][static_cast<std::size_t>(t)] = bandValues_[m];
    }
    return result;
}

}  // namespace coravox
