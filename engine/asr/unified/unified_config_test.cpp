/*
 * Pins the numbers derived from a streaming geometry, the records that validation must refuse, the
 * spelling of the encoder precisions, and the way offline windows are laid over a recording. Most
 * cases start from one valid preset and change a single field, so a failure points at that field.
 * Expected values are written out as literals rather than recomputed with the formulas under test.
 */
#include "engine/asr/unified/unified_config.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>

namespace coravox {
namespace {

// Positional initialisation depends on the field order of UnifiedConfig; since every field is a
// 64-bit integer, swapping two of them there would still compile and silently change these
// records.
UnifiedConfig preset(std::int64_t chunk, std::int64_t right) {
    return UnifiedConfig{70, chunk, right, 16000, 1280, 128, 2, 640, 1024, 10};
}

struct DerivedCase {
    std::int64_t chunk, right;
    std::int64_t latencyMs, windowSamples, chunkSamples, rightSamples;
    std::string suffix;
};

TEST(UnifiedConfigTest, DerivedValuesOfThePresets) {
    // First row: (13 + 13) * 1280 * 1000 / 16000 is 2080 ms, and (70 + 13 + 13) * 1280 is 122880
    // samples. The left context adds to the window but not to the latency.
    const DerivedCase cases[] = {
        {13, 13, 2080, 122880, 16640, 16640, "70_13_13"},
        {7, 7, 1120, 107520, 8960, 8960, "70_7_7"},
        {2, 2, 320, 94720, 2560, 2560, "70_2_2"},
        {7, 1, 640, 99840, 8960, 1280, "70_7_1"},
    };
    for (const auto& c : cases) {
        const UnifiedConfig config = preset(c.chunk, c.right);
        SCOPED_TRACE(c.suffix);
        EXPECT_EQ(config.latencyMs(), c.latencyMs);
        EXPECT_EQ(config.windowSamples(), c.windowSamples);
        EXPECT_EQ(config.chunkSamples(), c.chunkSamples);
        EXPECT_EQ(config.rightSamples(), c.rightSamples);
        EXPECT_EQ(config.contextSuffix(), c.suffix);
        EXPECT_NO_THROW(config.validate());
    }
}

TEST(UnifiedConfigTest, LatencyTruncates) {
    UnifiedConfig config = preset(1, 0);
    config.frameSamples = 7;  // 7000 / 16000 ms
    EXPECT_EQ(config.latencyMs(), 0);
    // 17000 / 16000 truncates to 1.
    config.frameSamples = 17;
    EXPECT_EQ(config.latencyMs(), 1);
}

TEST(UnifiedConfigTest, ValidateRejectsBrokenRecords) {
    struct Case {
        const char* name;
        // A captureless lambda converts to this plain function pointer, so each row can carry its
        // own edit.
        void (*breakIt)(UnifiedConfig&);
    };
    // The blank index 2^31 is one above the 32-bit maximum. For the window row the frame sum still
    // fits, and multiplying by 1280 overflows. The latency row keeps the window product near a
    // hundredth of the 64-bit limit, so it passes that check and fails only at the factor 1000.
    const Case cases[] = {
        {"zero sample rate", [](UnifiedConfig& c) { c.sampleRate = 0; }},
        {"zero frame samples", [](UnifiedConfig& c) { c.frameSamples = 0; }},
        {"negative left frames", [](UnifiedConfig& c) { c.leftFrames = -1; }},
        {"negative right frames", [](UnifiedConfig& c) { c.rightFrames = -1; }},
        {"negative symbol limit", [](UnifiedConfig& c) { c.maxSymbolsPerFrame = -1; }},
        {"negative hidden size", [](UnifiedConfig& c) { c.decoderHidden = -1; }},
        {"blank beyond 32 bits", [](UnifiedConfig& c) { c.blankIdx = std::int64_t{1} << 31; }},
        {"window overflows", [](UnifiedConfig& c) { c.leftFrames = std::numeric_limits<std::int64_t>::max() / 2; }},
        {"latency overflows",
         [](UnifiedConfig& c) { c.chunkFrames = std::numeric_limits<std::int64_t>::max() / 1280 / 100; }},
    };
    for (const auto& c : cases) {
        // A fresh preset for each row keeps one broken field from hiding the effect of the next.
        UnifiedConfig config = preset(13, 13);
        c.breakIt(config);
        EXPECT_THROW(config.validate(), std::invalid_argument) << c.name;
    }
}

TEST(UnifiedEncoderPrecisionTest, RawValuesAreExact) {
    EXPECT_EQ(rawValue(UnifiedEncoderPrecision::int8), "int8");
    EXPECT_EQ(rawValue(UnifiedEncoderPrecision::fp16), "fp16");
    EXPECT_EQ(fromRaw<UnifiedEncoderPrecision>("fp16"), UnifiedEncoderPrecision::fp16);
    // Matching is exact: different case, an unlisted precision and empty text all give nullopt.
    for (const char* other : {"INT8", "Fp16", "fp32", ""}) {
        EXPECT_EQ(fromRaw<UnifiedEncoderPrecision>(other), std::nullopt) << other;
    }
    const auto cases = allCases<UnifiedEncoderPrecision>();
    ASSERT_EQ(cases.size(), 2u);
    EXPECT_EQ(cases[0], UnifiedEncoderPrecision::int8);
    EXPECT_EQ(cases[1], UnifiedEncoderPrecision::fp16);
}

TEST(UnifiedBatchLayoutTest, WindowSizesInUse) {
    const UnifiedBatchLayout layout(preset(13, 13));
    EXPECT_EQ(layout.batchWindowSamples(), 239360);
    // Two seconds are 32000 samples, exactly 25 frames of 1280, so rounding removes nothing here.
    EXPECT_EQ(layout.overlapSamples(), 32000);
    EXPECT_EQ(layout.stepSamples(), 207360);
}

TEST(UnifiedBatchLayoutTest, OverlapIsAtMostHalfAWindow) {
    UnifiedConfig config = preset(13, 13);
    config.sampleRate = 1000;  // 15000-sample window, 2 s = 2000 samples
    config.frameSamples = 4000;
    const UnifiedBatchLayout layout(config);
    EXPECT_EQ(layout.batchWindowSamples(), 12000);
    EXPECT_EQ(layout.overlapSamples(), 0);  // min(6000, 2000) rounds down to no whole frame
    // The layout above holds its own copy of the record, so this edit affects only the one built
    // next.
    config.frameSamples = 1000;
    const UnifiedBatchLayout fine(config);
    EXPECT_EQ(fine.batchWindowSamples(), 15000);
    EXPECT_EQ(fine.overlapSamples(), 2000);
}

TEST(UnifiedBatchLayoutTest, WindowStarts) {
    const UnifiedBatchLayout layout(preset(13, 13));
    struct Case {
        std::int64_t total;
        std::vector<std::int64_t> starts;
    };
    // The totals sit on both sides of each boundary. At 239360 the first window covers everything;
    // one sample more makes 207360 + 32000 fall below the total, which opens a second window.
    const Case cases[] = {
        {-5, {}},
        {0, {}},
        {1, {0}},
        {207360, {0}},
        {239360, {0}},
        {239361, {0, 207360}},
        {480000, {0, 207360, 414720}},
        // The third window would hold only the overlap: 414720 + 32000 is not below the total.
        {446720, {0, 207360}},
        {446721, {0, 207360, 414720}},
    };
    for (const auto& c : cases) EXPECT_EQ(layout.windowStarts(c.total), c.starts) << c.total;
}

TEST(UnifiedBatchLayoutTest, RefusesLayoutsThatCannotAdvance) {
    UnifiedConfig config = preset(13, 13);
    // One sample longer than the 15 s window, so the division gives zero whole frames.
    config.frameSamples = 16000 * 15 + 1;
    EXPECT_THROW(UnifiedBatchLayout{config}, std::invalid_argument);
    // Here validate has to throw first, as the window computation would divide by zero.
    config.frameSamples = 0;
    EXPECT_THROW(UnifiedBatchLayout{config}, std::invalid_argument);
}

}  // namespace
}  // namespace coravox
