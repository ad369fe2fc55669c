/*
 * Turns samples into log-mel rows that are normalised per band. The constructor prepares whatever
 * depends on the configuration alone: the window, the filter bank with its non-zero spans, and the
 * transform. compute() only reads these while it pads, windows, transforms, sums into bands, takes
 * logs and normalises. Its validFrames then goes with the mel into padOrTruncate(), which fits
 * both to a fixed frame count.
 */
#include "engine/asr-extra/cohere/cohere_mel_spectrogram.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/asr-extra/cohere/cohere_asr_error.h"

namespace coravox {

namespace cohere_mel_local {

// Linear below 1000 Hz and logarithmic from there. Both branches give 15 mel at 1000 Hz (1000 /
// 66.666664), so the curve has no jump.
float cohereHzToMel(float hz) {
    if (hz >= 1000.0f) return 15.0f + std::log(hz / 1000.0f) / 0.068751775f;
    return hz / 66.666664f;
}

// The inverse of cohereHzToMel; its constants and its switch at 15 mel must change together with
// that function.
float cohereMelToHz(float mel) {
    if (mel >= 15.0f) return 1000.0f * std::exp((mel - 15.0f) * 0.068751775f);
    return 66.666664f * mel;
}

std::vector<std::vector<float>> cohereFilterBank(std::int64_t sampleRate, std::int64_t nFFT, std::int64_t nMels,
                                                 float fMin, float fMax) {
    const std::size_t bins = static_cast<std::size_t>(nFFT / 2 + 1);
    std::vector<float> binHz(bins);
    for (std::size_t k = 0; k < bins; ++k) {
        binHz[k] = static_cast<float>(k) * static_cast<float>(sampleRate) / static_cast<float>(nFFT);
    }
    const float melLow = cohereHzToMel(fMin);
    const float melHigh = cohereHzToMel(fMax);
    // Each triangle needs three edges and shares two with its neighbour, so nMels bands take nMels
    // + 2 points, evenly spaced in mel.
    const std::size_t points = static_cast<std::size_t>(std::max<std::int64_t>(nMels, 0)) + 2;
    std::vector<float> edges(points);
    for (std::size_t i = 0; i < points; ++i) {
        const float mel = melLow + static_cast<float>(i) * (melHigh - melLow) / static_cast<float>(nMels + 1);
        edges[i] = cohereMelToHz(mel);
    }
    std::vector<std::vector<float>> filter(static_cast<std::size_t>(std::max<std::int64_t>(nMels, 0)),
                                           std::vector<float>(bins, 0.0f));
    for (std::size_t m = 0; m < filter.size(); ++m) {
        const float lower = edges[m];
        const float centre = edges[m + 1];
        const float upper = edges[m + 2];
        const float width = upper - lower;
        // Scaling by 2 / width gives each triangle an area of one, so wide high bands don't
        // outweigh narrow low ones. The limit avoids a division by zero.
        const float scale = width <= 1e-10f ? 2e10f : 2.0f / width;
        for (std::size_t k = 0; k < bins; ++k) {
            const float f = binHz[k];
            if (f < lower || f > upper) continue;
            const float weight = f <= centre ? (f - lower) / std::max(centre - lower, 1e-10f)
                                             : (upper - f) / std::max(upper - centre, 1e-10f);
            filter[m][k] = weight * scale;
        }
    }
    return filter;
}

}  // namespace cohere_mel_local

using namespace cohere_mel_local;

// The FFT size is the smallest power of two that holds the window: 400 samples give 512.
CohereMelSpectrogram::CohereMelSpectrogram(Config config) : config_(config), nFFT_(1) {
    while (nFFT_ < config_.winLength) nFFT_ *= 2;

    const std::int64_t winLength = std::max<std::int64_t>(config_.winLength, 0);
    std::vector<float> window(static_cast<std::size_t>(winLength), 0.0f);
    // Shorter windows stay zero, since winLength - 1 would make the divisor zero for a length of
    // 1.
    if (winLength >= 2) {
        for (std::int64_t i = 0; i < winLength; ++i) {
            window[static_cast<std::size_t>(i)] =
                0.5f * (1.0f - std::cos(6.283185f * static_cast<float>(i) / static_cast<float>(winLength - 1)));
        }
    }
    if (winLength < nFFT_) {
        paddedWindow_.assign(static_cast<std::size_t>(nFFT_), 0.0f);
        // Centres the window in the frame: 400 in 512 leaves 56 zeros on either side.
        std::copy(window.begin(), window.end(), paddedWindow_.begin() + (nFFT_ - winLength) / 2);
    } else {
        paddedWindow_ = std::move(window);
    }

    melFilter_ = cohereFilterBank(config_.sampleRate, nFFT_, config_.nMels, config_.fMin, config_.fMax);
    for (const auto& band : melFilter_) {
        BandSpan span;
        const auto first = std::find_if(band.begin(), band.end(), [](float w) { return w != 0.0f; });
        // A band without weights keeps the span 0 to 0, so its energy sum is zero.
        if (first != band.end()) {
            const auto last = std::find_if(band.rbegin(), band.rend(), [](float w) { return w != 0.0f; });
            span.first = static_cast<std::size_t>(first - band.begin());
            // Distance from the reverse end gives the index one past the last non-zero weight.
            span.end = static_cast<std::size_t>(band.rend() - last);
        }
        bandSpans_.push_back(span);
    }

    fft_ = CohereRealFft::make(static_cast<std::size_t>(nFFT_));
    if (!fft_) throw CohereAsrError::invalidInput("FFT setup failed for n=" + std::to_string(nFFT_));
}

std::int64_t CohereMelSpectrogram::validFrameCount(std::int64_t samples) const {
    return std::max<std::int64_t>(samples, 0) / config_.hopLength;
}

CohereMelSpectrogram::Output CohereMelSpectrogram::compute(std::span<const float> audio) const {
    const std::int64_t n = static_cast<std::int64_t>(audio.size());
    const std::int64_t hop = config_.hopLength;
    const std::size_t fftSize = static_cast<std::size_t>(nFFT_);
    const std::size_t bins = fft_->binCount();
    // Half a frame of zeros on both sides centres frame t on sample t * hop.
    const std::size_t pad = fftSize / 2;

    Output output;
    output.validFrames = n / hop;

    // Pre-emphasised samples go straight into the centre of the padded signal.
    std::vector<float> padded(audio.size() + 2 * pad, 0.0f);
    float* signal = padded.data() + pad;
    if (config_.preemph != 0.0f && n >= 2) {
        signal[0] = audio[0];
        // Reads the previous sample from the input, not from the signal being written, which
        // already holds filtered values.
        for (std::size_t i = 1; i < audio.size(); ++i) signal[i] = audio[i] - config_.preemph * audio[i - 1];
    } else {
        std::copy(audio.begin(), audio.end(), signal);
    }

    const std::int64_t paddedLength = static_cast<std::int64_t>(padded.size());
    // For an even FFT size this is n / hop + 1, one more than validFrames: 16000 samples at hop
    // 160 give 101 frames, 100 of them valid.
    const std::int64_t numFrames = (paddedLength - nFFT_) / hop + 1;
    const std::size_t frames = static_cast<std::size_t>(numFrames);
    const std::size_t bands = melFilter_.size();
    output.mel.assign(bands, std::vector<float>(frames, 0.0f));

    std::vector<float> frame(fftSize), re(bins), im(bins), spectrum(bins), scratch(fft_->scratchSize());
    const float power = config_.magPower;
    for (std::size_t t = 0; t < frames; ++t) {
        const float* source = padded.data() + t * static_cast<std::size_t>(hop);
        for (std::size_t j = 0; j < fftSize; ++j) frame[j] = source[j] * paddedWindow_[j];
        fft_->forward(frame.data(), re.data(), im.data(), scratch.data());
        // Powers 2 and 1 avoid the costly pow, and 2 avoids the square root too.
        if (power == 2.0f) {
            for (std::size_t k = 0; k < bins; ++k) spectrum[k] = re[k] * re[k] + im[k] * im[k];
        } else if (power == 1.0f) {
            for (std::size_t k = 0; k < bins; ++k) spectrum[k] = std::sqrt(re[k] * re[k] + im[k] * im[k]);
        } else {
            for (std::size_t k = 0; k < bins; ++k) {
                spectrum[k] = std::pow(std::sqrt(re[k] * re[k] + im[k] * im[k]), power);
            }
        }
        // Weights outside a band's span are zero, so the sum skips them.
        for (std::size_t m = 0; m < bands; ++m) {
            const float* weights = melFilter_[m].data();
            float energy = 0.0f;
            for (std::size_t k = bandSpans_[m].first; k < bandSpans_[m].end; ++k) energy += weights[k] * spectrum[k];
            output.mel[m][t] = energy;
        }
    }

    const std::size_t valid = static_cast<std::size_t>(std::min<std::int64_t>(output.validFrames, numFrames));
    for (auto& row : output.mel) {
        // The guard is added before the log, since a silent band's zero energy would otherwise
        // become minus infinity.
        for (float& value : row) value = std::log(value + config_.logZeroGuard);
        // The deviation divides by valid - 1, so it needs two frames; a single valid frame keeps
        // its plain log value.
        if (output.validFrames >= 2) {
            float sum = 0.0f;
            for (std::size_t t = 0; t < valid; ++t) sum += row[t];
            const float mean = sum / static_cast<float>(valid);
            float squares = 0.0f;
            for (std::size_t t = 0; t < valid; ++t) squares += (row[t] - mean) * (row[t] - mean);
            float deviation = std::sqrt(squares / static_cast<float>(valid - 1));
            if (!std::isfinite(deviation)) deviation = 0.0f;
            // The epsilon keeps the divisor above zero for a constant band. Logs 1, 2, 3 have mean
            // 2 and deviation 1, and become about -1, 0, 1.
            const float divisor = deviation + config_.cmvnEpsilon;
            for (std::size_t t = 0; t < valid; ++t) row[t] = (row[t] - mean) / divisor;
        }
        // Frames past the valid count took no part in the mean and are cleared, including the
        // extra last one.
        std::fill(row.begin() + static_cast<std::ptrdiff_t>(valid), row.end(), 0.0f);
    }
    return output;
}

std::pair<CohereMelSpectrogram::Mel, std::int64_t> CohereMelSpectrogram::padOrTruncate(Mel mel,
                                                                                       std::int64_t validFrames,
                                                                                       std::int64_t fixedFrames) {
    if (mel.empty()) return {std::move(mel), 0};
    const std::int64_t featureLength = std::min(fixedFrames, validFrames);
    // Cuts or extends as needed; the zero fill matches what compute() leaves in frames past the
    // valid ones. With 3500 valid frames, a fixed count of 3501 returns length 3500, and 3000
    // returns 3000.
    for (auto& band : mel) band.resize(static_cast<std::size_t>(std::max<std::int64_t>(fixedFrames, 0)), 0.0f);
    return {std::move(mel), featureLength};
}

}  // namespace coravox
