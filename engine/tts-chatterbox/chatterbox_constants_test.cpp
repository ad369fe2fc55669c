/*
 * Pins the numbers, language sets and error texts that both Chatterbox families share. The
 * language tests compare whole sorted lists, the number test checks how constants relate to one
 * another, and the error tests build each kind through its static factory and compare the result
 * with literal text. Wording is spelled out here instead of being assembled from the code under
 * test, so a changed message or language list has to be changed in both places.
 */
#include "engine/tts-chatterbox/chatterbox_constants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace coravox {
namespace {

// Joined in the sorted order of the set, because the unsupportedLanguage message is expected to
// list the codes in exactly that order. Adding a language means extending this string as well as
// the vector in the first test.
const std::string chatterboxSupportedList = "ar, da, de, el, en, es, fi, fr, hi, it, ms, nl, no, pl, pt, sv, sw, tr";

TEST(ChatterboxConstantsTest, SupportedLanguagesAreTheEighteenCodesInOrder) {
    const std::vector<std::string> expected{"ar", "da", "de", "el", "en", "es", "fi", "fr", "hi",
                                            "it", "ms", "nl", "no", "pl", "pt", "sv", "sw", "tr"};
    const auto& supported = ChatterboxConstants::supportedLanguages();
    // A std::set iterates in ascending order, so copying it into a vector checks content and order
    // together, and a missing or extra code fails the comparison.
    EXPECT_EQ(std::vector<std::string>(supported.begin(), supported.end()), expected);
    // Built once: every call hands out the same set.
    EXPECT_EQ(&supported, &ChatterboxConstants::supportedLanguages());
}

TEST(ChatterboxConstantsTest, UnsupportedLanguagesAreFiveAndDisjointFromTheSupported) {
    const auto& unsupported = ChatterboxConstants::unsupportedLanguages();
    EXPECT_EQ(std::vector<std::string>(unsupported.begin(), unsupported.end()),
              (std::vector<std::string>{"he", "ja", "ko", "ru", "zh"}));
    // A code in both sets would be advertised as unsupported and still be accepted, since
    // acceptance depends on the supported set alone.
    for (const auto& code : unsupported) {
        EXPECT_FALSE(ChatterboxConstants::supportedLanguages().contains(code)) << code;
    }
    // The transparent comparator std::less<> lets contains() take the string_view constant
    // directly, without building a std::string.
    EXPECT_TRUE(ChatterboxConstants::supportedLanguages().contains(ChatterboxConstants::defaultLanguage));
    // Lookup is case-sensitive and the set holds lower-case codes, so a caller has to lower-case
    // its input first.
    EXPECT_FALSE(ChatterboxConstants::supportedLanguages().contains("EN"));
}

TEST(ChatterboxConstantsTest, ModelNumbersHoldTogether) {
    // The decode model's logits cover the speech tokens and both speech markers.
    EXPECT_GT(ChatterboxConstants::outputVocabSize, ChatterboxConstants::stopSpeechToken);
    // Speech tokens are 0 to 6560, which makes the start marker 6561 the first id past them and
    // the stop marker 6562 the next.
    EXPECT_EQ(ChatterboxConstants::startSpeechToken, ChatterboxConstants::speechVocabSize);
    EXPECT_EQ(ChatterboxConstants::stopSpeechToken, ChatterboxConstants::speechVocabSize + 1);
    // 16 heads of 64 values each make up the 1024 values of the hidden size.
    EXPECT_EQ(ChatterboxConstants::kvHeads * ChatterboxConstants::headDim, ChatterboxConstants::hiddenSize);
    // Two mel frames belong to one speech token, so the 500-token bucket fills the 1000-frame
    // bucket exactly.
    EXPECT_EQ(ChatterboxConstants::melFrameBucket, 2 * ChatterboxConstants::flowTokenBucket);
    // 24000 / 480 is 50 mel frames a second, hence 25 speech tokens a second. The seconds in the
    // generationTooLong cases follow from this: 460 / 25 = 18.4.
    EXPECT_EQ(ChatterboxConstants::sampleRate, 50 * ChatterboxConstants::samplesPerMelFrame);
    EXPECT_LT(ChatterboxConstants::startTextToken, ChatterboxConstants::textVocabSize);
    // The conditioning has to leave room for text in the prefill window: 256 - 34 = 222, the
    // budget used in the textTooLong case below.
    EXPECT_LT(ChatterboxConstants::condLength, ChatterboxConstants::prefillLength);
}

// One row of the table: name labels a failure, and the other fields hold the built error with its
// expected kind and text.
struct ChatterboxDescriptionCase {
    const char* name;
    ChatterboxError error;
    ChatterboxError::Kind kind;
    std::string description;
};

TEST(ChatterboxErrorTest, EveryDescriptionByteForByte) {
    // Empty messages keep the prefix with its trailing space, and the language code is echoed with
    // its case untouched. Budgets are signed, so -1 is printed as it is. Seconds are rounded to
    // one decimal: 847 / 25 = 33.88 appears as 33.9.
    const std::vector<ChatterboxDescriptionCase> cases{
        {"download", ChatterboxError::downloadFailed("HTTP 503"), ChatterboxError::Kind::downloadFailed,
         "Chatterbox download failed: HTTP 503"},
        {"download empty", ChatterboxError::downloadFailed(""), ChatterboxError::Kind::downloadFailed,
         "Chatterbox download failed: "},
        {"model", ChatterboxError::modelNotFound("T3-Prefill.mlmodelc"), ChatterboxError::Kind::modelNotFound,
         "Chatterbox model not found: T3-Prefill.mlmodelc"},
        {"model empty", ChatterboxError::modelNotFound(""), ChatterboxError::Kind::modelNotFound,
         "Chatterbox model not found: "},
        {"asset", ChatterboxError::malformedAsset("tables.safetensors: truncated header"),
         ChatterboxError::Kind::malformedAsset, "Chatterbox asset is malformed: tables.safetensors: truncated header"},
        {"asset empty", ChatterboxError::malformedAsset(""), ChatterboxError::Kind::malformedAsset,
         "Chatterbox asset is malformed: "},
        {"language", ChatterboxError::unsupportedLanguage("ja"), ChatterboxError::Kind::unsupportedLanguage,
         "Chatterbox language 'ja' is not supported by the Coravox text frontend yet (needs language-specific text "
         "preprocessing). Supported: " +
             chatterboxSupportedList},
        {"language kept as given", ChatterboxError::unsupportedLanguage("Xx-Yy"),
         ChatterboxError::Kind::unsupportedLanguage,
         "Chatterbox language 'Xx-Yy' is not supported by the Coravox text frontend yet (needs language-specific "
         "text preprocessing). Supported: " +
             chatterboxSupportedList},
        {"text", ChatterboxError::textTooLong(300, 222), ChatterboxError::Kind::textTooLong,
         "Text tokenizes to 300 BPE tokens but the usable budget is 222 (the prefill window minus the voice's "
         "conditioning); split the text"},
        {"text negative", ChatterboxError::textTooLong(5, -1), ChatterboxError::Kind::textTooLong,
         "Text tokenizes to 5 BPE tokens but the usable budget is -1 (the prefill window minus the voice's "
         "conditioning); split the text"},
        {"generation", ChatterboxError::generationTooLong(497, 460), ChatterboxError::Kind::generationTooLong,
         "Generated 497 speech tokens but the usable budget is 460 \xE2\x89\x88 18.4 s of audio (the flow bucket "
         "minus the voice's prompt tokens); split the text or load ChatterboxNanoOutputCapacity.extended (Nano "
         "only)"},
        {"generation zero", ChatterboxError::generationTooLong(1, 0), ChatterboxError::Kind::generationTooLong,
         "Generated 1 speech tokens but the usable budget is 0 \xE2\x89\x88 0.0 s of audio (the flow bucket minus "
         "the voice's prompt tokens); split the text or load ChatterboxNanoOutputCapacity.extended (Nano only)"},
        {"generation rounds", ChatterboxError::generationTooLong(2000, 847), ChatterboxError::Kind::generationTooLong,
         "Generated 2000 speech tokens but the usable budget is 847 \xE2\x89\x88 33.9 s of audio (the flow bucket "
         "minus the voice's prompt tokens); split the text or load ChatterboxNanoOutputCapacity.extended (Nano "
         "only)"},
        {"processing", ChatterboxError::processingFailed("models unavailable"), ChatterboxError::Kind::processingFailed,
         "Chatterbox synthesis failed: models unavailable"},
        {"processing empty", ChatterboxError::processingFailed(""), ChatterboxError::Kind::processingFailed,
         "Chatterbox synthesis failed: "},
    };
    // The three accessors have to agree, since callers may read the text through any of them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_EQ(c.error.errorDescription(), c.description);
        EXPECT_EQ(c.error.localizedDescription(), c.description);
        EXPECT_EQ(std::string(c.error.what()), c.description);
    }
}

TEST(ChatterboxErrorTest, GenerationTooLongWritesTheSecondsOfTheBudget) {
    const std::string text = ChatterboxError::generationTooLong(497, 460).errorDescription();
    // Here the sign is written as a universal character name, while the table uses its UTF-8 bytes
    // E2 89 88. The two match when the compiler encodes narrow strings as UTF-8.
    EXPECT_NE(text.find("460 \u2248 18.4 s of audio"), std::string::npos) << text;
    EXPECT_NE(ChatterboxError::generationTooLong(3, 0).errorDescription().find("\u2248 0.0 s"), std::string::npos);
}

TEST(ChatterboxErrorTest, CasesCarryTheirValues) {
    const auto tooLong = ChatterboxError::generationTooLong(497, 460);
    EXPECT_EQ(tooLong.tokens(), 497);
    EXPECT_EQ(tooLong.max(), 460);
    // The numeric kinds leave message() empty, and the text kinds leave the counts at 0, so a
    // reader should look at kind() first.
    EXPECT_EQ(tooLong.message(), "");
    const auto language = ChatterboxError::unsupportedLanguage("ru");
    EXPECT_EQ(language.message(), "ru");
    EXPECT_EQ(language.tokens(), 0);
    EXPECT_EQ(ChatterboxError::textTooLong(9, 4), ChatterboxError::textTooLong(9, 4));
    // Same counts but different kinds: equality includes the kind, so errors with equal payloads
    // are still told apart.
    EXPECT_FALSE(ChatterboxError::textTooLong(9, 4) == ChatterboxError::generationTooLong(9, 4));
    EXPECT_FALSE(ChatterboxError::processingFailed("a") == ChatterboxError::processingFailed("b"));
}

// Catching by const reference to the base class keeps the derived object whole, so the virtual
// what() still returns the full description.
TEST(ChatterboxErrorTest, IsThrownAndCaughtAsAStandardException) {
    try {
        throw ChatterboxError::malformedAsset("voice dimensions mismatch");
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "Chatterbox asset is malformed: voice dimensions mismatch");
        return;
    }
    FAIL() << "not caught";
}

}  // namespace
}  // namespace coravox
