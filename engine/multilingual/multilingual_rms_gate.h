#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/foundation/audio/finite_samples.h"
#include "engine/foundation/system/environment.h"

namespace coravox {

// An energy gate in front of the multilingual encoder: once a run of quiet chunks reaches the
// hangover count, further quiet chunks are not decoded, only counted on the frame clock.

// Input samples per encoder frame (80 ms at 16 kHz).
inline constexpr std::int64_t kRmsGateSamplesPerFrame = 1280;

// The root-mean-square level of the samples, rounded to float; 0 for none.
float rmsLevel(std::span<const float> samples);
// True when the chunk is empty or its root-mean-square level is strictly below `threshold`.
bool isLowRmsChunk(std::span<const float> samples, float threshold);

// Audio entering the multilingual stream takes non-finite samples as silence (finite_samples.h).
// A chunk and its look-ahead with those samples mended; copied only when one needs it. Views
// into itself, so it stays where it was made.
struct FiniteChunk {
    FiniteChunk(std::span<const float> chunk, std::optional<std::span<const float>> nextChunk);
    FiniteChunk(const FiniteChunk&) = delete;
    FiniteChunk& operator=(const FiniteChunk&) = delete;

    std::span<const float> samples;
    std::optional<std::span<const float>> nextSamples;

private:
    std::vector<float> mended_;
    std::vector<float> mendedNext_;
};

// "CORAVOX_VAD_RMS_THRESHOLD": a number strictly between 0 and 1 switches the gate on; anything
// else (absent, not wholly a number, out of range) gives 0, the gate off.
float vadRmsThresholdFrom(const Environment& environment);
// "CORAVOX_VAD_HANGOVER_CHUNKS": a positive base-10 integer (optional sign); anything else gives 2.
std::int64_t vadHangoverChunksFrom(const Environment& environment);

// The two values for the whole process, read once on first use (thread-safe).
float vadRmsThreshold();
std::int64_t vadHangoverChunks();
// Test hook: forgets the values read, so that the next use reads them from `environment`.
void resetVadGateForTesting(Environment environment = processEnvironment());

// The recogniser's counters the gate step changes, by reference.
struct RmsGateCounters {
    std::int64_t& vadConsecutiveLowChunks;
    std::int64_t& vadSkipCount;
    std::int64_t& absoluteFrameBase;
};

// The gate step of one chunk: true when the chunk is skipped (its frames then count on
// `absoluteFrameBase`, nothing else of the chunk runs). A threshold of 0 or below leaves the
// counters untouched; a chunk that is not low ends the run of low ones.
bool rmsGateSkipsChunk(std::span<const float> samples, RmsGateCounters counters, float threshold = vadRmsThreshold(),
                       std::int64_t hangover = vadHangoverChunks());

}  // namespace coravox
