#include "engine/diarization-streaming/testing/sortformer_toy_voices.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace coravox::sortformertest {

namespace {

constexpr double kSortformerToyVoiceRate = 16000.0;

// Two tones inside each group's frequency span (Sortformer front end: 128 Slaney mel bands over
// 0-8 kHz, so the groups span about 0-0.75, 0.75-1.65, 1.65-3.6 and 3.6-8 kHz); two tones keep
// a voice from being a single band.
constexpr double kSortformerToyVoiceTones[kToyBandGroups][2] = {
    {300.0, 500.0},
    {1000.0, 1300.0},
    {2200.0, 2900.0},
    {4500.0, 6000.0},
};

}  // namespace

std::vector<float> voice(std::int64_t slot, std::int64_t sampleCount, float amplitude) {
    if (slot < 0 || slot >= kToyBandGroups) throw std::out_of_range("toy voice slot outside 0-3");
    std::vector<float> samples(static_cast<std::size_t>(std::max<std::int64_t>(sampleCount, 0)));
    const double* tones = kSortformerToyVoiceTones[slot];
    for (std::size_t n = 0; n < samples.size(); ++n) {
        const double t = static_cast<double>(n) / kSortformerToyVoiceRate;
        const double mix = std::sin(2 * std::numbers::pi * tones[0] * t) + std::sin(2 * std::numbers::pi * tones[1] * t);
        samples[n] = static_cast<float>(0.5 * amplitude * mix);
    }
    return samples;
}

std::vector<float> silence(std::int64_t sampleCount) {
    return std::vector<float>(static_cast<std::size_t>(std::max<std::int64_t>(sampleCount, 0)), 0.0f);
}

std::optional<std::int64_t> loudestBandGroup(std::span<const float> melFrame) {
    const std::size_t bands = std::min<std::size_t>(melFrame.size(), kToyMelBands);
    std::optional<std::int64_t> loudest;
    float loudestValue = kToyLoudLogMel;
    for (std::size_t band = 0; band < bands; ++band) {
        // Strictly above: the first group reaching the peak wins a tie.
        if (melFrame[band] > loudestValue) {
            loudestValue = melFrame[band];
            loudest = static_cast<std::int64_t>(band) / kToyBandsPerGroup;
        }
    }
    return loudest;
}

std::array<float, 4> slotProbabilities(std::span<const float> melFrame) {
    std::array<float, 4> slots;
    slots.fill(kToyInactiveProbability);
    if (const auto group = loudestBandGroup(melFrame)) slots[static_cast<std::size_t>(*group)] = kToyActiveProbability;
    return slots;
}

}  // namespace coravox::sortformertest
