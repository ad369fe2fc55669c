/*
 * Pins down the numbers and texts that the streaming Sortformer configuration and its error type
 * expose. The configuration tests go from the fixed presets, through the bounds that construction
 * puts on raw values, to compatibility and 64-bit overflow, which surfaces as SortformerError; the
 * last test checks that error type by itself. Each test builds its own values and shares no state
 * with the others, so a new case is usually just one more table row.
 */
#include "engine/diarization-streaming/sortformer_config.h"

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/diarization-streaming/sortformer_error.h"

namespace coravox {
namespace {

using ModelNames::Sortformer::ModelPrecision;
using ModelNames::Sortformer::Variant;

// Derived sizes are in mel frames, 8 per output frame. fastV2 gives chunkMelFrames (6 + 1 + 7) × 8
// = 112 and coreFrames 6 × 8 = 48; highContextV2 gives (340 + 1 + 40) × 8 = 3048 and 340 × 8 =
// 2720. The contexts count in the first size and not in the second.
TEST(SortformerConfigTest, Presets) {
    struct Row {
        SortformerConfig config;
        Variant variant;
        std::int64_t chunkLen, rightContext, fifoLen, updatePeriod, chunkMelFrames, coreFrames;
    };
    const std::vector<Row> rows{
        {SortformerConfig::default_(), Variant::fastV2_1, 6, 7, 40, 31, 112, 48},
        {SortformerConfig::fastV2(), Variant::fastV2, 6, 7, 40, 31, 112, 48},
        {SortformerConfig::fastV2_1(), Variant::fastV2_1, 6, 7, 40, 31, 112, 48},
        {SortformerConfig::balancedV2(), Variant::balancedV2, 6, 7, 188, 144, 112, 48},
        {SortformerConfig::balancedV2_1(), Variant::balancedV2_1, 6, 7, 188, 144, 112, 48},
        {SortformerConfig::highContextV2(), Variant::highContextV2, 340, 40, 40, 340, 3048, 2720},
        {SortformerConfig::highContextV2_1(), Variant::highContextV2_1, 340, 40, 40, 340, 3048, 2720},
        {SortformerConfig::efficientV2_1(), Variant::efficientV2_1, 25, 7, 40, 31, 264, 200},
    };
    for (const Row& row : rows) {
        const SortformerConfig& c = row.config;
        // Names the row in a failure message. The default_ and fastV2_1 rows carry the same
        // variant, so their traces read alike.
        SCOPED_TRACE(std::string(ModelNames::Sortformer::name(row.variant)));
        EXPECT_EQ(c.modelVariant, row.variant);
        EXPECT_EQ(c.precision, ModelPrecision::fp16);
        EXPECT_EQ(c.chunkLen, row.chunkLen);
        EXPECT_EQ(c.chunkLeftContext, 1);
        EXPECT_EQ(c.chunkRightContext, row.rightContext);
        EXPECT_EQ(c.fifoLen, row.fifoLen);
        EXPECT_EQ(c.spkcacheLen, 188);
        EXPECT_EQ(c.spkcacheUpdatePeriod, row.updatePeriod);
        EXPECT_EQ(c.spkcacheSilFramesPerSpk, 3);
        EXPECT_FALSE(c.debugMode);
        EXPECT_EQ(c.chunkMelFrames(), row.chunkMelFrames);
        EXPECT_EQ(c.coreFrames(), row.coreFrames);
        EXPECT_EQ(c.frameDurationSeconds(), 0.08f);
        EXPECT_EQ(c.silenceThreshold, 0.2f);
    }
}

// The chunk length has a floor of 1. The cache length has a floor of 4 × (silFrames + 1): 16 for 3
// silence frames and 4 for none, so a cache of 10 is raised in one row and kept in another. The
// update period stays between the chunk length and fifoLen + chunkLen: 500 falls to 40 + 6 = 46,
// and 2 rises to 6.
TEST(SortformerConfigTest, ConstructionBoundsChunkCacheAndUpdatePeriod) {
    struct Case {
        std::int64_t chunkLen, fifoLen, spkcacheLen, updatePeriod, silFrames;
        std::int64_t storedChunkLen, storedCacheLen, storedPeriod;
    };
    const std::vector<Case> cases{
        {0, 40, 188, 31, 3, 1, 188, 31},
        {-5, 40, 188, 31, 3, 1, 188, 31},
        {6, 40, 10, 31, 3, 6, 16, 31},
        {6, 40, 10, 31, 0, 6, 10, 31},
        {6, 40, 2, 31, 0, 6, 4, 31},
        {6, 40, 188, 500, 3, 6, 188, 46},
        {6, 40, 188, 2, 3, 6, 188, 6},
    };
    for (const Case& c : cases) {
        const SortformerConfig config =
            SortformerConfig::make(std::nullopt, ModelPrecision::palettized, c.chunkLen, -2, 0, c.fifoLen,
                                   c.spkcacheLen, c.updatePeriod, 0.3f, c.silFrames, 0.25f, 0.05f, 0.75f, 1.5f, 0.5f,
                                   true);
        EXPECT_EQ(config.chunkLen, c.storedChunkLen);
        EXPECT_EQ(config.spkcacheLen, c.storedCacheLen);
        EXPECT_EQ(config.spkcacheUpdatePeriod, c.storedPeriod);
        EXPECT_EQ(config.chunkLeftContext, -2) << "kept as given";
        EXPECT_EQ(config.spkcacheSilFramesPerSpk, c.silFrames);
        EXPECT_FALSE(config.modelVariant);
        EXPECT_TRUE(config.debugMode);
    }
}

// The window is compared as a sum: 7 + 0 + 7 equals 6 + 1 + 7, so a different split stays
// compatible. balancedV2 has the same window of 14 but a FIFO of 188 against 40.
TEST(SortformerConfigTest, CompatibilityComparesWindowFifoAndCache) {
    SortformerConfig split = SortformerConfig::fastV2();
    split.chunkLen = 7;
    split.chunkLeftContext = 0;
    EXPECT_TRUE(SortformerConfig::fastV2().isCompatible(split));
    EXPECT_FALSE(SortformerConfig::fastV2().isCompatible(SortformerConfig::balancedV2()));

    SortformerConfig huge = SortformerConfig::fastV2();
    // Writing the field directly bypasses the bounds in make, so the overflow appears only when
    // sizes are computed. isCompatible then answers false, even against itself, while the size
    // methods throw.
    huge.chunkLen = INT64_MAX;
    EXPECT_FALSE(huge.isCompatible(huge));
    EXPECT_THROW(huge.chunkMelFrames(), SortformerError);
    EXPECT_THROW(huge.coreFrames(), SortformerError);
}

// INT64_MAX / 2 + 1 is 2^62 and still fits; times 4 it does not. In the third case the silence
// floor is only 16, which leaves the sum 1 + INT64_MAX to overflow.
TEST(SortformerConfigTest, NormalisationRefusesBoundsBeyond64Bits) {
    const auto make = [](std::int64_t chunkLen, std::int64_t fifoLen, std::int64_t silFrames) {
        return SortformerConfig::make(std::nullopt, ModelPrecision::fp16, chunkLen, 1, 7, fifoLen, 188, 31, 0.2f,
                                      silFrames, 0.25f, 0.05f, 0.75f, 1.5f, 0.5f, false);
    };
    for (const auto& build : std::vector<std::function<void()>>{
             [&] { make(6, 40, INT64_MAX); },      // silence floor: (sil + 1) overflows
             [&] { make(6, 40, INT64_MAX / 2); },  // silence floor: 4 × (sil + 1) overflows
             [&] { make(INT64_MAX, 1, 3); },       // update-period ceiling: fifoLen + chunkLen overflows
         }) {
        try {
            build();
            ADD_FAILURE() << "an overflowing bound was accepted";
        } catch (const SortformerError& error) {
            EXPECT_EQ(error.kind(), SortformerError::Kind::configurationError);
            // rfind from position 0 can match only at the very start, which makes this a prefix
            // test and leaves the detail text open.
            EXPECT_EQ(std::string(error.what()).rfind("Configuration error: ", 0), 0u) << error.what();
        }
    }
}

TEST(SortformerErrorTest, DescriptionsArePrefixAndDetail) {
    using Kind = SortformerError::Kind;
    const std::vector<std::pair<SortformerError, std::string>> cases{
        {SortformerError::modelLoadFailed("x"), "Failed to load Sortformer model: x"},
        {SortformerError::preprocessorFailed("x"), "Preprocessor failed: x"},
        {SortformerError::inferenceFailed("x"), "Inference failed: x"},
        {SortformerError::invalidState("x"), "Invalid state: x"},
        {SortformerError::configurationError("x"), "Configuration error: x"},
        {SortformerError::insufficientChunkLength("x"), "Insufficient chunk length: x"},
        {SortformerError::insufficientPredsLength("x"), "Insufficient preds length: x"},
        {SortformerError::notInitialized(), "Sortformer diarizer not initialized. Call initialize() first."},
        {SortformerError::invalidAudioData(), "Invalid audio data provided."},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.errorDescription(), text);
        EXPECT_STREQ(error.what(), text.c_str());
    }
    EXPECT_EQ(SortformerError::inferenceFailed("a").kind(), Kind::inferenceFailed);
    // Equality covers the detail as well as the kind.
    EXPECT_EQ(SortformerError::inferenceFailed("a"), SortformerError::inferenceFailed("a"));
    EXPECT_FALSE(SortformerError::inferenceFailed("a") == SortformerError::inferenceFailed("b"));
}

}  // namespace
}  // namespace coravox
