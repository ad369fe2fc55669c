/*
 * Checks the recognition settings and the error texts. The settings tests build a config and read
 * it back through its getters, covering the defaults, the two clamped values and the optional
 * override. The error test runs a table of errors against their exact wording, then checks that a
 * wrapped cause comes back out.
 */
#include "engine/foundation/core/asr_config.h"

#include <gtest/gtest.h>

#include "engine/foundation/core/asr_error.h"

namespace coravox {
namespace {

TEST(ASRConfigTest, DefaultsCarryTheTransducerDefaults) {
    const ASRConfig config = ASRConfig::defaultConfig();
    EXPECT_EQ(config.sampleRate(), 16000);
    EXPECT_EQ(config.tdtConfig(), TdtConfig::defaultConfig());
    EXPECT_EQ(config.tdtConfig().blankId, 8192);
    // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(config.tdtConfig().durationBins, (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(config.parallelChunkConcurrency(), 4);
    EXPECT_EQ(config.streamingThreshold(), 480000);
    EXPECT_TRUE(config.seamGapRepair());
    EXPECT_EQ(config.seamGapRepairMinGapSeconds(), 1.5);
}

TEST(ASRConfigTest, ClampsConcurrencyAndTheSmallestGap) {
    struct Case {
        std::int64_t concurrency;
        double gap;
        std::int64_t heldConcurrency;
        double heldGap;
    };
    // The rows cover values below, at and above each limit: 0 and -3 are held as 1 while 8 stays,
    // and 0.2 and -1 are held as 0.5 while 0.7 stays.
    const Case cases[] = {{0, 0.2, 1, 0.5}, {-3, 0.7, 1, 0.7}, {1, 0.5, 1, 0.5}, {8, -1, 8, 0.5}};
    for (const Case& c : cases) {
        const ASRConfig config(16000, {}, 1024, c.concurrency, true, 480000, std::nullopt, false, true, c.gap);
        EXPECT_EQ(config.parallelChunkConcurrency(), c.heldConcurrency) << c.concurrency;
        // Exact comparison of doubles works here because the clamp returns either its input or the
        // literal 0.5, with no arithmetic.
        EXPECT_EQ(config.seamGapRepairMinGapSeconds(), c.heldGap) << c.gap;
    }
}

TEST(ASRConfigTest, MelChunkContextFollowsTheOverride) {
    EXPECT_TRUE(ASRConfig().melChunkContext());
    // False is the telling value, since true is also the result with no override.
    for (bool value : {true, false}) {
        const ASRConfig config(16000, {}, 1024, 4, true, 480000, value);
        EXPECT_EQ(config.melChunkContext(), value);
    }
}

TEST(ASRErrorTest, Descriptions) {
    const std::exception_ptr underlying = std::make_exception_ptr(std::runtime_error("disk gone"));
    struct Case {
        ASRError error;
        const char* description;
    };
    const Case cases[] = {
        {ASRError::processingFailed("x"), "ASR processing failed: x"},
        {ASRError::unsupportedPlatform("Needs macOS 15"), "Needs macOS 15"},
        {ASRError::streamingConversionFailed(underlying), "Streaming audio conversion failed: disk gone"},
        {ASRError::fileAccessFailed("/tmp/a.wav", underlying), "Failed to access audio file at /tmp/a.wav: disk gone"},
        {ASRError::encoderInstantiationFailed("e"), "Encoder ANE program failed to instantiate: e"},
        {ASRError::notInitialized(), "AsrManager not initialized. Call initialize() first."},
        {ASRError::invalidAudioData(), "Invalid audio data provided. Must be at least 300ms of 16kHz audio."},
        {ASRError::modelLoadFailed(), "Failed to load Parakeet CoreML models."},
        {ASRError::modelCompilationFailed(), "CoreML model compilation failed after recovery attempts."},
    };
    for (const Case& c : cases) {
        // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(c.error.what(), c.description);
        EXPECT_EQ(c.error.errorDescription(), c.description);
    }
    // Two exception_ptr values are equal only when they refer to the same exception object, so an
    // equal message would not be enough.
    EXPECT_EQ(ASRError::fileAccessFailed("/a", underlying).underlying(), underlying);
}

}  // namespace
}  // namespace coravox
