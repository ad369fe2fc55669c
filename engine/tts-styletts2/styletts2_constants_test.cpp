/*
 * Checks the fixed numbers of the StyleTTS2 pipeline, the chunk limit worked out from a bucket
 * list, and the error type. Constants are compared with literals, so changing one means changing
 * it here too. Each error factory is run through a table and read back through all the listed
 * accessors, also those its kind does not fill, which must return an empty string or 0. The tests
 * share no state and load no model.
 */
#include "engine/tts-styletts2/styletts2_constants.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace coravox {
namespace {

TEST(StyleTTS2ConstantsTest, ChunkLimitIsOneBelowTheLargestBucket) {
    EXPECT_EQ(StyleTTS2Constants::maxPhonemeChunkChars, 255);
    struct Case {
        std::vector<std::int64_t> buckets;
        std::int64_t largest;
        std::int64_t chunk;
    };
    // {512, 128} is unsorted, so taking the last entry as the largest would give 128 instead of
    // 512. An empty list has a largest bucket of 0, yet its chunk limit is 255 and not −1.
    const std::vector<Case> cases{
        {{64, 128, 256}, 256, 255},
        {{}, 0, 255},
        {{64}, 64, 63},
        {{512, 128}, 512, 511},
    };
    for (const Case& c : cases) {
        // The lists have 3, 0, 1 and 2 entries, so the printed size is enough to tell which case
        // failed.
        EXPECT_EQ(StyleTTS2Constants::largestBucket(c.buckets), c.largest) << c.buckets.size();
        EXPECT_EQ(StyleTTS2Constants::phonemeChunkChars(c.buckets), c.chunk) << c.buckets.size();
    }
}

TEST(StyleTTS2ConstantsTest, FixedValues) {
    namespace C = StyleTTS2Constants;
    EXPECT_EQ(C::sampleRate, 24000);
    EXPECT_EQ(C::hopSamples, 300);
    EXPECT_EQ(C::tailTrimSamples, 50);
    EXPECT_EQ(C::defaultBertTokens, 57);
    // Both sides are vectors so that one comparison covers length, order and values.
    EXPECT_EQ(std::vector<std::int64_t>(C::bucketTokenSizes.begin(), C::bucketTokenSizes.end()),
              (std::vector<std::int64_t>{64, 128, 256}));
    EXPECT_EQ(C::melNFFT, 2048);
    EXPECT_EQ(C::melWinLength, 1200);
    EXPECT_EQ(C::melHopLength, 300);
    EXPECT_EQ(C::melNMels, 80);
    EXPECT_EQ(C::melFilterSampleRate, 16000);
    EXPECT_EQ(C::melLogMean, -4.0f);
    EXPECT_EQ(C::melLogStd, 4.0f);
    // 1e-5 has no exact binary form, so its float and double values differ. Without the cast the
    // comparison would be made in double and fail.
    EXPECT_EQ(C::melLogEpsilon, static_cast<float>(1e-5));
    EXPECT_EQ(C::diffusionSteps, 5);
    // The literal is a double, and 0.0001 is not exact in binary either, so this holds only while
    // the constant keeps double precision.
    EXPECT_EQ(C::sigmaMin, 0.0001);
    EXPECT_EQ(C::sigmaMax, 3.0);
    EXPECT_EQ(C::rhoSchedule, 9.0);
    EXPECT_EQ(C::defaultAlpha, 0.3f);
    EXPECT_EQ(C::defaultBeta, 0.7f);
    EXPECT_TRUE(C::applyHifiganAsrShift);
    // blendStyle cuts a style of styleDim values at refSplit, so these two numbers together make
    // both halves 128 long.
    EXPECT_EQ(C::styleDim, 256);
    EXPECT_EQ(C::refSplit, 128);
}

TEST(StyleTTS2ErrorTest, EveryCaseWithItsValuesAndDescription) {
    using Kind = StyleTTS2Error::Kind;
    struct Case {
        StyleTTS2Error error;
        Kind kind;
        // The numeric value of the kind, so that reordering the enum or inserting a kind in the
        // middle fails here.
        int index;
        std::string description;
        std::string fileName;
        std::string underlying;
        std::string message;
        std::int64_t tokenCount;
        std::int64_t maxLength;
        std::string stage;
        std::string expected;
        std::string got;
    };
    // The cause of a failure does not sit in the same field for every kind: corruptedModel and
    // inferenceFailed keep it in underlying, while downloadFailed, unsupportedReferenceAudio and
    // phonemizationFailed keep it in message. noBucketAvailable mentions the 256 in its text, but
    // its maxLength stays 0.
    const std::vector<Case> cases{
        {StyleTTS2Error::modelFileNotFound("decoder_pre_fp16.mlmodelc"), Kind::modelFileNotFound, 0,
         "StyleTTS2 model file not found: decoder_pre_fp16.mlmodelc", "decoder_pre_fp16.mlmodelc", "", "", 0, 0, "",
         "", ""},
        {StyleTTS2Error::corruptedModel("bert.mlmodelc", "no weights"), Kind::corruptedModel, 1,
         "StyleTTS2 model appears corrupted: bert.mlmodelc (no weights)", "bert.mlmodelc", "no weights", "", 0, 0, "",
         "", ""},
        {StyleTTS2Error::downloadFailed("HTTP 404"), Kind::downloadFailed, 2, "StyleTTS2 download failed: HTTP 404", "",
         "", "HTTP 404", 0, 0, "", "", ""},
        {StyleTTS2Error::unsupportedReferenceAudio("empty file"), Kind::unsupportedReferenceAudio, 3,
         "StyleTTS2 reference audio could not be loaded: empty file", "", "", "empty file", 0, 0, "", "", ""},
        {StyleTTS2Error::textTooLong(300, 256), Kind::textTooLong, 4,
         "Text produced 300 tokens; StyleTTS2 max bucket holds 256.", "", "", "", 300, 256, "", "", ""},
        {StyleTTS2Error::noBucketAvailable(300), Kind::noBucketAvailable, 5,
         "No StyleTTS2 token-axis bucket fits 300 tokens (max bucket = 256).", "", "", "", 300, 0, "", "", ""},
        {StyleTTS2Error::phonemizationFailed("no lexicon"), Kind::phonemizationFailed, 6,
         "StyleTTS2 phonemization failed: no lexicon", "", "", "no lexicon", 0, 0, "", "", ""},
        {StyleTTS2Error::inferenceFailed("decoder", "out of memory"), Kind::inferenceFailed, 7,
         "StyleTTS2 decoder inference failed: out of memory", "", "out of memory", "", 0, 0, "decoder", "", ""},
        {StyleTTS2Error::invalidTensorShape("duration_logits", "[1, T]", "[1, 2, 3]"), Kind::invalidTensorShape, 8,
         "StyleTTS2 duration_logits tensor shape mismatch: expected [1, T], got [1, 2, 3]", "", "", "", 0, 0,
         "duration_logits", "[1, T]", "[1, 2, 3]"},
        {StyleTTS2Error::notInitialized(), Kind::notInitialized, 9,
         "StyleTTS2 manager has not been initialized. Call initialize() first.", "", "", "", 0, 0, "", "", ""},
    };
    for (const Case& c : cases) {
        const StyleTTS2Error& e = c.error;
        EXPECT_EQ(e.kind(), c.kind) << c.description;
        EXPECT_EQ(static_cast<int>(e.kind()), c.index) << c.description;
        // what() gives a C string, so the characters have to be compared; EXPECT_EQ on two char
        // pointers would compare addresses.
        EXPECT_STREQ(e.what(), c.description.c_str());
        EXPECT_EQ(e.errorDescription(), c.description);
        EXPECT_EQ(e.localizedDescription(), c.description);
        EXPECT_EQ(e.fileName(), c.fileName) << c.description;
        EXPECT_EQ(e.underlying(), c.underlying) << c.description;
        EXPECT_EQ(e.message(), c.message) << c.description;
        EXPECT_EQ(e.tokenCount(), c.tokenCount) << c.description;
        EXPECT_EQ(e.maxLength(), c.maxLength) << c.description;
        EXPECT_EQ(e.stage(), c.stage) << c.description;
        EXPECT_EQ(e.expected(), c.expected) << c.description;
        EXPECT_EQ(e.got(), c.got) << c.description;
    }
}

TEST(StyleTTS2ErrorTest, EqualityFollowsKindAndValues) {
    EXPECT_EQ(StyleTTS2Error::notInitialized(), StyleTTS2Error::notInitialized());
    EXPECT_EQ(StyleTTS2Error::textTooLong(300, 256), StyleTTS2Error::textTooLong(300, 256));
    EXPECT_FALSE(StyleTTS2Error::textTooLong(300, 256) == StyleTTS2Error::textTooLong(300, 128));
    // Both keep "x" as their message, so only the kind tells them apart.
    EXPECT_FALSE(StyleTTS2Error::downloadFailed("x") == StyleTTS2Error::phonemizationFailed("x"));
    // Only the last of the three strings differs, so a comparison that stopped after the stage or
    // the expected shape would call these equal.
    EXPECT_FALSE(StyleTTS2Error::invalidTensorShape("s", "a", "b") == StyleTTS2Error::invalidTensorShape("s", "a", "c"));
}

}  // namespace
}  // namespace coravox
