/*
 * Turns mono samples into rows of log-mel values. The window and the filterbank are computed on
 * first use into one function-local static, and the constructor only points its spans at those
 * vectors and makes a transform of its own. Extraction pads the signal, then takes each frame
 * through windowing, transform, magnitudes, band sums, floor and logarithm. The band ranges stored
 * beside the filterbank must describe the same weights, since the band sum trusts them to skip
 * only zeros.
 */
#include "engine/tts-luxtts/luxtts_constants.h"
#include "engine/tts-luxtts/luxtts_mel_extractor.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "platform/dsp/real_fft.h"
#include "platform/dsp/vector_math.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace coravox {

namespace {

constexpr std::size_t luxTtsFftSize = static_cast<std::size_t>(LuxTtsConstants::nFFT);
// The spectrum of a real signal is conjugate-symmetric, so 1024 samples need only bins 0 to 512,
// which is 513 values.
constexpr std::size_t luxTtsBinCount = luxTtsFftSize / 2 + 1;
constexpr std::size_t luxTtsBandCount = static_cast<std::size_t>(LuxTtsConstants::nMels);
constexpr std::size_t luxTtsHop = static_cast<std::size_t>(LuxTtsConstants::hopLength);
// Half a window of padding on each side centres frame f on input sample f × 256.
constexpr std::size_t luxTtsEdge = luxTtsFftSize / 2;

struct LuxTtsMelTables {
    std::vector<float> window;
    std::vector<float> filterbank;
    // Each band's weights are zero outside bins [bandFirst[b], bandEnd[b]); the product skips them.
    std::vector<std::size_t> bandFirst;
    std::vector<std::size_t> bandEnd;
};

LuxTtsMelTables buildLuxTtsMelTables() {
    LuxTtsMelTables tables;
    tables.window.resize(luxTtsFftSize);
    // Two pi as the single-precision 6.283185, as the model's training front end had it.
    const float twoPi = 6.283185f;
    // Dividing by the length, not the length minus one, makes the window periodic: value 0 is 0,
    // value 512 is 1, and value 1023 equals value 1 instead of being a second zero.
    for (std::size_t i = 0; i < luxTtsFftSize; ++i) {
        tables.window[i] =
            0.5f * (1.0f - std::cos(static_cast<float>(i) * twoPi / static_cast<float>(luxTtsFftSize)));
    }

    const double rate = static_cast<double>(LuxTtsConstants::melSampleRate);
    const double fmax = rate * 0.5;
    const double melMax = 2595.0 * std::log10(fmax / 700.0 + 1.0);
    // Band b rises from edge b to edge b + 1 and falls to edge b + 2, so 100 bands need 102 edges.
    // They are evenly spaced in mel from 0 to half the sample rate: about 3266.3 / 101 = 32.3 mel
    // apart at 24 kHz, which puts edge 1 near 20.4 Hz.
    std::vector<double> edgeHz(luxTtsBandCount + 2);
    for (std::size_t i = 0; i < edgeHz.size(); ++i) {
        const double mel = static_cast<double>(i) * melMax / static_cast<double>(luxTtsBandCount + 1);
        edgeHz[i] = (std::pow(10.0, mel / 2595.0) - 1.0) * 700.0;
    }
    tables.filterbank.assign(luxTtsBandCount * luxTtsBinCount, 0.0f);
    for (std::size_t b = 0; b < luxTtsBandCount; ++b) {
        for (std::size_t k = 0; k < luxTtsBinCount; ++k) {
            // Bins are 12000 / 512 = 23.4375 Hz apart, and the last one lands exactly on fmax.
            const double f = static_cast<double>(k) * fmax / static_cast<double>(luxTtsFftSize / 2);
            const double up = (f - edgeHz[b]) / (edgeHz[b + 1] - edgeHz[b]);
            const double down = (edgeHz[b + 2] - f) / (edgeHz[b + 2] - edgeHz[b + 1]);
            // The smaller of the two slopes forms the triangle: 1 at the middle edge, 0 at the
            // outer edges and negative beyond them.
            const double w = std::min(up, down);
            // A NaN fails the comparison and stays 0.
            if (w >= 0.0) tables.filterbank[b * luxTtsBinCount + k] = static_cast<float>(w);
        }
    }
    tables.bandFirst.assign(luxTtsBandCount, 0);
    tables.bandEnd.assign(luxTtsBandCount, 0);
    for (std::size_t b = 0; b < luxTtsBandCount; ++b) {
        const float* row = tables.filterbank.data() + b * luxTtsBinCount;
        // A row without any weight would take first to the bin count and leave end there, giving
        // an empty range and a sum of 0.
        std::size_t first = 0;
        while (first < luxTtsBinCount && row[first] == 0.0f) ++first;
        std::size_t end = luxTtsBinCount;
        while (end > first && row[end - 1] == 0.0f) --end;
        tables.bandFirst[b] = first;
        tables.bandEnd[b] = end;
    }
    return tables;
}

const LuxTtsMelTables& luxTtsMelTables() {
    // C++ runs this initialiser once even when several threads arrive together. The vectors are
    // const afterwards, so spans into them keep their addresses.
    static const LuxTtsMelTables tables = buildLuxTtsMelTables();
    return tables;
}

// out[k] = √(re[k]² + im[k]²), four lanes at a time (the scalar square root keeps errno and will
// not vectorise).
void luxTtsMagnitudes(const float* re, const float* im, float* out, std::size_t n) {
    std::size_t k = 0;
#if defined(__SSE2__)
    // With 513 bins this loop covers 0 to 511 and leaves bin 512 to the scalar loop. The unaligned
    // loads and store put no alignment demand on the buffers.
    for (; k + 4 <= n; k += 4) {
        const __m128 r = _mm_loadu_ps(re + k);
        const __m128 i = _mm_loadu_ps(im + k);
        _mm_storeu_ps(out + k, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(r, r), _mm_mul_ps(i, i))));
    }
#endif
    for (; k < n; ++k) out[k] = std::sqrt(re[k] * re[k] + im[k] * im[k]);
}

}  // namespace

LuxTtsMelExtractor::LuxTtsMelExtractor()
    : hannWindow(luxTtsMelTables().window), melFilterbankFlat(luxTtsMelTables().filterbank),
      fft_(platform::RealFft::make(luxTtsFftSize)) {}

// Defined here because the header only forward-declares the transform, and unique_ptr needs the
// complete type to delete it.
LuxTtsMelExtractor::~LuxTtsMelExtractor() = default;
// The spans are copied and still point at the static tables. The transform moves, so the source is
// left without one and its extract returns no rows.
LuxTtsMelExtractor::LuxTtsMelExtractor(LuxTtsMelExtractor&&) noexcept = default;

std::int64_t LuxTtsMelExtractor::frameCount(std::int64_t sampleCount) {
    // Rounds to the nearest hop, halves upwards: 383 samples give 511 / 256 = 1 and 384 give 512 /
    // 256 = 2.
    return (sampleCount + LuxTtsConstants::hopLength / 2) / LuxTtsConstants::hopLength;
}

std::vector<float> LuxTtsMelExtractor::paddedSignal(std::span<const float> audio) {
    const std::size_t n = audio.size();
    if (n == 0) return {};
    std::vector<float> padded(n + 2 * luxTtsEdge);
    // Reads audio[512] down to audio[1]. With 100 samples the index is capped at 99 until i = 413,
    // after which it counts down from 98.
    for (std::size_t i = 0; i < luxTtsEdge; ++i) padded[i] = audio[std::min(luxTtsEdge - i, n - 1)];
    std::copy(audio.begin(), audio.end(), padded.begin() + static_cast<std::ptrdiff_t>(luxTtsEdge));
    for (std::size_t i = 0; i < luxTtsEdge; ++i) {
        // The length is tested before subtracting because the unsigned index would wrap. With 100
        // samples, i = 98 reads audio[0] and every later i stays there.
        padded[n + luxTtsEdge + i] = audio[n >= i + 2 ? n - 2 - i : 0];
    }
    return padded;
}

std::vector<std::vector<float>> LuxTtsMelExtractor::extract(std::span<const float> audio) {
    const std::int64_t frames = frameCount(static_cast<std::int64_t>(audio.size()));
    if (audio.empty() || frames <= 0 || !fft_) return {};

    const LuxTtsMelTables& tables = luxTtsMelTables();
    // Work buffers made once per call and reused by every frame.
    const std::vector<float> padded = paddedSignal(audio);
    std::vector<float> segment(luxTtsFftSize);
    std::vector<float> real(luxTtsBinCount);
    std::vector<float> imag(luxTtsBinCount);
    std::vector<float> magnitudes(luxTtsBinCount);
    std::vector<float> mel(luxTtsBandCount);

    std::vector<std::vector<float>> rows;
    rows.reserve(static_cast<std::size_t>(frames));
    for (std::int64_t f = 0; f < frames; ++f) {
        // The last window stays inside the padding: frames × 256 is at most n + 128, so the last
        // start is at most n − 128 and its end at most n + 896, below the n + 1024 samples
        // available.
        const float* start = padded.data() + static_cast<std::size_t>(f) * luxTtsHop;
        platform::vec::multiply(start, hannWindow.data(), segment.data(), luxTtsFftSize);
        fft_->forward(segment.data(), real.data(), imag.data());
        luxTtsMagnitudes(real.data(), imag.data(), magnitudes.data(), luxTtsBinCount);
        // The filterbank times the magnitudes, over each band's nonzero bins only (a band spans a
        // few dozen of the 513), summed in bin order as the full product would.
        for (std::size_t b = 0; b < luxTtsBandCount; ++b) {
            const float* weights = melFilterbankFlat.data() + b * luxTtsBinCount;
            float sum = 0.0f;
            for (std::size_t k = tables.bandFirst[b]; k < tables.bandEnd[b]; ++k) sum += weights[k] * magnitudes[k];
            mel[b] = sum;
        }
        // The floor must come before the logarithm, or a silent band would give minus infinity
        // instead of ln(1e-7), about −16.118.
        for (float& v : mel) v = std::max(v, LuxTtsConstants::logMelFloor);
        platform::vec::naturalLog(mel.data(), mel.data(), luxTtsBandCount);
        rows.push_back(mel);
    }
    return rows;
}

}  // namespace coravox
