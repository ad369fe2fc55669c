/*
 * Pins the preset's values and the fixed geometry, and shows that precision and overlap are the
 * only things that tell two configurations apart.
 */
#include "engine/diarization-streaming/offline_sortformer_config.h"

#include <gtest/gtest.h>

namespace coravox {
namespace {

using ModelNames::Sortformer::ModelPrecision;

TEST(OfflineSortformerConfig, ThePresetIsFp16WithEightSecondsOfOverlap) {
    const OfflineSortformerConfig preset = OfflineSortformerConfig::offlineV2_1();
    EXPECT_EQ(preset.precision, ModelPrecision::fp16);
    EXPECT_EQ(preset.overlapOutputFrames, 100);
    EXPECT_EQ(preset.windowOutputFrames, 384);
    EXPECT_EQ(preset.subsamplingFactor, 8);
    EXPECT_EQ(preset.numSpeakers, 4);
    EXPECT_EQ(preset.melFeatures, 128);
    EXPECT_EQ(preset.sampleRate, 16000);
    EXPECT_EQ(preset.melWindow, 400);
    EXPECT_EQ(preset.melStride, 160);
    EXPECT_EQ(preset.windowMelFrames(), 3072);
    // Exact equality holds because the division is done in single precision and rounds to the same
    // float as the literal.
    EXPECT_EQ(preset.frameDurationSeconds(), 0.08f);
}

TEST(OfflineSortformerConfig, OnlyPrecisionAndOverlapVary) {
    OfflineSortformerConfig config(ModelPrecision::palettized, 0);
    EXPECT_EQ(config.precision, ModelPrecision::palettized);
    EXPECT_EQ(config.overlapOutputFrames, 0);
    config.overlapOutputFrames = 500;  // kept as given; the diarizer bounds it where it cuts windows
    config.precision = ModelPrecision::fp16;
    EXPECT_EQ(config.overlapOutputFrames, 500);
    // The window length does not depend on the overlap, even one larger than the 384-frame window.
    EXPECT_EQ(config.windowMelFrames(), 3072);
    // Precision already matches here, so the overlap of 500 alone makes them differ; setting it to
    // 100 restores equality.
    EXPECT_NE(config, OfflineSortformerConfig::offlineV2_1());
    config.overlapOutputFrames = 100;
    EXPECT_EQ(config, OfflineSortformerConfig::offlineV2_1());
}

}  // namespace
}  // namespace coravox
