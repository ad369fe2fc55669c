/*
 * Renders the metrics as rounded text for people and converts them to and from JSON at full
 * precision. Both forms treat the GPU figure as optional: the text shows N/A, while the JSON
 * leaves the key out.
 */
#include "engine/foundation/core/asr_performance_metrics.h"

#include <cstdio>

#include "engine/foundation/text/json_number.h"

namespace coravox {

namespace {

// Output is limited to 63 characters plus the terminator; snprintf cuts anything longer instead of
// writing past the buffer.
std::string formatted(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

std::string ASRPerformanceMetrics::summary() const {
    std::string text = "Performance Metrics:\n- Preprocessor: ";
    text += formatted("%.3f", preprocessorTime);
    text += "s\n- Encoder: ";
    text += formatted("%.3f", encoderTime);
    text += "s\n- Decoder: ";
    text += formatted("%.3f", decoderTime);
    text += "s\n- Total: ";
    text += formatted("%.3f", totalProcessingTime);
    text += "s\n- RTFx: ";
    text += formatted("%.1f", rtfx);
    text += "x real-time\n- Peak Memory: ";
    text += formatted("%.1f", peakMemoryMB);
    text += " MB\n- GPU Utilization: ";
    text += gpuUtilization ? formatted("%.1f%%", *gpuUtilization) : std::string("N/A");
    return text;
}

void to_json(nlohmann::json& json, const ASRPerformanceMetrics& metrics) {
    // Starting from a fresh object drops whatever json held, so an old "gpuUtilization" cannot
    // survive when the metrics have none.
    json = nlohmann::json::object();
    json["preprocessorTime"] = metrics.preprocessorTime;
    json["encoderTime"] = metrics.encoderTime;
    json["decoderTime"] = metrics.decoderTime;
    json["totalProcessingTime"] = metrics.totalProcessingTime;
    // The float fields go through floatToJson, the double fields directly. Simply widening 812.34f
    // to double would dump extra digits instead of 812.34.
    json["rtfx"] = floatToJson(metrics.rtfx);
    json["peakMemoryMB"] = floatToJson(metrics.peakMemoryMB);
    if (metrics.gpuUtilization) json["gpuUtilization"] = floatToJson(*metrics.gpuUtilization);
}

void from_json(const nlohmann::json& json, ASRPerformanceMetrics& metrics) {
    // Decoding fills a local first, so a missing or mistyped key throws before the caller's
    // metrics are changed.
    ASRPerformanceMetrics decoded;
    decoded.preprocessorTime = requiredNumber(json, "preprocessorTime");
    decoded.encoderTime = requiredNumber(json, "encoderTime");
    decoded.decoderTime = requiredNumber(json, "decoderTime");
    decoded.totalProcessingTime = requiredNumber(json, "totalProcessingTime");
    decoded.rtfx = requiredFloat(json, "rtfx");
    decoded.peakMemoryMB = requiredFloat(json, "peakMemoryMB");
    if (!isAbsent(json, "gpuUtilization")) decoded.gpuUtilization = requiredFloat(json, "gpuUtilization");
    metrics = decoded;
}

}  // namespace coravox
