/*
 * Pins the constants, the language tables and the error class to literal expectations. The error
 * tests build each error through its factory, then compare its kind, its message and its stored
 * values. One expected language list, written out by hand, serves both the table test and the
 * unsupported language message, so an edit to the table has to be repeated here on purpose.
 */
#include "engine/tts-supertonic3/supertonic3_constants.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace coravox {
namespace {

// Spelled out instead of being built from availableLanguages(), because a list derived from the
// table would agree with any mistake in it.
const std::string kSupertonic3AllLanguages =
    "en, ko, ja, ar, bg, cs, da, de, el, es, et, fi, fr, hi, hr, hu, id, it, lt, lv, nl, pl, pt, ro, ru, sk, sl, sv, "
    "tr, uk, vi, na";

TEST(Supertonic3ConstantsTest, FixedValues) {
    namespace C = Supertonic3Constants;
    EXPECT_EQ(C::sampleRate, 44100);
    EXPECT_EQ(C::baseChunkSize, 512);
    EXPECT_EQ(C::chunkCompressFactor, 6);
    EXPECT_EQ(C::latentDim, 24);
    EXPECT_EQ(C::ttlStyleTokens, 50);
    EXPECT_EQ(C::ttlStyleDim, 256);
    EXPECT_EQ(C::dpStyleTokens, 8);
    EXPECT_EQ(C::dpStyleDim, 16);
    EXPECT_EQ(C::textEmbDim, 256);
    EXPECT_EQ(C::textTFixed, 128);
    EXPECT_EQ(C::maxChunkLengthCJK, 57);
    EXPECT_EQ(C::maxChunkLengthLatin, 70);
    EXPECT_EQ(C::defaultTotalSteps, 8);
    // The f suffix is needed: 1.05 has no exact binary form, so the float widened to double would
    // not equal the double literal 1.05.
    EXPECT_EQ(C::defaultSpeed, 1.05f);
    EXPECT_EQ(C::defaultSilenceDuration, 0.05f);
}

TEST(Supertonic3ConstantsTest, LanguageTables) {
    const std::vector<std::string>& languages = Supertonic3Constants::availableLanguages();
    ASSERT_EQ(languages.size(), 32u);
    std::string joined;
    // Joining the codes checks content and order in one comparison, and a failure prints both
    // lists in full.
    for (const std::string& code : languages) joined += (joined.empty() ? "" : ", ") + code;
    EXPECT_EQ(joined, kSupertonic3AllLanguages);
    // A set drops duplicates, so a size of 32 shows that no code is listed twice.
    EXPECT_EQ(std::set<std::string>(languages.begin(), languages.end()).size(), 32u);

    EXPECT_EQ(Supertonic3Constants::cjkLanguages(), (std::set<std::string>{"ja", "ko"}));
    // A language given the shorter chunk limit must also be a supported one, otherwise its entry
    // could never take effect.
    for (const std::string& code : Supertonic3Constants::cjkLanguages()) {
        EXPECT_NE(std::find(languages.begin(), languages.end(), code), languages.end()) << code;
    }
}

TEST(Supertonic3ErrorTest, EveryCaseWithItsValuesAndDescription) {
    using Kind = Supertonic3Error::Kind;
    // The expected kind is stored beside the error, so a factory that sets the wrong kind is
    // caught even if its text looks right.
    struct Case {
        Supertonic3Error error;
        Kind kind;
        std::string description;
    };
    // Fourteen rows cover the thirteen kinds. The shape mismatch appears twice, once with empty
    // dims to show that they print as "[]", and that pair also gives the equality check below two
    // errors of one kind with different payloads.
    const std::vector<Case> cases{
        {Supertonic3Error::modelFileNotFound("TextEncoder.mlmodelc"), Kind::modelFileNotFound,
         "Supertonic3 model file not found: TextEncoder.mlmodelc"},
        {Supertonic3Error::corruptedModel("Vocoder.mlmodelc", "bad weights"), Kind::corruptedModel,
         "Supertonic3 model appears corrupted: Vocoder.mlmodelc (bad weights)"},
        {Supertonic3Error::downloadFailed("offline"), Kind::downloadFailed, "Supertonic3 download failed: offline"},
        {Supertonic3Error::unsupportedLanguage("zh"), Kind::unsupportedLanguage,
         "Supertonic3 unsupported language 'zh'. Available: " + kSupertonic3AllLanguages},
        {Supertonic3Error::voiceStyleLoadFailed("/m/voice_styles/F1.json", "decode: x"), Kind::voiceStyleLoadFailed,
         "Supertonic3 voice style load failed at /m/voice_styles/F1.json: decode: x"},
        {Supertonic3Error::voiceStyleShapeMismatch("style_ttl", {1, 50, 256}, {1, 49, 256}),
         Kind::voiceStyleShapeMismatch,
         "Supertonic3 voice style style_ttl shape mismatch: expected [1, 50, 256], got [1, 49, 256]"},
        {Supertonic3Error::voiceStyleShapeMismatch("style_dp", {1, 8, 16}, {}), Kind::voiceStyleShapeMismatch,
         "Supertonic3 voice style style_dp shape mismatch: expected [1, 8, 16], got []"},
        {Supertonic3Error::unicodeIndexerLoadFailed("missing"), Kind::unicodeIndexerLoadFailed,
         "Supertonic3 unicode_indexer.json load failed: missing"},
        {Supertonic3Error::configLoadFailed("bad"), Kind::configLoadFailed, "Supertonic3 tts.json load failed: bad"},
        {Supertonic3Error::textTooLong(90, 70), Kind::textTooLong,
         "Supertonic3 input chunk has 90 chars; max chunk length is 70."},
        {Supertonic3Error::inferenceFailed("vocoder", "oom"), Kind::inferenceFailed,
         "Supertonic3 vocoder inference failed: oom"},
        {Supertonic3Error::invalidTensorShape("text_encoder", "[1, 256, 128]", "[1, 256]"), Kind::invalidTensorShape,
         "Supertonic3 text_encoder tensor shape mismatch: expected [1, 256, 128], got [1, 256]"},
        {Supertonic3Error::notInitialized(), Kind::notInitialized,
         "Supertonic3 manager has not been initialized. Call initialize() first."},
        {Supertonic3Error::emptyText(), Kind::emptyText, "Supertonic3 received empty text after normalization."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.kind(), c.kind) << c.description;
        EXPECT_EQ(c.error.errorDescription(), c.description);
        EXPECT_EQ(c.error.localizedDescription(), c.description);
        // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
        // addresses.
        EXPECT_STREQ(c.error.what(), c.description.c_str());
    }
    // Equal errors are the ones with equal kinds and payloads.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        for (std::size_t j = 0; j < cases.size(); ++j) {
            // The description takes no part in operator==, which is sound because it follows from
            // the kind and payload. The last two rows have no payload at all, so only their kinds
            // keep them apart.
            EXPECT_EQ(cases[i].error == cases[j].error, i == j) << i << " " << j;
        }
    }
}

TEST(Supertonic3ErrorTest, PayloadsAreReadable) {
    // The accessors return references into the error, so it is kept in a named variable while
    // several values are read. The one-line checks further down can use a temporary, which lives
    // until the end of the full expression.
    const auto corrupted = Supertonic3Error::corruptedModel("Vocoder.mlmodelc", "bad weights");
    EXPECT_EQ(corrupted.name(), "Vocoder.mlmodelc");
    EXPECT_EQ(corrupted.underlying(), "bad weights");

    EXPECT_EQ(Supertonic3Error::downloadFailed("offline").text(), "offline");
    EXPECT_EQ(Supertonic3Error::unsupportedLanguage("zh").language(), "zh");

    const auto style = Supertonic3Error::voiceStyleLoadFailed("/a/F1.json", "gone");
    EXPECT_EQ(style.path(), "/a/F1.json");
    EXPECT_EQ(style.underlying(), "gone");

    // The two shapes differ only in the last dimension, 256 against 128, which is enough to reveal
    // expected and got being swapped.
    const auto shape = Supertonic3Error::voiceStyleShapeMismatch("style_ttl", {1, 50, 256}, {1, 50, 128});
    EXPECT_EQ(shape.component(), "style_ttl");
    EXPECT_EQ(shape.expectedDims(), (std::vector<std::int64_t>{1, 50, 256}));
    EXPECT_EQ(shape.gotDims(), (std::vector<std::int64_t>{1, 50, 128}));

    // The limit here is 57, where the table above used 70, showing that the error reports the
    // limit it was given and not a fixed constant.
    const auto tooLong = Supertonic3Error::textTooLong(90, 57);
    EXPECT_EQ(tooLong.charCount(), 90);
    EXPECT_EQ(tooLong.maxLength(), 57);

    // Distinct placeholders for the two shape texts make a mix-up of the fields visible, and they
    // show that the text is kept without being parsed.
    const auto tensor = Supertonic3Error::invalidTensorShape("vocoder", "a", "b");
    EXPECT_EQ(tensor.stage(), "vocoder");
    EXPECT_EQ(tensor.expected(), "a");
    EXPECT_EQ(tensor.got(), "b");
}

}  // namespace
}  // namespace coravox
