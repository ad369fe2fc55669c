#pragma once

#include <cstdint>
#include <optional>

#include "engine/foundation/core/tdt_config.h"

namespace coravox {

// The configuration a recognition manager is created with. Immutable; the
// constructor clamps the chunk concurrency to at least 1 and the smallest
// seam gap to at least 0.5 s.
class ASRConfig {
public:
    ASRConfig(std::int64_t sampleRate = 16000, TdtConfig tdtConfig = TdtConfig::defaultConfig(),
              std::int64_t encoderHiddenSize = 1024, std::int64_t parallelChunkConcurrency = 4,
              bool streamingEnabled = true, std::int64_t streamingThreshold = 480000,
              std::optional<bool> melChunkContextOverride = std::nullopt, bool dualDecodeArbitration = false,
              bool seamGapRepair = true, double seamGapRepairMinGapSeconds = 1.5);

    // The process-wide default (the values above), as a copy.
    static ASRConfig defaultConfig();

    std::int64_t sampleRate() const { return sampleRate_; }
    const TdtConfig& tdtConfig() const { return tdtConfig_; }
    std::int64_t encoderHiddenSize() const { return encoderHiddenSize_; }
    std::int64_t parallelChunkConcurrency() const { return parallelChunkConcurrency_; }
    bool streamingEnabled() const { return streamingEnabled_; }
    std::int64_t streamingThreshold() const { return streamingThreshold_; }
    std::optional<bool> melChunkContextOverride() const { return melChunkContextOverride_; }
    bool dualDecodeArbitration() const { return dualDecodeArbitration_; }
    bool seamGapRepair() const { return seamGapRepair_; }
    double seamGapRepairMinGapSeconds() const { return seamGapRepairMinGapSeconds_; }

    // The override when set, else true.
    bool melChunkContext() const { return melChunkContextOverride_.value_or(true); }

    friend bool operator==(const ASRConfig&, const ASRConfig&) = default;

private:
    std::int64_t sampleRate_;
    TdtConfig tdtConfig_;
    std::int64_t encoderHiddenSize_;
    std::int64_t parallelChunkConcurrency_;
    bool streamingEnabled_;
    std::int64_t streamingThreshold_;
    std::optional<bool> melChunkContextOverride_;
    bool dualDecodeArbitration_;
    bool seamGapRepair_;
    double seamGapRepairMinGapSeconds_;
};

}  // namespace coravox
