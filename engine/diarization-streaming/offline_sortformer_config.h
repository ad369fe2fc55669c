#pragma once

#include <cstdint>

#include "engine/hub/models/model_names.h"

namespace coravox {

namespace defaults {

struct OfflineSortformerConfig {
    static constexpr std::int64_t sampleRate = 16000;
    static constexpr std::int64_t melWindow = 400;
    static constexpr std::int64_t melStride = 160;
    static constexpr std::int64_t melFeatures = 128;
    static constexpr std::int64_t subsamplingFactor = 8;
    static constexpr std::int64_t numSpeakers = 4;
    static constexpr std::int64_t windowOutputFrames = 384;
    static constexpr std::int64_t overlapOutputFrames = 100;
};

}  // namespace defaults

// The window geometry of the offline Sortformer model: a recording's log-mel frames are cut into
// windows of 384 output frames (3072 mel frames, 30.72 s) that overlap by `overlapOutputFrames`.
// Only the precision and the overlap vary; the rest is baked into the model file.
struct OfflineSortformerConfig {
    using Defaults = defaults::OfflineSortformerConfig;

    ModelNames::Sortformer::ModelPrecision precision;
    static constexpr std::int64_t windowOutputFrames = Defaults::windowOutputFrames;
    static constexpr std::int64_t subsamplingFactor = Defaults::subsamplingFactor;
    static constexpr std::int64_t numSpeakers = Defaults::numSpeakers;
    static constexpr std::int64_t melFeatures = Defaults::melFeatures;
    static constexpr std::int64_t sampleRate = Defaults::sampleRate;
    static constexpr std::int64_t melWindow = Defaults::melWindow;
    static constexpr std::int64_t melStride = Defaults::melStride;
    // Any value: the diarizer bounds it to 0 … windowOutputFrames − 1 where it cuts windows.
    std::int64_t overlapOutputFrames;

    OfflineSortformerConfig(ModelNames::Sortformer::ModelPrecision precision, std::int64_t overlapOutputFrames);

    // fp16 with 100 frames (8 s) of overlap.
    static OfflineSortformerConfig offlineV2_1();

    // 0.08 s, computed in single precision.
    float frameDurationSeconds() const;
    // 3072.
    std::int64_t windowMelFrames() const { return windowOutputFrames * subsamplingFactor; }

    friend bool operator==(const OfflineSortformerConfig&, const OfflineSortformerConfig&) = default;
};

}  // namespace coravox
