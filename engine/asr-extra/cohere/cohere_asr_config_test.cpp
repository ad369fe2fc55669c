/*
 * Pins the fixed numbers and texts that the Cohere code relies on, by comparing them with literals
 * written out a second time here. The language rows guard the lookup table, which is indexed by
 * enumerator value and would go wrong silently after a reordering. Further cases cover the prompt,
 * the audio window arithmetic and the error descriptions.
 */
#include "engine/asr-extra/cohere/cohere_asr_config.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "engine/asr-extra/cohere/cohere_asr_error.h"

namespace coravox {
namespace cohere_asr_config_test {

using CohereAsrConfig::Language;

TEST(CohereAsrConfigTest, LanguagesKeepTheirCodesNamesAndTokensInDeclarationOrder) {
    struct Row {
        Language language;
        const char* code;
        const char* name;
        std::int32_t token;
    };
    // Codes, names and tokens are repeated by hand instead of being read from the code under test,
    // so an accidental edit there shows up as a mismatch.
    const std::array<Row, 14> rows{{
        {Language::english, "en", "English", 62},   {Language::french, "fr", "French", 69},
        {Language::german, "de", "German", 76},     {Language::spanish, "es", "Spanish", 169},
        {Language::italian, "it", "Italian", 97},   {Language::portuguese, "pt", "Portuguese", 149},
        {Language::dutch, "nl", "Dutch", 60},       {Language::polish, "pl", "Polish", 148},
        {Language::greek, "el", "Greek", 77},       {Language::arabic, "ar", "Arabic", 28},
        {Language::japanese, "ja", "Japanese", 98}, {Language::chinese, "zh", "Chinese", 50},
        {Language::vietnamese, "vi", "Vietnamese", 194}, {Language::korean, "ko", "Korean", 110},
    }};
    constexpr auto all = allCases<Language>();
    // ASSERT rather than EXPECT, because the loop indexes both arrays by the row count and must
    // not run if the sizes differ.
    ASSERT_EQ(all.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].code);
        EXPECT_EQ(all[i], rows[i].language);
        EXPECT_EQ(rawValue(rows[i].language), rows[i].code);
        EXPECT_EQ(CohereAsrConfig::englishName(rows[i].language), rows[i].name);
        EXPECT_EQ(CohereAsrConfig::tokenId(rows[i].language), rows[i].token);
        EXPECT_EQ(fromRaw<Language>(rows[i].code), rows[i].language);
    }
}

// Lookup by code is case-sensitive and trims nothing: upper case, a trailing space and empty text
// give no language.
TEST(CohereAsrConfigTest, RawValuesMatchExactly) {
    EXPECT_EQ(fromRaw<Language>("en"), Language::english);
    EXPECT_EQ(fromRaw<Language>("EN"), std::nullopt);
    EXPECT_EQ(fromRaw<Language>(""), std::nullopt);
    EXPECT_EQ(fromRaw<Language>("en "), std::nullopt);
}

TEST(CohereAsrConfigTest, PromptIsTenIdsWithTheLanguageTwice) {
    EXPECT_EQ(CohereAsrConfig::promptSequence(Language::english),
              (std::array<std::int32_t, 10>{13764, 7, 4, 16, 62, 62, 5, 9, 11, 13}));
    // A second language shows that only the fifth and sixth ids vary while the other eight stay
    // fixed.
    EXPECT_EQ(CohereAsrConfig::promptSequence(Language::korean),
              (std::array<std::int32_t, 10>{13764, 7, 4, 16, 110, 110, 5, 9, 11, 13}));
}

// Ties constants that are written separately but depend on each other: 35 s at 16000 Hz is 560000
// samples, 35 less 5 s of overlap is a 30 s hop, 560000 / 160 is 3500 frames, and 8 heads of 128
// make 1024.
TEST(CohereAsrConfigTest, WindowNumbersAgree) {
    EXPECT_EQ(CohereAsrConfig::maxSamples,
              static_cast<std::int64_t>(CohereAsrConfig::maxAudioSeconds * CohereAsrConfig::sampleRate));
    EXPECT_EQ(CohereAsrConfig::chunkHopSeconds(), 30.0);
    EXPECT_EQ(CohereAsrConfig::maxSamples / CohereAsrConfig::MelSpec::hopLength, 3500);
    EXPECT_EQ(CohereAsrConfig::decoderHiddenSize, CohereAsrConfig::numDecoderHeads * CohereAsrConfig::headDim);
}

TEST(CohereAsrErrorTest, DescriptionsPutTheirPrefixBeforeTheMessage) {
    struct Row {
        CohereAsrError error;
        const char* description;
    };
    const Row rows[] = {
        {CohereAsrError::modelNotFound("m"), "Model not found: m"},
        {CohereAsrError::encodingFailed("e"), "Encoding failed: e"},
        {CohereAsrError::decodingFailed("d"), "Decoding failed: d"},
        {CohereAsrError::invalidInput("i"), "Invalid input: i"},
        {CohereAsrError::generationFailed("g"), "Generation failed: g"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.error.errorDescription(), row.description);
        // what() returns a C string, so the characters are compared and not the pointers.
        EXPECT_STREQ(row.error.what(), row.description);
    }
    // The message stays available without the prefix.
    EXPECT_EQ(CohereAsrError::invalidInput("x").kind(), CohereAsrError::Kind::invalidInput);
    EXPECT_EQ(CohereAsrError::invalidInput("x").message(), "x");
}

}  // namespace cohere_asr_config_test
}  // namespace coravox
