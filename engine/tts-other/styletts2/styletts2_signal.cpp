/*
 * Turns audio into a normalised log-mel spectrogram, and supplies the seeded noise and the
 * noise-level schedule for diffusion sampling. The extractor's constructor prepares the window,
 * the filter weights, the span of non-zero bins of each band and the FFT; compute() then only
 * reads them, padding the audio, windowing and transforming it frame by frame, and summing the mel
 * bands in groups. The noise source is the stateful part: a draw advances its state, so the order
 * of calls decides which values a caller gets. The extractor, the noise source and the schedule
 * share no state.
 */
#include "engine/tts-other/styletts2/styletts2_signal.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "engine/foundation/core/split_mix64.h"
#include "platform/dsp/real_fft.h"

namespace coravox {

namespace {

// The logarithmic mel formula: 0 Hz maps to 0 mel and 700 Hz to 2595 · log10(2), about 781.
float styleTts2HzToMel(float hz) {
    return 2595.0f * std::log10(1.0f + hz / 700.0f);
}

// Exact inverse of styleTts2HzToMel; the filter edges are spaced in mel and brought back to Hz
// through it, so the two constants must change in both.
float styleTts2MelToHz(float mel) {
    return 700.0f * (std::pow(10.0f, mel / 2595.0f) - 1.0f);
}


// Bands summed side by side: each keeps its own ascending sum over the bins, so the result is
// the full dot product's bit for bit (the skipped and the shared zero weights add +0 to a
// non-negative sum), but the groups' independent chains overlap in the pipeline.
constexpr std::int64_t styleTts2BandGroup = 4;

// Handles at most styleTts2BandGroup bands whose rows lie one after another. A short last group
// takes the simple path, band by band over its own span; a full group runs its four rows over one
// shared span.
void styleTts2BandSums(const float* rows, std::int64_t rowLength, const float* power, std::int64_t bands,
                       const std::int64_t* first, const std::int64_t* end, float* energies) {
    if (bands < styleTts2BandGroup) {
        for (std::int64_t b = 0; b < bands; ++b) {
            const float* row = rows + b * rowLength;
            float energy = 0.0f;
            for (std::int64_t k = first[b]; k < end[b]; ++k) {
                energy += row[k] * power[k];
            }
            energies[b] = energy;
        }
        return;
    }
    // The range starts inverted so that a band with an empty span cannot widen it. Spans 2–5, 4–8,
    // 7–11 and 10–15 give 2–15; four empty spans leave begin above stop, the loop does not run and
    // the energies stay 0.
    std::int64_t begin = rowLength;
    std::int64_t stop = 0;
    for (std::int64_t b = 0; b < styleTts2BandGroup; ++b) {
        if (first[b] < end[b]) {
            begin = std::min(begin, first[b]);
            stop = std::max(stop, end[b]);
        }
    }
    const float* row0 = rows;
    const float* row1 = rows + rowLength;
    const float* row2 = rows + 2 * rowLength;
    const float* row3 = rows + 3 * rowLength;
    float e0 = 0.0f;
    float e1 = 0.0f;
    float e2 = 0.0f;
    float e3 = 0.0f;
    for (std::int64_t k = begin; k < stop; ++k) {
        const float p = power[k];
        e0 += row0[k] * p;
        e1 += row1[k] * p;
        e2 += row2[k] * p;
        e3 += row3[k] * p;
    }
    energies[0] = e0;
    energies[1] = e1;
    energies[2] = e2;
    energies[3] = e3;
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
    // The window is centred inside the FFT frame, so a longer one would give a negative offset.
    // The test also turns away a negative nFFT, since no winLength can then satisfy both bounds.
    if (winLength < 0 || winLength > nFFT) {
        throw std::invalid_argument("StyleTTS2MelExtractor: winLength must lie in 0 ... nFFT");
    }
    // compute() divides by hopLength_ to count the frames.
    if (hopLength < 1) {
        throw std::invalid_argument("StyleTTS2MelExtractor: hopLength must be at least 1");
    }
    if (nMels < 0) {
        throw std::invalid_argument("StyleTTS2MelExtractor: nMels must not be negative");
    }
    nFreqBins_ = nFFT / 2 + 1;
    log2N_ = nFFT > 0 ? static_cast<std::uint64_t>(std::llround(std::log2(static_cast<double>(nFFT)))) : 0;
    window_ = makeCenteredHannWindow(winLength, nFFT);
    const auto sampleRate = static_cast<float>(filterSampleRate);
    melFilterbankFlat_ = makeMelFilterbank(nMels, nFFT, sampleRate, 0.0f, sampleRate / 2.0f);

    bandFirstBin_.assign(static_cast<std::size_t>(nMels), 0);
    bandEndBin_.assign(static_cast<std::size_t>(nMels), 0);
    // Trims the zero weights from both ends of the row and keeps a half-open span: 0, 0, 0.3, 0.8,
    // 0.2, 0 gives first 2 and end 5. A row without weight ends with first and end both at
    // nFreqBins_, an empty span.
    for (std::int64_t m = 0; m < nMels; ++m) {
        const float* row = melFilterbankFlat_.data() + m * nFreqBins_;
        std::int64_t first = 0;
        while (first < nFreqBins_ && row[first] == 0.0f) {
            ++first;
        }
        std::int64_t end = nFreqBins_;
        while (end > first && row[end - 1] == 0.0f) {
            --end;
        }
        bandFirstBin_[static_cast<std::size_t>(m)] = first;
        bandEndBin_[static_cast<std::size_t>(m)] = end;
    }

    // Null only for a size the platform cannot plan; compute() then leaves every
    // power at 0.
    if (nFFT > 0) {
        fft_ = platform::RealFft::make(static_cast<std::size_t>(nFFT));
    }
}

StyleTTS2MelExtractor::~StyleTTS2MelExtractor() = default;

// With winLength 1200 and nFFT 2048 the offset is 424: indices 424 to 1623 hold the window, its
// peak of 1 at 1024, and the rest stay 0. compute() derives windowBegin by the same formula, so
// the two must change together.
std::vector<float> StyleTTS2MelExtractor::makeCenteredHannWindow(std::int64_t winLength, std::int64_t nFFT) {
    std::vector<float> window(static_cast<std::size_t>(nFFT), 0.0f);
    const std::int64_t offset = (nFFT - winLength) / 2;
    // Periodic: the denominator is winLength, as the models' training front end
    // had it.
    for (std::int64_t i = 0; i < winLength; ++i) {
        const float phase = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(winLength);
        window[static_cast<std::size_t>(offset + i)] = 0.5f * (1.0f - std::cos(phase));
    }
    return window;
}

// Builds nMels rows of nFFT / 2 + 1 weights. Band m rises from edge m to 1 at edge m + 1 and falls
// back to 0 at edge m + 2, so neighbouring triangles overlap. The peaks are not scaled by the
// band's width.
std::vector<float> StyleTTS2MelExtractor::makeMelFilterbank(std::int64_t nMels, std::int64_t nFFT, float sampleRate,
                                                            float fMin, float fMax) {
    const std::int64_t bins = nFFT / 2 + 1;
    std::vector<float> weights(static_cast<std::size_t>(nMels * bins), 0.0f);
    const float binWidth = nFFT > 0 ? sampleRate / static_cast<float>(nFFT) : 0.0f;
    const float melMin = styleTts2HzToMel(fMin);
    const float melMax = styleTts2HzToMel(fMax);
    std::vector<float> edges(static_cast<std::size_t>(nMels + 2));
    for (std::int64_t i = 0; i < nMels + 2; ++i) {
        // Dividing by nMels + 1 puts the last of the nMels + 2 edges exactly on fMax: with 80
        // bands, edge 81 has the fraction 81 / 81 = 1.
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
            if (f <= centre) {
                // Two edges that coincide would divide by zero; the weight is then 0.
                weight = centre - left > 0.0f ? (f - left) / (centre - left) : 0.0f;
            } else {
                weight = right - centre > 0.0f ? (right - f) / (right - centre) : 0.0f;
            }
            // Keeps rounding from leaving a negative weight. styleTts2BandSums relies on
            // non-negative terms for its equality with the full dot product.
            row[k] = weight > 0.0f ? weight : 0.0f;
        }
    }
    return weights;
}

// Mirrors the audio around its end samples without repeating them: 1 2 3 4 with padding 2 becomes
// 3 2 1 2 3 4 3 2. When the audio is too short to mirror, the index is clamped: 5 6 with padding 3
// becomes 6 6 6 5 6 5 5 5.
std::vector<float> StyleTTS2MelExtractor::reflectPad(std::span<const float> audio, std::int64_t padding) {
    if (padding <= 0) {
        return {audio.begin(), audio.end()};
    }
    const auto n = static_cast<std::int64_t>(audio.size());
    // There is nothing to mirror, so empty audio becomes silence, which for an even nFFT still
    // fills one frame.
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

// The result is laid out band by band: the value of band m at frame t is at m * frames + t.
StyleTTS2MelSpectrogram StyleTTS2MelExtractor::compute(std::span<const float> audio) const {
    const std::vector<float> padded = reflectPad(audio, nFFT_ / 2);
    const auto paddedLength = static_cast<std::int64_t>(padded.size());
    // For an odd nFFT the padding adds one sample less than nFFT, so empty audio falls short of a
    // frame and gives an empty result.
    if (paddedLength < nFFT_) {
        return {};
    }
    // One second at 24000 samples with nFFT 2048 and hop 300 pads to 26048, giving 24000 / 300 + 1
    // = 81 frames.
    const std::int64_t frames = (paddedLength - nFFT_) / hopLength_ + 1;

    StyleTTS2MelSpectrogram result;
    result.frames = frames;
    result.mel.assign(static_cast<std::size_t>(nMels_ * frames), 0.0f);
    std::vector<float> frame(static_cast<std::size_t>(nFFT_));
    std::vector<float> power(static_cast<std::size_t>(nFreqBins_), 0.0f);

    // Outside the window the product is 0 in every frame, so only its span is written.
    const std::int64_t windowBegin = (nFFT_ - winLength_) / 2;
    const std::int64_t windowEnd = windowBegin + winLength_;
    float energies[styleTts2BandGroup];

    for (std::int64_t t = 0; t < frames; ++t) {
        if (fft_) {
            const float* __restrict source = padded.data() + t * hopLength_;
            const float* __restrict window = window_.data();
            float* __restrict product = frame.data();
            for (std::int64_t j = windowBegin; j < windowEnd; ++j) {
                product[j] = source[j] * window[j];
            }
            fft_->powerSpectrum(frame.data(), power.data());
        }
        for (std::int64_t m0 = 0; m0 < nMels_; m0 += styleTts2BandGroup) {
            const std::int64_t bands = std::min<std::int64_t>(styleTts2BandGroup, nMels_ - m0);
            styleTts2BandSums(melFilterbankFlat_.data() + m0 * nFreqBins_, nFreqBins_, power.data(), bands,
                              bandFirstBin_.data() + m0, bandEndBin_.data() + m0, energies);
            for (std::int64_t b = 0; b < bands; ++b) {
                result.mel[static_cast<std::size_t>((m0 + b) * frames + t)] =
                    (std::log(energies[b] + logEps_) - mean_) / std_;
            }
        }
    }
    return result;
}

// A seed of 0 is swapped for a fixed constant, so it yields the same sequence as that constant
// passed as the seed.
StyleTTS2NoiseSource::StyleTTS2NoiseSource(std::uint64_t seed) : state_(seed == 0 ? 0xDEADBEEFCAFEBABEULL : seed) {}

double StyleTTS2NoiseSource::nextUniform() {
    const double u = splitMix64NextDouble(state_);
    // Keeps ln(u) finite.
    return u == 0.0 ? 2.2250738585072014e-308 : u;
}

// Box–Muller transform keeping only the cosine half, so one value costs two uniform draws. The
// draws are separate statements because their order matters: inside one expression the compiler
// could evaluate them either way round and change the sequence.
float StyleTTS2NoiseSource::nextGaussian() {
    const double u1 = nextUniform();
    const double u2 = nextUniform();
    return static_cast<float>(std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2));
}

// Gives the same values as count single calls to nextGaussian(), and a later call continues the
// sequence. A count of 0 leaves the state untouched.
std::vector<float> StyleTTS2NoiseSource::nextGaussianArray(std::int64_t count) {
    if (count < 0) {
        throw std::invalid_argument("StyleTTS2NoiseSource: count must not be negative");
    }
    std::vector<float> values(static_cast<std::size_t>(count));
    for (float& value : values) {
        value = nextGaussian();
    }
    return values;
}

namespace StyleTTS2DiffusionSchedule {

// Interpolates evenly between the rho-th roots of sigmaMax and sigmaMin and raises the result back
// to rho. With sigmaMin 1, sigmaMax 9, rho 2 and 3 steps the roots 3, 2, 1 give 9, 4, 1 and then
// the closing 0, so numSteps + 1 values come back.
std::vector<double> karrasSigmas(std::int64_t numSteps, double sigmaMin, double sigmaMax, double rho) {
    // A single step would make the divisor numSteps - 1 zero.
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
