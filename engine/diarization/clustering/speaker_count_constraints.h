#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/diarization/clustering/offline_diarizer_records.h"

namespace coravox {

// The caller's speaker-count limits, resolved against the number of embeddings:
// 1 <= minSpeakers <= maxSpeakers <= embedding count.
struct SpeakerCountConstraints {
    std::optional<std::int64_t> numSpeakers;
    std::int64_t minSpeakers = 1;
    std::int64_t maxSpeakers = 1;

    friend bool operator==(const SpeakerCountConstraints&, const SpeakerCountConstraints&) = default;

    static SpeakerCountConstraints resolve(std::int64_t embeddingCount, std::optional<std::int64_t> numSpeakers,
                                           std::optional<std::int64_t> minSpeakers,
                                           std::optional<std::int64_t> maxSpeakers);

    // The output unchanged when the speakers it found keep to the limits (or
    // there are none); otherwise a K-means re-clustering of the embeddings to
    // the nearest allowed count. Taken by value, so a temporary output's
    // responsibilities move through instead of being copied.
    static VBxOutput enforce(VBxOutput output, const std::vector<std::vector<double>>& embeddings,
                             const std::optional<SpeakerCountConstraints>& constraints);
};

}  // namespace coravox
