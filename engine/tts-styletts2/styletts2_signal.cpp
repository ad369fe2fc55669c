/*
 * Turns audio into a normalised log-mel spectrogram, and supplies seeded Gaussian noise and a
 * schedule of falling noise levels. The extractor's constructor builds the window, the filter bank
 * and the transform once, and regroups the filters by four. compute() pads the audio, windows and
 * transforms up to four frames, sums four bands by four frames in one pass, then takes logs. The
 * tables are only read after construction, but the transform is shared, so compute() holds a lock
 * while using it. The noise source and the schedule do not depend on the extractor.
 */
#include "engine/tts-styletts2/styletts2_signal.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "engine/foundation/core/box_muller_noise.h"
#include "platform/dsp/real_fft.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace coravox {

namespace {

// The band sums below are written for four bands by four frames.
constexpr std::int64_t styleTts2BandGroup = 4;
// Fixed together with the band sums: the sixteen energies, the four power rows and the literal 4s
// there all assume this value.
constexpr std::int64_t styleTts2FrameBatch = 4;

// 0 Hz maps to 0 mel and 700 Hz to 2595 * log10(2), about 781. styleTts2MelToHz is its inverse,
// and the filter edges rely on the pair matching.
float styleTts2HzToMel(float hz) {
    return 2595.0f * std::log10(1.0f + hz / 700.0f);
}

float styleTts2MelToHz(float mel) {
    return 700.0f * (std::pow(10.0f, mel / 2595.0f) - 1.0f);
}

// Handles the half-open range begin ... end; the three buffers must not overlap. With SSE2 and a
// range of 0 ... 10, two vector steps cover 0 to 7 and the scalar loop finishes 8 and 9.
void styleTts2WindowProduct(const float* __restrict source, const float* __restrict window, float* __restrict product,
                            std::int64_t begin, std::int64_t end) {
    std::int64_t j = begin;
#if defined(__SSE2__)
    for (; j + 4 <= end; j += 4) {
        _mm_storeu_ps(product + j, _mm_mul_ps(_mm_loadu_ps(source + j), _mm_loadu_ps(window + j)));
    }
#endif
    for (; j < end; ++j) {
        product[j] = source[j] * window[j];
    }
}

// Four bands by four frames per pass: each (band, frame) keeps its own ascending sum over the
// bins, so the result is the full dot product's bit for bit (the zero weights of the shared
// range add +0 to a non-negative sum), while the sixteen independent sums overlap.
void styleTts2BandSums(const float* weights, std::int64_t begin, std::int64_t stop, const float* const* powers,
                       float* energies) {
#if defined(__SSE2__)
    // One accumulator per frame, one lane per band. Stored in order, they put band b of frame f at
    // energies[4 * f + b], the layout compute() reads.
    __m128 e0 = _mm_setzero_ps();
    __m128 e1 = _mm_setzero_ps();
    __m128 e2 = _mm_setzero_ps();
    __m128 e3 = _mm_setzero_ps();
    for (std::int64_t k = begin; k < stop; ++k) {
        // Weights count from the group's first bin, while powers are indexed by the absolute bin
        // k.
        const __m128 w = _mm_loadu_ps(weights + 4 * (k - begin));
        e0 = _mm_add_ps(e0, _mm_mul_ps(w, _mm_set1_ps(powers[0][k])));
        e1 = _mm_add_ps(e1, _mm_mul_ps(w, _mm_set1_ps(powers[1][k])));
        e2 = _mm_add_ps(e2, _mm_mul_ps(w, _mm_set1_ps(powers[2][k])));
        e3 = _mm_add_ps(e3, _mm_mul_ps(w, _mm_set1_ps(powers[3][k])));
    }
    _mm_storeu_ps(energies, e0);
    _mm_storeu_ps(energies + 4, e1);
    _mm_storeu_ps(energies + 8, e2);
    _mm_storeu_ps(energies + 12, e3);
#else
    // The sums below add in place, so the caller's buffer, which is reused from group to group,
    // has to start at 0.
    for (std::int64_t i = 0; i < 16; ++i) {
        energies[i] = 0.0f;
    }
    for (std::int64_t k = begin; k < stop; ++k) {
        const float* w = weights + 4 * (k - begin);
        for (std::int64_t f = 0; f < 4; ++f) {
            for (std::int64_t b = 0; b < 4; ++b) {
                energies[4 * f + b] += w[b] * powers[f][k];
            }
        }
    }
#endif
}

}  // namespace

StyleTTS2MelExtractor::StyleTTS2MelExtractor(std::int64_t nFFT, std::int64_t winLength, std::int64_t hopLength,
                                             std::int64_t nMels, std::int64_t filterSampleRate, float mean,
                                             float stdDeviation, float logEpsilon)
    : nFFT_(nFFT),
      winLength_(winLength),
      hopLength_(hopLength),
      nMels_(nMels),
      mean_(mean),
      std_(stdDeviation),
      logEps_(logEpsilon),
      nFreqBins_(0),
      log2N_(0) {
    // Keeps the window's offset from going negative. It also rules out a negative nFFT, since no
    // winLength from 0 up could then fit.
    if (winLength < 0 || winLength > nFFT) {
        throw std::invalid_argument("StyleTTS2MelExtractor: winLength must lie in 0 ... nFFT");
    }
    // The hop divides in the frame count, so 0 must not get through.
    if (hopLength < 1) {
        throw std::invalid_argument("StyleTTS2MelExtractor: hopLength must be at least 1");
    }
    if (nMels < 0) {
        throw std::invalid_argument("StyleTTS2MelExtractor: nMels must not be negative");
    }
    nFreqBins_ = nFFT / 2 + 1;
    log2N_ = nFFT > 0 ? static_cast<std::uint64_t>(std::llround(std::log2(static_cast<double>(nFFT)))) : 0;
    window_ = makeCenteredHannWindow(winLength, nFFT);
    // This rate only places the filters, from 0 Hz to half of it. The audio is not resampled to
    // match.
    const auto sampleRate = static_cast<float>(filterSampleRate);
    melFilterbankFlat_ = makeMelFilterbank(nMels, nFFT, sampleRate, 0.0f, sampleRate / 2.0f);

    // Band groups of four, the weights of each group interleaved bin by bin over the bins where
    // any of its bands is non-zero; a short last group is padded with zero bands.
    for (std::int64_t m0 = 0; m0 < nMels; m0 += styleTts2BandGroup) {
        // Starts as an inverted, empty range, so the first non-zero weight sets both ends.
        std::int64_t begin = nFreqBins_;
        std::int64_t stop = 0;
        for (std::int64_t m = m0; m < std::min(m0 + styleTts2BandGroup, nMels); ++m) {
            const float* row = melFilterbankFlat_.data() + m * nFreqBins_;
            for (std::int64_t k = 0; k < nFreqBins_; ++k) {
                if (row[k] != 0.0f) {
                    begin = std::min(begin, k);
                    stop = std::max(stop, k + 1);
                }
            }
        }
        // A group without any non-zero weight still has begin at nFreqBins_ and stop at 0. This
        // makes it 0 ... 0; otherwise the size below would be negative before its cast.
        begin = std::min(begin, stop);
        std::vector<float> interleaved(static_cast<std::size_t>(4 * (stop - begin)), 0.0f);
        for (std::int64_t m = m0; m < std::min(m0 + styleTts2BandGroup, nMels); ++m) {
            const float* row = melFilterbankFlat_.data() + m * nFreqBins_;
            for (std::int64_t k = begin; k < stop; ++k) {
                // With begin = 10, the weight of bin 12 for the group's fourth band goes to 4 * 2
                // + 3 = 11.
                interleaved[static_cast<std::size_t>(4 * (k - begin) + (m - m0))] = row[k];
            }
        }
        // Group g holds the bands from 4 * g on; compute() recovers the band number from this
        // position.
        bandGroups_.push_back({begin, stop, std::move(interleaved)});
    }

    // Null only for a size the platform cannot plan; compute() then leaves every
    // power at 0.
    if (nFFT > 0) {
        fft_ = platform::RealFft::make(static_cast<std::size_t>(nFFT));
    }
}

StyleTTS2MelExtractor::~StyleTTS2MelExtractor() = default;

std::vector<float> StyleTTS2MelExtractor::makeCenteredHannWindow(std::int64_t winLength, std::int64_t nFFT) {
    std::vector<float> window(static_cast<std::size_t>(nFFT), 0.0f);
    // With nFFT 8 and winLength 4 the window fills places 2 to 5. compute() repeats this formula
    // for its span, so the two must change together.
    const std::int64_t offset = (nFFT - winLength) / 2;
    // Periodic: the denominator is winLength, as the models' training front end
    // had it.
    for (std::int64_t i = 0; i < winLength; ++i) {
        // A winLength of 4 gives the weights 0, 0.5, 1 and 0.5.
        const float phase = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(winLength);
        window[static_cast<std::size_t>(offset + i)] = 0.5f * (1.0f - std::cos(phase));
    }
    return window;
}

// Returns nMels rows of nFFT / 2 + 1 weights, one triangle per band with a peak of 1 and no
// scaling by width.
std::vector<float> StyleTTS2MelExtractor::makeMelFilterbank(std::int64_t nMels, std::int64_t nFFT, float sampleRate,
                                                            float fMin, float fMax) {
    const std::int64_t bins = nFFT / 2 + 1;
    std::vector<float> weights(static_cast<std::size_t>(nMels * bins), 0.0f);
    const float binWidth = nFFT > 0 ? sampleRate / static_cast<float>(nFFT) : 0.0f;
    const float melMin = styleTts2HzToMel(fMin);
    const float melMax = styleTts2HzToMel(fMax);
    // Neighbouring triangles share edges, so nMels bands need nMels + 2 of them, evenly spaced in
    // mel. Band m rises from edge m to m + 1 and falls to m + 2.
    std::vector<float> edges(static_cast<std::size_t>(nMels + 2));
    for (std::int64_t i = 0; i < nMels + 2; ++i) {
        const float fraction = static_cast<float>(i) / static_cast<float>(nMels + 1);
        edges[static_cast<std::size_t>(i)] = styleTts2MelToHz(melMin + fraction * (melMax - melMin));
    }
    for (std::int64_t m = 0; m < nMels; ++m) {
        const float left = edges[static_cast<std::size_t>(m)];
        const float centre = edges[static_cast<std::size_t>(m + 1)];
        const float right = edges[static_cast<std::size_t>(m + 2)];
        float* row = weights.data() + m * bins;
        for (std::int64_t k = 0; k < bins; ++k) {
            const float f = static_cast<float>(k) * binWidth;
            if (f < left || f > right) {
                continue;
            }
            float weight = 0.0f;
            // With edges at 100, 200 and 300 Hz, a bin at 150 Hz or 250 Hz gets 0.5 and one at 200
            // Hz gets 1. Edges that coincide give 0 instead of a division by zero.
            if (f <= centre) {
                weight = centre - left > 0.0f ? (f - left) / (centre - left) : 0.0f;
            } else {
                weight = right - centre > 0.0f ? (right - f) / (right - centre) : 0.0f;
            }
            row[k] = weight > 0.0f ? weight : 0.0f;
        }
    }
    return weights;
}

// Mirrors around the end samples without repeating them: 1 2 3 4 with a padding of 2 becomes 3 2 1
// 2 3 4 3 2. Where the clip is too short to mirror, the index is clamped: the left side repeats
// the last sample and the right side the first.
std::vector<float> StyleTTS2MelExtractor::reflectPad(std::span<const float> audio, std::int64_t padding) {
    if (padding <= 0) {
        return {audio.begin(), audio.end()};
    }
    const auto n = static_cast<std::int64_t>(audio.size());
    // There is nothing to mirror, so the padding becomes silence. With an even nFFT above 0,
    // compute() gets exactly one frame from it.
    if (n == 0) {
        return std::vector<float>(static_cast<std::size_t>(2 * padding), 0.0f);
    }
    std::vector<float> padded(static_cast<std::size_t>(n + 2 * padding));
    for (std::int64_t i = 0; i < padding; ++i) {
        padded[static_cast<std::size_t>(i)] = audio[static_cast<std::size_t>(std::min(padding - i, n - 1))];
    }
    std::copy(audio.begin(), audio.end(), padded.begin() + padding);
    for (std::int64_t j = 0; j < padding; ++j) {
        padded[static_cast<std::size_t>(padding + n + j)] =
            audio[static_cast<std::size_t>(std::max<std::int64_t>(n - 2 - j, 0))];
    }
    return padded;
}

StyleTTS2MelSpectrogram StyleTTS2MelExtractor::compute(std::span<const float> audio) const {
    const std::vector<float> padded = reflectPad(audio, nFFT_ / 2);
    const auto paddedLength = static_cast<std::int64_t>(padded.size());
    // Happens for empty audio with an odd nFFT: 5 pads by 2 on each side, and 4 samples do not
    // fill a frame.
    if (paddedLength < nFFT_) {
        return {};
    }
    // 24000 samples with nFFT 2048 and hop 300 pad to 26048, giving 24000 / 300 + 1 = 81 frames.
    const std::int64_t frames = (paddedLength - nFFT_) / hopLength_ + 1;

    StyleTTS2MelSpectrogram result;
    result.frames = frames;
    result.mel.assign(static_cast<std::size_t>(nMels_ * frames), 0.0f);
    std::vector<float> frame(static_cast<std::size_t>(nFFT_), 0.0f);
    // One power buffer per frame of a batch; a short last batch leaves the rest at 0.
    std::vector<float> powers(static_cast<std::size_t>(styleTts2FrameBatch * nFreqBins_), 0.0f);
    const float* powerRows[styleTts2FrameBatch];
    for (std::int64_t f = 0; f < styleTts2FrameBatch; ++f) {
        powerRows[f] = powers.data() + f * nFreqBins_;
    }
    float energies[styleTts2FrameBatch * styleTts2BandGroup];

    // Outside the window the product is 0 in every frame, so only its span is written.
    const std::int64_t windowBegin = (nFFT_ - winLength_) / 2;
    const std::int64_t windowEnd = windowBegin + winLength_;

    // The method is const but works on the one shared transform, so calls on the same extractor
    // take turns from here. The padding and the buffers are local and need no lock.
    const std::lock_guard transformLock(transformMutex_);
    for (std::int64_t t0 = 0; t0 < frames; t0 += styleTts2FrameBatch) {
        const std::int64_t batch = std::min<std::int64_t>(styleTts2FrameBatch, frames - t0);
        if (fft_) {
            for (std::int64_t f = 0; f < batch; ++f) {
                styleTts2WindowProduct(padded.data() + (t0 + f) * hopLength_, window_.data(), frame.data(), windowBegin,
                                       windowEnd);
                fft_->powerSpectrum(frame.data(), powers.data() + f * nFreqBins_);
            }
            // In a short last batch the later rows still hold the previous batch's powers. The
            // band sums read all four rows, whatever the batch size.
            if (batch < styleTts2FrameBatch) {
                std::fill(powers.begin() + batch * nFreqBins_, powers.end(), 0.0f);
            }
        }
        for (std::size_t g = 0; g < bandGroups_.size(); ++g) {
            const StyleTts2BandGroup& group = bandGroups_[g];
            styleTts2BandSums(group.weights.data(), group.begin, group.stop, powerRows, energies);
            const auto m0 = static_cast<std::int64_t>(g) * styleTts2BandGroup;
            // With 10 bands the third group starts at 8 and has 2 real ones. The padded bands are
            // summed but not written.
            const std::int64_t bands = std::min<std::int64_t>(styleTts2BandGroup, nMels_ - m0);
            for (std::int64_t f = 0; f < batch; ++f) {
                for (std::int64_t b = 0; b < bands; ++b) {
                    // The result is stored band by band, each band's frames side by side. A
                    // positive logEps_ keeps the logarithm finite at zero energy: with 1e-5, mean
                    // -4 and deviation 4, silence comes out near -1.88.
                    result.mel[static_cast<std::size_t>((m0 + b) * frames + t0 + f)] =
                        (std::log(energies[f * styleTts2BandGroup + b] + logEps_) - mean_) / std_;
                }
            }
        }
    }
    return result;
}

// Seed 0 is replaced by a fixed constant, so it too gives a repeatable sequence, the same as
// passing that constant.
StyleTTS2NoiseSource::StyleTTS2NoiseSource(std::uint64_t seed) : noise_(seed == 0 ? 0xDEADBEEFCAFEBABEULL : seed) {}

// Draws from the same generator as nextGaussianArray, so the order in which the two are called
// affects the values each returns.
float StyleTTS2NoiseSource::nextGaussian() { return noise_.next(); }

std::vector<float> StyleTTS2NoiseSource::nextGaussianArray(std::int64_t count) {
    // Checked before the cast, which would turn a negative count into a huge size.
    if (count < 0) {
        throw std::invalid_argument("StyleTTS2NoiseSource: count must not be negative");
    }
    return noise_.next(static_cast<std::size_t>(count));
}

namespace StyleTTS2DiffusionSchedule {

// Interpolates evenly between the rho-th roots and raises the result back, then appends a 0, so
// numSteps + 1 values return. Three steps from 9 to 1 with rho 2 use the roots 3, 2 and 1 and give
// 9, 4, 1, 0.
std::vector<double> karrasSigmas(std::int64_t numSteps, double sigmaMin, double sigmaMax, double rho) {
    // A single step would divide by numSteps - 1 = 0 below.
    if (numSteps < 2) {
        throw std::invalid_argument("StyleTTS2DiffusionSchedule: karrasSigmas needs at least 2 steps");
    }
    const double a = std::pow(sigmaMax, 1.0 / rho);
    const double b = std::pow(sigmaMin, 1.0 / rho);
    std::vector<double> sigmas;
    sigmas.reserve(static_cast<std::size_t>(numSteps + 1));
    for (std::int64_t i = 0; i < numSteps; ++i) {
        const double fraction = static_cast<double>(i) / static_cast<double>(numSteps - 1);
        sigmas.push_back(std::pow(a + fraction * (b - a), rho));
    }
    sigmas.push_back(0.0);
    return sigmas;
}

}  // namespace StyleTTS2DiffusionSchedule

}  // namespace coravox
