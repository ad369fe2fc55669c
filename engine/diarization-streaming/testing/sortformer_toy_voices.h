#pragma once

// Sounds the Sortformer toys can tell apart, and the one rule by which they do. The 128 mel
// bands of a frame (the Sortformer front end's log-mel values) fall in four groups of 32; a
// voice is 16 kHz audio whose energy lies in one group, and a toy row's slot k is active when
// group k of its first mel frame is loud and the loudest.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace coravox::sortformertest {

inline constexpr std::int64_t kToyBandGroups = 4;
inline constexpr std::int64_t kToyBandsPerGroup = 32;
inline constexpr std::int64_t kToyMelBands = kToyBandGroups * kToyBandsPerGroup;
// A group is loud when one of its log-mel values exceeds this; silence sits near ln(2^-24).
inline constexpr float kToyLoudLogMel = -5.0f;
inline constexpr float kToyActiveProbability = 0.95f;
inline constexpr float kToyInactiveProbability = 0.05f;

// `sampleCount` samples at 16 kHz of tones whose log-mel energy lies in band group `slot`
// (0 to 3); `amplitude` is the peak of the mix.
std::vector<float> voice(std::int64_t slot, std::int64_t sampleCount, float amplitude = 0.5f);
// Samples of silence.
std::vector<float> silence(std::int64_t sampleCount);

// The loudest band group of one mel frame (its first 128 values; fewer are read as they are)
// when it is loud; none for a quiet frame.
std::optional<std::int64_t> loudestBandGroup(std::span<const float> melFrame);
// The four slot probabilities of one row whose first values are a mel frame: the loudest loud
// group's slot active, the others (all of them for silence) inactive.
std::array<float, 4> slotProbabilities(std::span<const float> melFrame);

}  // namespace coravox::sortformertest
