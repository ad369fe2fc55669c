#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::ml {

// Which processors a model may run on. The raw values are stable and appear in
// logs and settings.
enum class ComputeUnits : std::int32_t {
    cpuOnly = 0,
    cpuAndGPU = 1,
    all = 2,
    cpuAndNeuralEngine = 3,
};

std::int32_t rawValue(ComputeUnits units);
// Any raw value 0 to 3; none otherwise.
std::optional<ComputeUnits> computeUnitsFromRaw(std::int32_t raw);
// "cpuOnly", "cpuAndGPU", "all" or "cpuAndNeuralEngine"; none for a value outside the four (each
// caller words that case as its messages need).
std::optional<std::string_view> knownComputeUnitsName(ComputeUnits units);

// How a model is to be opened.
struct ModelConfiguration {
    ComputeUnits computeUnits = ComputeUnits::all;
    bool allowLowPrecisionAccumulationOnGPU = false;
    // The function of a bundle that holds several ("prefill", "generate"); none opens the
    // bundle's default function. Functions of one bundle share its state declarations.
    std::optional<std::string> functionName = std::nullopt;

    friend bool operator==(const ModelConfiguration&, const ModelConfiguration&) = default;
};

}  // namespace platform::ml
