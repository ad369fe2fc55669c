#pragma once

#include <span>

// Clean-up filters for synthesized mono speech. Every operation works in place on the caller's
// buffer, starts its filter from rest, allocates nothing and computes in 32-bit floats; none
// fails. Cutoffs are taken as given, even at or above half the sample rate. A sample rate that is
// not finite and positive leaves the buffer as it was.
namespace coravox::AudioPostProcessor {

// Rumble removal at 80 Hz, then a 6000 Hz high-shelf cut of `deEssAmount` dB when the amount is
// negative (zero, positive and NaN amounts skip it), then smoothing at 10000 Hz when asked.
void applyTtsPostProcessing(std::span<float> samples, float sampleRate, float deEssAmount, bool smoothing);

// One-pole RC high-pass. Sample 0 is kept; the output starts from rest at sample 1, so a
// constant signal becomes its first sample followed by zeros.
void removeRumble(std::span<float> samples, float sampleRate, float cutoffHz);

// High shelf (slope 1): frequencies well above the cutoff change by `reductionDb` dB, the cutoff
// itself by half as much, low frequencies pass. Buffers under three samples are left alone. A
// cutoff past half the sample rate acts as the frequency it aliases to, so the filter stays stable.
void deEss(std::span<float> samples, float sampleRate, float cutoffHz, float reductionDb);

// One-pole RC low-pass (exponential smoothing) seeded with sample 0, which is kept.
void smoothHighFrequencies(std::span<float> samples, float sampleRate, float cutoffHz);

// Normalised biquad coefficients (a0 divided out) for y = b0·x + b1·x₋₁ + b2·x₋₂ − a1·y₋₁ − a2·y₋₂.
struct BiquadCoefficients {
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

// The coefficients `deEss` runs with.
BiquadCoefficients deEssCoefficients(float sampleRate, float cutoffHz, float reductionDb);

}  // namespace coravox::AudioPostProcessor
