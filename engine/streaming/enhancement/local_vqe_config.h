#pragma once

#include "engine/foundation/core/engine_enums.h"
#include "platform/ml/model_configuration.h"

namespace coravox {

// Samples per model frame (16 ms at 16 kHz).
inline constexpr int kLocalVqeHopSize = 256;

// LocalVqeVariant ("v1.3", "v1.2") and LocalVqeChunk ("16ms", "256ms") with their raw values are
// declared with the engine's other raw-value enumerations; here are the chunk's facts.
// Model frames per call: 1 for 16 ms, 16 for 256 ms.
int framesPerCall(LocalVqeChunk chunk);
// framesPerCall × kLocalVqeHopSize: 256 or 4096.
int samplesPerCall(LocalVqeChunk chunk);

// Which LocalVQE model to run and where. The enhancer is small enough that the CPU serves it
// best by default.
struct LocalVqeConfig {
    LocalVqeVariant variant = LocalVqeVariant::v13;
    LocalVqeChunk chunk = LocalVqeChunk::batch256ms;
    platform::ml::ComputeUnits computeUnits = platform::ml::ComputeUnits::cpuOnly;

    // v1.3, 256 ms chunks, CPU only.
    static LocalVqeConfig defaults() { return {}; }

    friend bool operator==(const LocalVqeConfig&, const LocalVqeConfig&) = default;
};

}  // namespace coravox
