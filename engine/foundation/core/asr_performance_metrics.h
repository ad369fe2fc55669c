#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace coravox {

// Timings, speed and memory of one recognition run.
struct ASRPerformanceMetrics {
    double preprocessorTime = 0;
    double encoderTime = 0;
    double decoderTime = 0;
    double totalProcessingTime = 0;
    float rtfx = 0;
    float peakMemoryMB = 0;
    std::optional<float> gpuUtilization;

    // Eight lines: "Performance Metrics:" and one line per figure.
    std::string summary() const;

    friend bool operator==(const ASRPerformanceMetrics&, const ASRPerformanceMetrics&) = default;
};

// Keyed by the field names; "gpuUtilization" only when present. Decoding
// throws nlohmann::json exceptions for a missing or mistyped required key.
void to_json(nlohmann::json& json, const ASRPerformanceMetrics& metrics);
void from_json(const nlohmann::json& json, ASRPerformanceMetrics& metrics);

}  // namespace coravox
