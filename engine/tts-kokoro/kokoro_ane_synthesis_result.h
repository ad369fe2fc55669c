#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/core/engine_enums.h"

namespace coravox {

// KokoroAneStage and its raw values (rawValue, fromRaw, allCases) live in engine_enums.h; the
// store loads the stages in allCases order.

// The compiled bundle of a stage; three carry "_v2" because that is their name in the model
// repository, not something derived from the raw value.
std::string_view bundleName(KokoroAneStage stage);

// Milliseconds spent in each part of one run; the last three are filled only by V3 runs.
struct KokoroAneStageTimings {
    double albert = 0;
    double postAlbert = 0;
    double alignment = 0;
    double prosody = 0;
    double noise = 0;
    double vocoder = 0;
    double tail = 0;
    double nativeSource = 0;
    double decoder = 0;
    double generator = 0;

    // The ten fields added in declaration order.
    double totalMs() const;

    bool operator==(const KokoroAneStageTimings&) const = default;
};

// What one run, or one whole text, produces.
struct KokoroAneSynthesisResult {
    std::vector<float> samples;
    int sampleRate = 24000;
    // Including the boundary tokens.
    int encoderTokens = 0;
    // Sum of the predicted durations.
    int acousticFrames = 0;
    std::vector<std::int32_t> inputIds;
    std::vector<std::int32_t> predictedDurations;
    // Set by the manager; the back ends leave it empty.
    std::optional<std::string> normalizedText;
    std::string phonemes;
    KokoroAneStageTimings timings;
    // True when the V3 decoder-bucket path produced the audio.
    bool usedFastVocoder = false;

    KokoroAneSynthesisResult() = default;
    // The argument order of the memberwise form, with timings fifth.
    KokoroAneSynthesisResult(std::vector<float> samples, int sampleRate, int encoderTokens, int acousticFrames,
                             KokoroAneStageTimings timings, std::vector<std::int32_t> inputIds,
                             std::vector<std::int32_t> predictedDurations, std::optional<std::string> normalizedText,
                             std::string phonemes, bool usedFastVocoder);

    double durationSeconds() const;

    // Joins chunk results in text order: samples and ids concatenated, counts and timings summed,
    // the first chunk's rate (24000 for none), no text, and usedFastVocoder only when every chunk
    // (and at least one) had it.
    static KokoroAneSynthesisResult merged(const std::vector<KokoroAneSynthesisResult>& results);

    bool operator==(const KokoroAneSynthesisResult&) const = default;
};

}  // namespace coravox
