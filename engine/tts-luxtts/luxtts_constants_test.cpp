/*
 * Checks the text, payload and equality of the LuxTtsError factories. One table walks through the
 * kinds and compares the whole message, and the later tests cover what the table leaves out:
 * payload accessors, empty strings, extreme numbers and copies. The expected strings are written
 * out in full, so a change of wording in a factory has to be repeated here.
 */
#include "engine/tts-luxtts/luxtts_constants.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace coravox {
namespace {

using LuxTtsErrorKind = LuxTtsError::Kind;

// One table row: the error a factory returned, the kind it must report and its exact message.
// LuxTtsError has no default constructor, so a row has to start with a built error.
struct LuxTtsErrorCase {
    LuxTtsError error;
    LuxTtsErrorKind kind;
    std::string description;
};

TEST(LuxTtsErrorTest, EveryCaseDescribesItselfWithItsPayload) {
    const std::vector<LuxTtsErrorCase> cases = {
        {LuxTtsError::downloadFailed("HTTP 503"), LuxTtsErrorKind::downloadFailed,
         "LuxTTS model download failed: HTTP 503"},
        {LuxTtsError::modelFileNotFound("vocoder_282.mlmodelc"), LuxTtsErrorKind::modelFileNotFound,
         "LuxTTS model file not found: vocoder_282.mlmodelc"},
        {LuxTtsError::corruptedModel("text_encoder", "bad weights"), LuxTtsErrorKind::corruptedModel,
         "LuxTTS model text_encoder failed to load: bad weights"},
        {LuxTtsError::tokenizerFailed("duplicate token: a"), LuxTtsErrorKind::tokenizerFailed,
         "LuxTTS tokenizer failure: duplicate token: a"},
        {LuxTtsError::invalidPromptAudio("silent"), LuxTtsErrorKind::invalidPromptAudio,
         "LuxTTS prompt audio invalid: silent"},
        {LuxTtsError::inputTooLong("300 tokens"), LuxTtsErrorKind::inputTooLong,
         "LuxTTS input exceeds the fixed CoreML shape bucket: 300 tokens"},
        {LuxTtsError::degenerateDuration(40, 55), LuxTtsErrorKind::degenerateDuration,
         "LuxTTS duration estimate is degenerate: features length 40 < token count 55 yields < 1 frame per token, "
         "which would collapse every frame onto the pad slot (prompt too short or too many tokens)"},
        {LuxTtsError::inferenceFailed("decoder", "shape mismatch"), LuxTtsErrorKind::inferenceFailed,
         "LuxTTS inference failed at decoder: shape mismatch"},
        {LuxTtsError::notInitialized(), LuxTtsErrorKind::notInitialized,
         "LuxTTS is not initialized. Call initialize() first."},
    };
    for (const LuxTtsErrorCase& c : cases) {
        // The description is streamed on failure because the loop gives no other hint of which row
        // went wrong.
        EXPECT_EQ(c.error.kind(), c.kind) << c.description;
        EXPECT_EQ(c.error.errorDescription(), c.description);
        // The three accessors must agree, whichever one a caller logs.
        EXPECT_EQ(c.error.localizedDescription(), c.description);
        EXPECT_EQ(std::string(c.error.what()), c.description);
    }
}

TEST(LuxTtsErrorTest, DegenerateDurationPutsEachNumberRightAfterItsLabel) {
    const LuxTtsError error = LuxTtsError::degenerateDuration(40, 55);
    const std::string& text = error.errorDescription();
    // Matching labels and numbers in one piece catches swapped arguments, which would read
    // "features length 55 < token count 40".
    EXPECT_NE(text.find("features length 40 < token count 55 yields"), std::string::npos) << text;
    EXPECT_EQ(error.featuresLength(), 40);
    EXPECT_EQ(error.tokensCount(), 55);
    // Negative and large values are written in plain decimal.
    EXPECT_NE(LuxTtsError::degenerateDuration(-3, 9223372036854775807)
                  .errorDescription()
                  .find("features length -3 < token count 9223372036854775807 yields"),
              std::string::npos);
}

TEST(LuxTtsErrorTest, TwoPartCasesKeepTheirPartsApart) {
    // The stage lands in detail() and the cause in underlying(), though the message joins them
    // with ": ".
    const LuxTtsError inference = LuxTtsError::inferenceFailed("vocoder", "out of memory");
    EXPECT_EQ(inference.detail(), "vocoder");
    EXPECT_EQ(inference.underlying(), "out of memory");
    // Nothing follows the underlying text, and an empty one leaves the separator.
    EXPECT_EQ(LuxTtsError::inferenceFailed("vocoder", "").errorDescription(), "LuxTTS inference failed at vocoder: ");

    const LuxTtsError corrupted = LuxTtsError::corruptedModel("fm_decoder", "truncated");
    EXPECT_EQ(corrupted.detail(), "fm_decoder");
    EXPECT_EQ(corrupted.underlying(), "truncated");
    // An empty name leaves two spaces in a row, one from each side of the place where the name
    // goes.
    EXPECT_EQ(LuxTtsError::corruptedModel("", "x").errorDescription(), "LuxTTS model  failed to load: x");
}

TEST(LuxTtsErrorTest, AnEmptyDetailLeavesTheFixedPrefix) {
    // The separator and its trailing space stay when the detail is empty; the factories treat an
    // empty string like any other.
    EXPECT_EQ(LuxTtsError::tokenizerFailed("").errorDescription(), "LuxTTS tokenizer failure: ");
    EXPECT_EQ(LuxTtsError::downloadFailed("").errorDescription(), "LuxTTS model download failed: ");
    EXPECT_EQ(LuxTtsError::modelFileNotFound("").errorDescription(), "LuxTTS model file not found: ");
    EXPECT_EQ(LuxTtsError::invalidPromptAudio("").errorDescription(), "LuxTTS prompt audio invalid: ");
    EXPECT_EQ(LuxTtsError::inputTooLong("").errorDescription(),
              "LuxTTS input exceeds the fixed CoreML shape bucket: ");
}

TEST(LuxTtsErrorTest, CopiesCompareEqualAndCasesDiffer) {
    const LuxTtsError original = LuxTtsError::degenerateDuration(3, 4);
    const LuxTtsError copy = original;  // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_EQ(copy, original);
    // Checked separately because operator== leaves the description out, so equal errors alone
    // would not prove that the text was copied.
    EXPECT_EQ(copy.errorDescription(), original.errorDescription());
    // Both errors have the same kind and empty strings, so the token count, 4 against 5, is the
    // one thing that tells them apart.
    EXPECT_FALSE(original == LuxTtsError::degenerateDuration(3, 5));
    // The detail is "x" on both sides, so this fails if operator== stops comparing the kind.
    EXPECT_FALSE(LuxTtsError::downloadFailed("x") == LuxTtsError::modelFileNotFound("x"));
}

}  // namespace
}  // namespace coravox
