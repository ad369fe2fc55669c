/*
 * Pins down the diarization configuration: the values of each preset, the limits applied when a
 * configuration is made, and the rule by which two configurations count as compatible. The first
 * two tests are tables with one row per case, and the last one edits preset fields directly, which
 * bypasses the limits of make().
 */
#include "engine/diarization/sortformer_config.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace coravox {
namespace {

using ModelNames::Sortformer::ModelPrecision;
using ModelNames::Sortformer::Variant;

TEST(SortformerConfigTest, Presets) {
    // The last two columns are derived values. In these rows chunkMelFrames is 8 * (left context +
    // chunkLen + right context) and coreFrames is 8 * chunkLen: for the first row 8 * (1 + 6 + 7)
    // = 112 and 8 * 6 = 48.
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
        // Names the variant in a failure message, as the rows share the same expectations.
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

TEST(SortformerConfigTest, ConstructionBoundsChunkCacheAndUpdatePeriod) {
    // The first five fields go into make(), the stored ones are what must come out of it.
    struct Case {
        std::int64_t chunkLen, fifoLen, spkcacheLen, updatePeriod, silFrames;
        std::int64_t storedChunkLen, storedCacheLen, storedPeriod;
    };
    // A chunk length below 1 becomes 1. The smallest cache depends on the silence frames: 10 rises
    // to 16 with 3 of them, stays 10 with none, and 2 rises to 4. The update period is held
    // between chunkLen and fifoLen + chunkLen: 500 drops to 40 + 6 = 46, and 2 rises to 6.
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

TEST(SortformerConfigTest, CompatibilityComparesWindowFifoAndCache) {
    // The window is compared as a sum, not field by field: 0 + 7 + 7 equals the preset's 1 + 6 +
    // 7, so moving a frame from the left context to the chunk keeps the two compatible.
    SortformerConfig split = SortformerConfig::fastV2();
    split.chunkLen = 7;
    split.chunkLeftContext = 0;
    EXPECT_TRUE(SortformerConfig::fastV2().isCompatible(split));
    // The window is 14 on both sides here; the FIFO lengths 40 and 188 differ.
    EXPECT_FALSE(SortformerConfig::fastV2().isCompatible(SortformerConfig::balancedV2()));

    SortformerConfig huge = SortformerConfig::fastV2();
    // A window sum that overflows makes isCompatible return false, even against itself, whereas
    // the frame counts throw.
    huge.chunkLen = INT64_MAX;
    EXPECT_FALSE(huge.isCompatible(huge));
    EXPECT_THROW(huge.chunkMelFrames(), std::overflow_error);
    EXPECT_THROW(huge.coreFrames(), std::overflow_error);
}

}  // namespace
}  // namespace coravox
