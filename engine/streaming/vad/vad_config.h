#pragma once

#include <cstddef>
#include <vector>

#include "platform/ml/model_configuration.h"

namespace coravox {

// Settings of the Silero voice-activity detector.
struct VadConfig {
    // A chunk whose speech probability reaches this counts as voice.
    float defaultThreshold = 0.85f;
    // Kept and handed back; no operation behaves differently by it.
    bool debugMode = false;
    platform::ml::ComputeUnits computeUnits = platform::ml::ComputeUnits::cpuAndNeuralEngine;

    // 0.85, debug off, CPU and Neural Engine.
    static VadConfig defaults() { return {}; }

    friend bool operator==(const VadConfig&, const VadConfig&) = default;
};

// The detector's recurrent state between two chunks: the network's hidden and cell state and the
// end of the previous chunk, which the network sees in front of the next one.
struct VadState {
    static constexpr std::size_t stateLength = 128;
    static constexpr std::size_t contextLength = 64;

    std::vector<float> hiddenState;
    std::vector<float> cellState;
    std::vector<float> context;

    // 128 zeros, 128 zeros and 64 zeros.
    static VadState initial() {
        return {std::vector<float>(stateLength, 0.0f), std::vector<float>(stateLength, 0.0f),
                std::vector<float>(contextLength, 0.0f)};
    }

    friend bool operator==(const VadState&, const VadState&) = default;
};

// The detector's verdict on one chunk.
struct VadResult {
    float probability = 0;
    bool isVoiceActive = false;
    double processingTime = 0;  // seconds spent on the chunk
    VadState outputState;       // to feed into the next chunk
};

}  // namespace coravox
