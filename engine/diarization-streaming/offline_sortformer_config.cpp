/*
 * Fills the offline window configuration from a precision and an overlap, offers the fp16 preset
 * with the default overlap, and derives the length of one output frame.
 */
#include "engine/diarization-streaming/offline_sortformer_config.h"

namespace coravox {

OfflineSortformerConfig::OfflineSortformerConfig(ModelNames::Sortformer::ModelPrecision precision,
                                                 std::int64_t overlapOutputFrames)
    : precision(precision), overlapOutputFrames(overlapOutputFrames) {}

OfflineSortformerConfig OfflineSortformerConfig::offlineV2_1() {
    return OfflineSortformerConfig(ModelNames::Sortformer::ModelPrecision::fp16, Defaults::overlapOutputFrames);
}

// 160 × 8 / 16000 = 0.08. Each factor is converted first, since integer division would give 0.
float OfflineSortformerConfig::frameDurationSeconds() const {
    return static_cast<float>(melStride) * static_cast<float>(subsamplingFactor) / static_cast<float>(sampleRate);
}

}  // namespace coravox
