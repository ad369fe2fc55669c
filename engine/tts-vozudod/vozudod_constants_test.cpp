/*
 * Pins down what the rest of the Vozudod code can rely on: the exact error texts and payloads, the
 * variants' raw values, the fixed numbers and the choice of frame bucket. Most checks run over
 * tables of input and expected result, so a new case is usually one more row. The texts and raw
 * values are compared character by character, so rewording a message or renaming a variant has to
 * be matched here.
 */
#include "engine/tts-vozudod/vozudod_constants.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace coravox {
namespace {

// Covers each of the eight kinds, with durationOverflow twice. Its second row uses a negative
// count and 12345678901, which doesn't fit in 32 bits, to show that neither number is clamped or
// narrowed on its way into the text.
TEST(VozudodErrorTest, EveryCaseReadsItsText) {
    struct Case {
        VozudodError error;
        VozudodError::Kind kind;
        std::string text;
    };
    const std::vector<Case> cases = {
        {VozudodError::downloadFailed("offline"), VozudodError::Kind::downloadFailed,
         "Vozudod model download failed: offline"},
        {VozudodError::modelFileNotFound("synthesizer_f256.mlmodelc"), VozudodError::Kind::modelFileNotFound,
         "Vozudod model file not found: synthesizer_f256.mlmodelc"},
        {VozudodError::corruptedModel("encoder.mlmodelc", "x"), VozudodError::Kind::corruptedModel,
         "Vozudod model encoder.mlmodelc failed to load: x"},
        {VozudodError::phonemizationFailed("no words"), VozudodError::Kind::phonemizationFailed,
         "Vozudod phonemization failed: no words"},
        {VozudodError::inputProcessingFailed("speed 0"), VozudodError::Kind::inputProcessingFailed,
         "Vozudod input processing failed: speed 0"},
        {VozudodError::durationOverflow(2100, 2048), VozudodError::Kind::durationOverflow,
         "Predicted duration 2100 frames exceeds the largest bucket (2048); shorten the input chunk."},
        {VozudodError::durationOverflow(-3, 12345678901), VozudodError::Kind::durationOverflow,
         "Predicted duration -3 frames exceeds the largest bucket (12345678901); shorten the input chunk."},
        {VozudodError::predictionFailed("decoder"), VozudodError::Kind::predictionFailed,
         "Vozudod CoreML prediction failed: decoder"},
        {VozudodError::notInitialized(), VozudodError::Kind::notInitialized,
         "Vozudod backend is not initialized; call initialize() first."},
    };
    for (const Case& c : cases) {
        // Adds the expected text to a failure message, which tells the rows apart since they share
        // the same four checks.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_EQ(c.error.errorDescription(), c.text);
        EXPECT_EQ(c.error.localizedDescription(), c.text);
        EXPECT_EQ(std::string(c.error.what()), c.text);
    }
}

// Checks that a payload reaches its accessor unchanged, and that equality looks at the kind and at
// the payload, not at object identity.
TEST(VozudodErrorTest, PayloadsAreKeptAndCompared) {
    const VozudodError corrupted = VozudodError::corruptedModel("encoder.mlmodelc", "x");
    EXPECT_EQ(corrupted.fileName(), "encoder.mlmodelc");
    EXPECT_EQ(corrupted.underlying(), "x");
    const VozudodError overflow = VozudodError::durationOverflow(2100, 2048);
    EXPECT_EQ(overflow.frames(), 2100);
    EXPECT_EQ(overflow.maxFrames(), 2048);
    EXPECT_EQ(VozudodError::downloadFailed("a").message(), "a");

    // Two errors built separately from the same numbers are equal; a difference of one frame is
    // enough to separate them.
    EXPECT_EQ(overflow, VozudodError::durationOverflow(2100, 2048));
    EXPECT_FALSE(overflow == VozudodError::durationOverflow(2101, 2048));
    // Same text, different case.
    EXPECT_FALSE(VozudodError::phonemizationFailed("a") == VozudodError::inputProcessingFailed("a"));
    // The kind and file name match here, so only the underlying cause can make the two differ.
    EXPECT_FALSE(corrupted == VozudodError::corruptedModel("encoder.mlmodelc", "y"));
}

// Raw values serve as folder names on disk and on the hub, so a changed spelling would change
// where the models are looked for.
TEST(VozudodVariantTest, RawValuesAreTheFolderNames) {
    const auto cases = allCases<VozudodVariant>();
    // An ASSERT, because the next lines index the list; with fewer than two entries they would
    // read past its end.
    ASSERT_EQ(cases.size(), 2u);
    EXPECT_EQ(cases[0], VozudodVariant::micro);
    EXPECT_EQ(cases[1], VozudodVariant::nano);
    EXPECT_EQ(rawValue(VozudodVariant::micro), "micro");
    EXPECT_EQ(rawValue(VozudodVariant::nano), "nano");
    EXPECT_EQ(subdirectory(VozudodVariant::micro), "micro");
    EXPECT_EQ(subdirectory(VozudodVariant::nano), "nano");

    // Parsing takes exact matches only: another letter case, a trailing space, an empty string and
    // an unknown name all give no variant, with no fallback to a default.
    const std::vector<std::pair<std::string, std::optional<VozudodVariant>>> built = {
        {"micro", VozudodVariant::micro}, {"nano", VozudodVariant::nano}, {"Micro", std::nullopt},
        {"NANO", std::nullopt},           {"", std::nullopt},             {"micro ", std::nullopt},
        {"pico", std::nullopt},
    };
    // The quotes in the failure message make the empty string and the trailing space visible.
    for (const auto& [raw, variant] : built) EXPECT_EQ(fromRaw<VozudodVariant>(raw), variant) << "'" << raw << "'";

    // Two entries left in the set mean the variants hash and compare as distinct keys.
    const std::unordered_set<VozudodVariant> hashed(cases.begin(), cases.end());
    EXPECT_EQ(hashed.size(), 2u);
}

// The channel count sizes the latent tensor, so the variants can't share one number: at bucket
// 256, micro has 192 × 256 = 49152 values and nano 128 × 256 = 32768.
TEST(VozudodConstantsTest, ChannelsFollowTheVariant) {
    EXPECT_EQ(VozudodConstants::interChannels(VozudodVariant::micro), 192);
    EXPECT_EQ(VozudodConstants::interChannels(VozudodVariant::nano), 128);
}

TEST(VozudodConstantsTest, FixedValues) {
    // maxFrames is declared separately from the bucket list, so this check ties them together. If
    // only one of them changed, the limit given by the constant and the point where bucketFor
    // finds nothing would drift apart.
    EXPECT_EQ(VozudodConstants::maxFrames, VozudodConstants::frameBuckets.back());
    EXPECT_EQ(VozudodConstants::maxFrames, 2048);
    EXPECT_EQ(VozudodConstants::maxPhonemeChunkChars, 240);
    EXPECT_FLOAT_EQ(VozudodConstants::defaultNoiseScale, 0.667f);
    EXPECT_FLOAT_EQ(VozudodConstants::defaultSpeed, 1.0f);
    EXPECT_DOUBLE_EQ(VozudodConstants::edgeFadeMs, 5.0);
    // The fade at each end of a chunk is 120 samples.
    EXPECT_EQ(static_cast<std::int64_t>(VozudodConstants::edgeFadeMs * VozudodConstants::sampleRate / 1000.0), 120);
}

// bucketFor returns the first bucket that is large enough, which is the smallest one only while
// the list is in ascending order. The rows sit on both sides of the limits: 256 still fits the
// first bucket, while 257 moves on to 384. 1025 goes straight to 2048 because no bucket lies
// between 1024 and 2048. Zero frames take the smallest bucket, and 2049 gets none.
TEST(VozudodConstantsTest, TheSmallestBucketThatHoldsTheFrames) {
    const std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> cases = {
        {0, 256},    {1, 256},     {256, 256},   {257, 384},          {384, 384},          {385, 512},
        {640, 640},  {641, 768},   {897, 1024},  {1024, 1024},        {1025, 2048},        {2048, 2048},
        {2049, std::nullopt},      {1'000'000, std::nullopt},
    };
    for (const auto& [frames, bucket] : cases) EXPECT_EQ(VozudodConstants::bucketFor(frames), bucket) << frames;
}

}  // namespace
}  // namespace coravox
