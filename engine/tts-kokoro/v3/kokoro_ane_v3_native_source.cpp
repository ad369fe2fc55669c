#include "engine/tts-kokoro/v3/kokoro_ane_v3_native_source.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <limits>

#include <emmintrin.h>

#include <nlohmann/json.hpp>

#include "engine/tts-kokoro/v3/kokoro_ane_v3_error.h"
#include "platform/dsp/vector_transcendental.h"
#include "platform/files/file_access.h"
#include "platform/json/json_decoding.h"

namespace coravox {

namespace {

constexpr std::size_t kSamplesPerFrame = 300;
constexpr std::size_t kHarmonics = 9;
constexpr std::size_t kMaxFrames = 4000;
constexpr std::size_t kBins = 11;
constexpr std::size_t kFrameLength = 20;
constexpr std::size_t kHop = 5;
constexpr std::size_t kEdge = 10;
constexpr std::size_t kBasisCount = kBins * kFrameLength;

// A JSON number as the float it denotes; numbers beyond the float range become infinite (and so
// fail the finiteness check) rather than being narrowed out of range.
float narrow(double value) {
    if (std::isfinite(value) && std::fabs(value) > static_cast<double>(FLT_MAX)) {
        return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

std::vector<float> floatList(const nlohmann::json& root, const char* key) {
    const std::vector<double> numbers = root.at(key).get<std::vector<double>>();
    std::vector<float> values(numbers.size());
    std::transform(numbers.begin(), numbers.end(), values.begin(), narrow);
    return values;
}

bool allFinite(const std::vector<float>& values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

KokoroAneV3NativeSource::Parameters decodeParameters(const nlohmann::json& root) {
    KokoroAneV3NativeSource::Parameters parameters;
    parameters.linearWeights = floatList(root, "linear_weights");
    parameters.linearBias = narrow(root.at("linear_bias").get<double>());
    parameters.realBasis = floatList(root, "real_basis");
    parameters.imagBasis = floatList(root, "imag_basis");
    return parameters;
}

// For every frame and harmonic the frame phase: the per-sample increment summed 300 times in
// single precision, divided by 300, accumulated over the frames in double precision, then scaled.
// The 300-addition chains of different frames are independent, so they run four frames to a
// vector and eight vectors at a time; each lane still performs its own chain in order.
std::vector<float> framePhases(std::span<const float> f0) {
    const std::size_t frames = f0.size();
    const std::size_t chains = kHarmonics * frames;
    const std::size_t padded = (chains + 31) / 32 * 32;
    std::vector<float> means(padded, 0.0f);
    for (std::size_t h = 1; h <= kHarmonics; ++h) {
        for (std::size_t i = 0; i < frames; ++i) {
            means[(h - 1) * frames + i] = f0[i] * static_cast<float>(h) / 24000.0f;
        }
    }
    const __m128 divisor = _mm_set1_ps(300.0f);
    for (std::size_t c = 0; c < padded; c += 32) {
        __m128 increment[8], sum[8];
        for (int v = 0; v < 8; ++v) {
            increment[v] = _mm_loadu_ps(&means[c + 4 * v]);
            sum[v] = _mm_setzero_ps();
        }
        for (std::size_t n = 0; n < kSamplesPerFrame; ++n) {
            for (int v = 0; v < 8; ++v) sum[v] = _mm_add_ps(sum[v], increment[v]);
        }
        for (int v = 0; v < 8; ++v) _mm_storeu_ps(&means[c + 4 * v], _mm_div_ps(sum[v], divisor));
    }
    // Frame-major, so that one sample's nine harmonics sit together.
    std::vector<float> phases(frames * kHarmonics);
    for (std::size_t h = 0; h < kHarmonics; ++h) {
        double total = 0;
        for (std::size_t i = 0; i < frames; ++i) {
            total += static_cast<double>(means[h * frames + i]);
            phases[i * kHarmonics + h] = static_cast<float>(total) * 6.283185f * 300.0f;
        }
    }
    return phases;
}

}  // namespace

KokoroAneV3NativeSource::KokoroAneV3NativeSource(const std::filesystem::path& contentsOf)
    : parameters_(decodeParameters(platform::parseBoundedJson(platform::readRegularFile(contentsOf)))) {
    const Parameters& p = parameters_;
    if (p.linearWeights.size() != kHarmonics || p.realBasis.size() != kBasisCount ||
        p.imagBasis.size() != kBasisCount || !std::isfinite(p.linearBias) || !allFinite(p.linearWeights) ||
        !allFinite(p.realBasis) || !allFinite(p.imagBasis)) {
        throw KokoroAneV3Error::invalidInput("Invalid native source parameters");
    }
}

namespace {

struct SourceConstants {
    __m128 weights[kHarmonics];
    __m128 bias;
};

// Between frame centres i and i + 1 a sample phase lies between their frame phases, so one even
// multiple Kπ near the first serves every sample there: φ − Kπ is then a small float, reduced
// further by π in single precision. Kept for each segment and harmonic, each value in all four
// lanes: the two frame phases, and Kπ as a float and the float of its remainder.
struct alignas(16) SegmentPhase {
    __m128 phase0, phase1, base, baseLow;
};

struct SegmentTable {
    std::vector<SegmentPhase> entries;  // segment-major, nine harmonics each
    std::vector<char> reducible;        // whether every harmonic of the segment meets the bounds
};

// The bounds: the phase's travel over the segment, and how far the frame phase may lie from zero
// (the float remainder of Kπ must stay small against a sine's ulp).
constexpr double kSegmentTravelLimit = 400.0;
constexpr double kSegmentPhaseLimit = 4194304.0;  // 2^22

SegmentTable segmentTable(const std::vector<float>& phases, std::size_t frames) {
    SegmentTable table{std::vector<SegmentPhase>(frames * kHarmonics), std::vector<char>(frames, 1)};
    constexpr double piHigh = 3.1415926218032837, piLow = 3.178650954705639e-08;
    for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t next = std::min(i + 1, frames - 1);
        for (std::size_t h = 0; h < kHarmonics; ++h) {
            const float phase0 = phases[i * kHarmonics + h], phase1 = phases[next * kHarmonics + h];
            const double travel = std::fabs(static_cast<double>(phase1) - phase0);
            const double distance = std::fabs(static_cast<double>(phase0));
            SegmentPhase& entry = table.entries[i * kHarmonics + h];
            entry.phase0 = _mm_set1_ps(phase0);
            entry.phase1 = _mm_set1_ps(phase1);
            if (travel > kSegmentTravelLimit || distance > kSegmentPhaseLimit) {
                table.reducible[i] = 0;
                continue;
            }
            // Near zero no base is needed; elsewhere the sample phases and Kπ lie within a factor
            // of two of each other, so φ − float(Kπ) is exact.
            const double k = distance <= 2 * travel + 16 ? 0.0 : 2 * std::nearbyint(static_cast<double>(phase0) / (2 * M_PI));
            const float base = static_cast<float>(k * M_PI);
            const float baseLow = static_cast<float>((k * piHigh - static_cast<double>(base)) + k * piLow);
            entry.base = _mm_set1_ps(base);
            entry.baseLow = _mm_set1_ps(baseLow);
        }
    }
    return table;
}

// sin φ for the four phases of a segment's samples.
[[gnu::always_inline]] inline __m128 segmentSine(__m128 phi, const SegmentPhase& segment) {
    // π cut to 15 bits (so that k × piHigh is exact for |k| < 2^9) and the rest.
    const __m128 piHigh = _mm_set1_ps(3.1414794921875f);
    const __m128 piLow = _mm_set1_ps(1.13161404e-04f);
    const __m128 shifter = _mm_set1_ps(12582912.0f);  // 1.5 × 2^23: rounds, k in the low bits
    const __m128 r = _mm_sub_ps(phi, segment.base);
    const __m128 shifted = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(r, segment.baseLow), _mm_set1_ps(0.318309886f)), shifter);
    const __m128 k = _mm_sub_ps(shifted, shifter);
    __m128 t = _mm_sub_ps(r, _mm_mul_ps(k, piHigh));
    t = _mm_sub_ps(_mm_sub_ps(t, segment.baseLow), _mm_mul_ps(k, piLow));
    const __m128 flip = _mm_castsi128_ps(_mm_slli_epi32(_mm_castps_si128(shifted), 31));
    // The sign of a zero sine is lost in the noise term it is added to, so it need not be kept.
    return platform::vec::sinReducedUnsignedZero(_mm_xor_ps(t, flip));
}

constexpr std::size_t kGroups = kSamplesPerFrame / 4;  // 300 is a multiple of 4

// One frame's samples, four to a group: where each lies between the frame centres.
struct FramePositions {
    __m128 w[kGroups];
    __m128 rest[kGroups];  // 1 − w
    const float* phase0[kGroups][4];
    const float* phase1[kGroups][4];
    bool shared[kGroups];  // all four lanes between the same two centres
    const SegmentPhase* segment[kGroups];  // their segment's nine harmonics when shared and reducible
};

// The nine harmonics of each group of the frame, added to the bias one after the other. With
// Bounded every phase lies within the sine's fast range, so every sine is finite and the product
// by u = 1 (voiced) may be left out.
template <bool Bounded>
void frameSum(const SourceConstants& c, const FramePositions& at, float u, __m128 noise, __m128* acc) {
    const __m128 amplitude = _mm_set1_ps(0.1f);
    const __m128 voiced = _mm_set1_ps(u);
    for (std::size_t g = 0; g < kGroups; ++g) {
        const __m128 w = at.w[g], rest = at.rest[g];
        __m128 sum = c.bias;
        if (Bounded && at.segment[g]) {
            const SegmentPhase* segment = at.segment[g];
            for (std::size_t h = 0; h < kHarmonics; ++h) {
                const __m128 phi = _mm_add_ps(_mm_mul_ps(w, segment[h].phase1), _mm_mul_ps(rest, segment[h].phase0));
                const __m128 term = _mm_add_ps(_mm_mul_ps(segmentSine(phi, segment[h]), amplitude), noise);
                sum = _mm_add_ps(sum, _mm_mul_ps(term, c.weights[h]));
            }
            acc[g] = sum;
            continue;
        }
        for (std::size_t h = 0; h < kHarmonics; ++h) {
            __m128 v0, v1;
            if (at.shared[g]) {
                v0 = _mm_set1_ps(at.phase0[g][0][h]);
                v1 = _mm_set1_ps(at.phase1[g][0][h]);
            } else {
                v0 = _mm_setr_ps(at.phase0[g][0][h], at.phase0[g][1][h], at.phase0[g][2][h], at.phase0[g][3][h]);
                v1 = _mm_setr_ps(at.phase1[g][0][h], at.phase1[g][1][h], at.phase1[g][2][h], at.phase1[g][3][h]);
            }
            const __m128 phi = _mm_add_ps(_mm_mul_ps(w, v1), _mm_mul_ps(rest, v0));
            __m128 term;
            if constexpr (Bounded) {
                term = _mm_add_ps(_mm_mul_ps(platform::vec::sin4Bounded(phi), amplitude), noise);
            } else {
                term = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(platform::vec::sin4(phi), amplitude), voiced), noise);
            }
            sum = _mm_add_ps(sum, _mm_mul_ps(term, c.weights[h]));
        }
        acc[g] = sum;
    }
}

template <bool Bounded>
void synthesise(const SourceConstants& c, std::span<const float> f0, const std::vector<float>& phases,
                const SegmentTable* segments, std::vector<float>& out) {
    const std::size_t frames = f0.size();
    const __m128 half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    const __m128 framesPerSample = _mm_set1_ps(0.0033333334f);
    const __m128 lastFrame = _mm_set1_ps(static_cast<float>(frames - 1));
    const __m128 four = _mm_set1_ps(4.0f);
    const int last = static_cast<int>(frames - 1);
    FramePositions at;
    __m128 acc[kGroups];
    // Sample indices as floats: exact, since 1,200,000 < 2^24.
    __m128 index = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
    // Each frame's samples are made in a small buffer and appended, which spares clearing the
    // whole result first.
    alignas(16) float target[kSamplesPerFrame];
    for (std::size_t frame = 0; frame < frames; ++frame, out.insert(out.end(), target, target + kSamplesPerFrame)) {
        const float u = f0[frame] > 10.0f ? 1.0f : 0.0f;
        const float noiseLevel = 0.033333335f * (1.0f - u) + 0.003f * u;
        const __m128 noise = _mm_set1_ps(noiseLevel * 0.01f);
        if (Bounded && u == 0.0f) {
            // Unvoiced: (s × 0.1) × 0 is a zero for every finite sine, so each harmonic adds its
            // noise term alone and the frame's samples are all the same.
            __m128 sum = c.bias;
            for (std::size_t h = 0; h < kHarmonics; ++h) sum = _mm_add_ps(sum, _mm_mul_ps(noise, c.weights[h]));
            const __m128 value = platform::vec::tanh4(sum);
            for (std::size_t g = 0; g < kGroups; ++g) _mm_storeu_ps(target + 4 * g, value);
            index = _mm_add_ps(index, _mm_set1_ps(static_cast<float>(kSamplesPerFrame)));
            continue;
        }
        for (std::size_t g = 0; g < kGroups; ++g) {
            __m128 p = _mm_sub_ps(_mm_mul_ps(_mm_add_ps(index, half), framesPerSample), half);
            p = _mm_max_ps(_mm_min_ps(p, lastFrame), zero);
            index = _mm_add_ps(index, four);
            const __m128i low = _mm_cvttps_epi32(p);  // ⌊p⌋, as p ≥ 0
            at.w[g] = _mm_sub_ps(p, _mm_cvtepi32_ps(low));
            at.rest[g] = _mm_sub_ps(one, at.w[g]);
            alignas(16) int lows[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(lows), low);
            at.shared[g] = lows[0] == lows[3];
            if (at.shared[g] && segments && segments->reducible[static_cast<std::size_t>(lows[0])]) {
                at.segment[g] = &segments->entries[static_cast<std::size_t>(lows[0]) * kHarmonics];
                continue;
            }
            at.segment[g] = nullptr;
            for (int lane = 0; lane < 4; ++lane) {
                at.phase0[g][lane] = &phases[static_cast<std::size_t>(lows[lane]) * kHarmonics];
                at.phase1[g][lane] = &phases[static_cast<std::size_t>(std::min(lows[lane] + 1, last)) * kHarmonics];
            }
        }
        frameSum<Bounded>(c, at, u, noise, acc);
        for (std::size_t g = 0; g < kGroups; ++g) _mm_storeu_ps(target + 4 * g, platform::vec::tanh4(acc[g]));
    }
}

}  // namespace

std::vector<float> KokoroAneV3NativeSource::harmonicSource(std::span<const float> f0) const {
    const std::size_t frames = f0.size();
    if (frames == 0 || frames > kMaxFrames || !std::all_of(f0.begin(), f0.end(), [](float v) { return std::isfinite(v); })) {
        throw KokoroAneV3Error::invalidInput("Expected 1...4000 finite F0 frames");
    }
    const std::vector<float> phases = framePhases(f0);
    SourceConstants constants;
    for (std::size_t h = 0; h < kHarmonics; ++h) constants.weights[h] = _mm_set1_ps(parameters_.linearWeights[h]);
    constants.bias = _mm_set1_ps(parameters_.linearBias);
    // A sample phase lies between its two frame phases (up to rounding), so frame phases well
    // inside the sine's fast range keep every sample phase there, and every sine finite.
    const bool bounded = std::all_of(phases.begin(), phases.end(), [](float phase) {
        return std::fabs(phase) <= 0.5f * platform::vec::sineFastLimit;
    });
    std::vector<float> out;
    out.reserve(kSamplesPerFrame * frames);
    if (bounded) {
        const SegmentTable segments = segmentTable(phases, frames);
        synthesise<true>(constants, f0, phases, &segments, out);
    } else {
        synthesise<false>(constants, f0, phases, nullptr, out);
    }
    return out;
}

std::vector<float> KokoroAneV3NativeSource::sourceSpectrum(std::span<const float> waveform) const {
    const std::size_t length = waveform.size();
    if (length == 0 || !std::all_of(waveform.begin(), waveform.end(), [](float v) { return std::isfinite(v); })) {
        throw KokoroAneV3Error::invalidInput("Expected finite nonempty waveform");
    }
    const std::size_t frames = length / kHop + 1;
    const std::size_t blocks = (frames + 3) / 4;
    // Edge replication; the padding frames of the last block read further copies of the last
    // sample, and their results are dropped.
    std::vector<float> extended(blocks * 4 * kHop + kFrameLength);
    for (std::size_t m = 0; m < extended.size(); ++m) {
        const std::size_t source = m < kEdge ? 0 : std::min(m - kEdge, length - 1);
        extended[m] = waveform[source];
    }
    // Rows 0 … 10 real, 11 … 21 imaginary, each coefficient in all four lanes.
    std::vector<float> basis(2 * kBasisCount * 4);
    for (std::size_t n = 0; n < kBasisCount; ++n) {
        std::fill_n(&basis[4 * n], 4, parameters_.realBasis[n]);
        std::fill_n(&basis[4 * (kBasisCount + n)], 4, parameters_.imagBasis[n]);
    }
    std::vector<float> out(2 * kBins * frames);
    const __m128 floor = _mm_set1_ps(1e-14f);

    // Four frames at a time: lane m of x[i] is sample i of frame 4b + m.
    for (std::size_t block = 0; block < blocks; ++block) {
        const std::size_t first = block * 4;
        const float* e = &extended[first * kHop];
        __m128 x[kFrameLength];
        for (std::size_t i = 0; i < kFrameLength; ++i) x[i] = _mm_setr_ps(e[i], e[i + 5], e[i + 10], e[i + 15]);
        const std::size_t valid = std::min<std::size_t>(4, frames - first);
        for (std::size_t k = 0; k < kBins; ++k) {
            const float* real = &basis[4 * k * kFrameLength];
            __m128 re = _mm_mul_ps(_mm_loadu_ps(real), x[0]);
            for (std::size_t i = 1; i < kFrameLength; ++i) re = _mm_add_ps(re, _mm_mul_ps(_mm_loadu_ps(real + 4 * i), x[i]));
            __m128 im = _mm_setzero_ps();
            // The zero-frequency and half-rate bins have no imaginary part, whatever the basis says.
            if (k != 0 && k != kBins - 1) {
                const float* imag = &basis[4 * (kBasisCount + k * kFrameLength)];
                im = _mm_mul_ps(_mm_loadu_ps(imag), x[0]);
                for (std::size_t i = 1; i < kFrameLength; ++i) im = _mm_add_ps(im, _mm_mul_ps(_mm_loadu_ps(imag + 4 * i), x[i]));
            }
            const __m128 magnitude = _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im)), floor));
            const __m128 phase = platform::vec::atan2_4(im, re);
            float* magnitudeRow = &out[k * frames + first];
            float* phaseRow = &out[(k + kBins) * frames + first];
            if (valid == 4) {
                _mm_storeu_ps(magnitudeRow, magnitude);
                _mm_storeu_ps(phaseRow, phase);
            } else {
                alignas(16) float m[4], a[4];
                _mm_store_ps(m, magnitude);
                _mm_store_ps(a, phase);
                std::copy(m, m + valid, magnitudeRow);
                std::copy(a, a + valid, phaseRow);
            }
        }
    }
    return out;
}

}  // namespace coravox
