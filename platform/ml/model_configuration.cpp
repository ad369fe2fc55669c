/*
 * Converts ComputeUnits to its raw integer or name and back, giving an empty optional for values
 * outside the four.
 */
#include "platform/ml/model_configuration.h"

namespace platform::ml {

std::int32_t rawValue(ComputeUnits units) { return static_cast<std::int32_t>(units); }

std::optional<std::string_view> knownComputeUnitsName(ComputeUnits units) {
    switch (units) {
        case ComputeUnits::cpuOnly: return "cpuOnly";
        case ComputeUnits::cpuAndGPU: return "cpuAndGPU";
        case ComputeUnits::all: return "all";
        case ComputeUnits::cpuAndNeuralEngine: return "cpuAndNeuralEngine";
    }
    // Reached because the enum can hold any int32, such as 7.
    return std::nullopt;
}

std::optional<ComputeUnits> computeUnitsFromRaw(std::int32_t raw) {
    // The cast below accepts any integer, so 4 must stop here.
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<ComputeUnits>(raw);
}

}  // namespace platform::ml
