/*
 * Checks the exact summary text and the JSON round trip, with and without the GPU figure, and then
 * that decoding refuses missing and mistyped keys.
 */
#include "engine/foundation/core/asr_performance_metrics.h"

#include <gtest/gtest.h>

namespace coravox {
namespace {

// Several values carry more digits than the summary prints, so its rounding is visible;
// gpuUtilization stays unset.
ASRPerformanceMetrics sample() {
    ASRPerformanceMetrics metrics;
    metrics.preprocessorTime = 0.12345;
    metrics.encoderTime = 1.5;
    metrics.decoderTime = 0.25;
    metrics.totalProcessingTime = 2;
    metrics.rtfx = 31.25f;
    metrics.peakMemoryMB = 812.34f;
    return metrics;
}

TEST(ASRPerformanceMetricsTest, Summary) {
    ASRPerformanceMetrics metrics = sample();
    // 31.25 is exact in binary and lies halfway between two printed values, so it shows as 31.2,
    // the even digit.
    EXPECT_EQ(metrics.summary(),
              "Performance Metrics:\n- Preprocessor: 0.123s\n- Encoder: 1.500s\n- Decoder: 0.250s\n- Total: 2.000s\n"
              "- RTFx: 31.2x real-time\n- Peak Memory: 812.3 MB\n- GPU Utilization: N/A");
    metrics.gpuUtilization = 42.5f;
    const std::string text = metrics.summary();
    // The GPU line is the last one, so the text after the final newline is enough to check.
    EXPECT_EQ(text.substr(text.rfind('\n') + 1), "- GPU Utilization: 42.5%");
}

TEST(ASRPerformanceMetricsTest, JsonLeavesOutAnAbsentGpuUtilization) {
    ASRPerformanceMetrics metrics = sample();
    nlohmann::json json = metrics;
    EXPECT_FALSE(json.contains("gpuUtilization"));
    EXPECT_EQ(json["peakMemoryMB"].dump(), "812.34");
    EXPECT_EQ(json.get<ASRPerformanceMetrics>(), metrics);

    metrics.gpuUtilization = 0.1f;
    json = metrics;
    EXPECT_EQ(json["gpuUtilization"].dump(), "0.1");
    EXPECT_EQ(json.get<ASRPerformanceMetrics>(), metrics);

    // By now json holds the GPU figure too, so the one key erased or replaced in each copy is its
    // only defect. A missing key and a wrong type must raise different nlohmann exceptions.
    for (const char* key : {"preprocessorTime", "encoderTime", "decoderTime", "totalProcessingTime", "rtfx",
                            "peakMemoryMB"}) {
        nlohmann::json missing = json;
        missing.erase(key);
        EXPECT_THROW(missing.get<ASRPerformanceMetrics>(), nlohmann::json::out_of_range) << key;
        nlohmann::json mistyped = json;
        mistyped[key] = true;
        EXPECT_THROW(mistyped.get<ASRPerformanceMetrics>(), nlohmann::json::type_error) << key;
    }
}

}  // namespace
}  // namespace coravox
