#include "engine/tts-frontend/audio_post_processor.h"

#include <cmath>
#include <cstddef>

namespace coravox::AudioPostProcessor {
namespace {

// 2π to seven digits: the filter responses are defined with this value.
constexpr float kPostProcessTwoPi = 6.283185f;

constexpr float kRumbleCutoffHz = 80.0f;
constexpr float kDeEssCutoffHz = 6000.0f;
constexpr float kSmoothingCutoffHz = 10000.0f;

float rcTimeConstant(float cutoffHz) { return 1.0f / (cutoffHz * kPostProcessTwoPi); }

// A rate of zero, below zero or not finite gives NaN or exploding filters; such a buffer is left
// as it was.
bool isUsableRate(float sampleRate) { return std::isfinite(sampleRate) && sampleRate > 0.0f; }

}  // namespace

void applyTtsPostProcessing(std::span<float> samples, float sampleRate, float deEssAmount, bool smoothing) {
    if (!isUsableRate(sampleRate)) return;
    removeRumble(samples, sampleRate, kRumbleCutoffHz);
    // The amount is a gain: only a cut is applied, and NaN fails the comparison.
    if (0.0f > deEssAmount) deEss(samples, sampleRate, kDeEssCutoffHz, deEssAmount);
    if (smoothing) smoothHighFrequencies(samples, sampleRate, kSmoothingCutoffHz);
}

void removeRumble(std::span<float> samples, float sampleRate, float cutoffHz) {
    if (samples.size() < 2 || !isUsableRate(sampleRate)) return;
    const float rc = rcTimeConstant(cutoffHz);
    const float dt = 1.0f / sampleRate;
    const float a = rc / (rc + dt);
    float y = 0.0f;
    float previous = samples[0];
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const float x = samples[i];
        y = (y + x - previous) * a;
        previous = x;
        samples[i] = y;
    }
}

void smoothHighFrequencies(std::span<float> samples, float sampleRate, float cutoffHz) {
    if (samples.size() < 2 || !isUsableRate(sampleRate)) return;
    const float rc = rcTimeConstant(cutoffHz);
    const float dt = 1.0f / sampleRate;
    const float a = dt / (rc + dt);
    float y = samples[0];
    for (std::size_t i = 1; i < samples.size(); ++i) {
        y = y * (1.0f - a) + samples[i] * a;
        samples[i] = y;
    }
}

BiquadCoefficients deEssCoefficients(float sampleRate, float cutoffHz, float reductionDb) {
    const float A = std::pow(10.0f, reductionDb / 40.0f);
    const float w0 = cutoffHz * kPostProcessTwoPi / sampleRate;
    // A cutoff between half the sample rate and the rate would give sin ω0 < 0 and poles outside
    // the unit circle; |sin ω0| makes it the shelf at the frequency it aliases to, which is what
    // the formulas already give for a cutoff above the rate.
    const float alpha = std::fabs(std::sin(w0)) / 1.414f;
    const float c = std::cos(w0);
    const float s = 2.0f * std::sqrt(A) * alpha;
    const float b0 = A * ((A + 1.0f) + (A - 1.0f) * c + s);
    const float b1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * c);
    const float b2 = A * ((A + 1.0f) + (A - 1.0f) * c - s);
    const float a0 = (A + 1.0f) - (A - 1.0f) * c + s;
    const float a1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * c);
    const float a2 = (A + 1.0f) - (A - 1.0f) * c - s;
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

void deEss(std::span<float> samples, float sampleRate, float cutoffHz, float reductionDb) {
    if (samples.size() < 3 || !isUsableRate(sampleRate)) return;
    const BiquadCoefficients k = deEssCoefficients(sampleRate, cutoffHz, reductionDb);
    // Transposed direct form II.
    float z1 = 0.0f;
    float z2 = 0.0f;
    for (float& sample : samples) {
        const float x = sample;
        const float y = k.b0 * x + z1;
        z1 = k.b1 * x - k.a1 * y + z2;
        z2 = k.b2 * x - k.a2 * y;
        sample = y;
    }
}

}  // namespace coravox::AudioPostProcessor
