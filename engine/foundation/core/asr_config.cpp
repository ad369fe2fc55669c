/*
 * Builds the settings object, raising two values that are too low and storing the rest as given,
 * and hands out one shared default by copy.
 */
#include "engine/foundation/core/asr_config.h"

#include <algorithm>

namespace coravox {

// Low values are raised without an error: a concurrency of -3 is held as 1, and a gap of 0.2 as
// 0.5.
ASRConfig::ASRConfig(std::int64_t sampleRate, TdtConfig tdtConfig, std::int64_t encoderHiddenSize,
                     std::int64_t parallelChunkConcurrency, bool streamingEnabled, std::int64_t streamingThreshold,
                     std::optional<bool> melChunkContextOverride, bool dualDecodeArbitration, bool seamGapRepair,
                     double seamGapRepairMinGapSeconds)
    : sampleRate_(sampleRate),
      tdtConfig_(std::move(tdtConfig)),
      encoderHiddenSize_(encoderHiddenSize),
      parallelChunkConcurrency_(std::max<std::int64_t>(parallelChunkConcurrency, 1)),
      streamingEnabled_(streamingEnabled),
      streamingThreshold_(streamingThreshold),
      melChunkContextOverride_(melChunkContextOverride),
      dualDecodeArbitration_(dualDecodeArbitration),
      seamGapRepair_(seamGapRepair),
      // Written as a comparison so that NaN, which is not below 0.5, is kept as given.
      seamGapRepairMinGapSeconds_(seamGapRepairMinGapSeconds < 0.5 ? 0.5 : seamGapRepairMinGapSeconds) {}

// The static is built once, on the first call, even if several threads arrive together.
ASRConfig ASRConfig::defaultConfig() {
    static const ASRConfig value;
    return value;
}

}  // namespace coravox
