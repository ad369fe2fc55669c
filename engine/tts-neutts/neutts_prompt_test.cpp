/*
 * Checks prompt building, code extraction, text normalization and speaker references against a
 * small hand-made tokenizer with known ids. The fixture class writes a tokenizer file into a
 * temporary folder and loads it, leaving out chosen special tokens when a test needs them missing.
 * Expected prompts are spelled out id by id with its helpers and compared whole. Errors are caught
 * and compared as PromptError values, and their messages are checked separately because equality
 * ignores the description.
 */
#include "engine/tts-neutts/neutts_prompt.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string_view>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/tts-frontend/byte_level_bpe_tokenizer.h"
#include "engine/tts-neutts/neutts_constants.h"
#include "engine/tts-neutts/testing/neutts_speaker_fixture.h"
#include "engine/tts-neutts/testing/neutts_tokenizer_fixture.h"
#include "platform/files/file_access.h"
#include "platform/files/file_error.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using NeuTtsPrompt::PromptError;
using Ids = std::vector<std::int64_t>;

// The shared hand-made tokenizer: "hello" is one id, " world" another, "world" alone three.
constexpr std::int64_t kHello = neuttstest::kNeuTtsHelloId;
constexpr std::int64_t kSpaceWorld = neuttstest::kNeuTtsSpaceWorldId;
// Differs from the single id of " world", which lets the tests tell whether the joining space was
// encoded with the word.
const Ids kWorld = {'w', neuttstest::kNeuTtsMergedBase + 5, neuttstest::kNeuTtsMergedBase + 8};  // w, "or", "ld"
// Single characters have their ASCII value as id in this vocabulary, as the 'w' in kWorld does.
constexpr std::int64_t kQuote = '\'';
constexpr std::int64_t kTextStart = neuttstest::kNeuTtsTextPromptStartId;
constexpr std::int64_t kTextEnd = neuttstest::kNeuTtsTextPromptEndId;
constexpr std::int64_t kSpeechStart = neuttstest::kNeuTtsSpeechGenerationStartId;
constexpr std::int64_t kSpeechEnd = neuttstest::kNeuTtsSpeechGenerationEndId;
constexpr std::int64_t kSpeechZero = neuttstest::kNeuTtsSpeech0Id;

class NeuTtsPromptTest : public ::testing::Test {
protected:
    // Writes and loads a fresh tokenizer on each call, without the tokens named in omitted. The
    // reference stays valid for the whole test: loaded_ shares ownership, and growing the vector
    // moves the pointers, not the tokenizers.
    const ByteLevelBpeTokenizer& tokenizer(std::vector<std::string> omitted = {}) {
        // The count of tokenizers loaded so far keeps the folders apart: "tokenizer0", then
        // "tokenizer1".
        const auto folder = dir_.path() / ("tokenizer" + std::to_string(loaded_.size()));
        std::filesystem::create_directories(folder);
        neuttstest::NeuTtsTokenizerFixture fixture;
        fixture.omittedTokens = std::move(omitted);
        return *loaded_.emplace_back(ByteLevelBpeTokenizer::load(neuttstest::writeNeuTtsTokenizerJson(folder, fixture)));
    }

    // Applies the same shift as build, code c to kSpeechZero + c, so expected prompts can be
    // written as codes.
    static Ids speech(const Ids& codes) {
        Ids ids;
        for (std::int64_t code : codes) ids.push_back(kSpeechZero + code);
        return ids;
    }

    // Joins the pieces in the order given, so an expected prompt reads like its layout.
    static Ids concat(std::initializer_list<Ids> parts) {
        Ids all;
        for (const Ids& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    }

    // Declared before loaded_, so it is destroyed after the tokenizers read from it.
    testsupport::TempDir dir_;
    std::vector<std::shared_ptr<const ByteLevelBpeTokenizer>> loaded_;
};

// The codes include both ends of the codebook, 0 and 65535, to show that the shift holds over the
// full range.
TEST_F(NeuTtsPromptTest, NeutralJoinsTranscriptAndTextWithOneSpace) {
    // The text's first word is encoded with its leading space: " world", not "world".
    const Ids prompt = NeuTtsPrompt::build(tokenizer(), "world", {0, 7, 65535}, "hello", "neutral");
    EXPECT_EQ(prompt, concat({{kTextStart, kHello, kSpaceWorld, kTextEnd, kSpeechStart}, speech({0, 7, 65535})}));
}

TEST_F(NeuTtsPromptTest, OtherEmotionsPutTheirMarkerBetweenSeparateEncodings) {
    // Loaded once outside the loop, since each call to tokenizer() writes and reads another file.
    const auto& tok = tokenizer();
    for (std::string_view emotion : NeuTtsConstants::emotions) {
        if (emotion == "neutral") continue;
        const std::int64_t marker = neuttstest::neuTtsEmotionMarkerId(emotion);
        // Nine ids are expected: the start, "hello", the marker, three for "world", the end, the
        // speech start and one code.
        EXPECT_EQ(NeuTtsPrompt::build(tok, "world", {4}, "hello", emotion),
                  concat({{kTextStart, kHello, marker}, kWorld, {kTextEnd, kSpeechStart}, speech({4})}))
            << emotion;
    }
    // Pins one marker id as a literal, because the loop takes its expected markers from the same
    // fixture function.
    EXPECT_EQ(neuttstest::neuTtsEmotionMarkerId("happy"), 313);
}

TEST_F(NeuTtsPromptTest, EmotionsAreCaseSensitiveAndCheckedFirst) {
    // Every special token missing as well: the emotion still fails first.
    const auto& bare = tokenizer({"<|TEXT_PROMPT_START|>", "<|TEXT_PROMPT_END|>", "<|SPEECH_GENERATION_START|>",
                                  "<|HAPPY|>", "<|speech_0|>"});
    // "Happy" and "NEUTRAL" differ from known emotions only in case, and the empty string must not
    // count as neutral.
    for (const std::string emotion : {"Happy", "NEUTRAL", "joyful", ""}) {
        const auto error =
            testsupport::thrownBy<PromptError>([&] { NeuTtsPrompt::build(bare, "world", {1}, "hello", emotion); });
        // Equality covers kind, value, length and limit, so this also shows that the emotion is
        // carried back unchanged.
        EXPECT_EQ(error, PromptError::unknownEmotion(emotion));
        EXPECT_EQ(error.kind(), PromptError::Kind::unknownEmotion);
    }
    EXPECT_STREQ(PromptError::unknownEmotion("Happy").what(),
                 "Unknown emotion 'Happy'. Available: angry, disgusted, fearful, happy, neutral, sad, surprised");
}

// Fixes the lookup order: marker, "<|speech_0|>", text start, text end, speech start. Apart from
// the last, each case omits the expected token together with later ones, so a changed order would
// report another name.
TEST_F(NeuTtsPromptTest, TheFirstMissingSpecialTokenIsReported) {
    struct Case {
        std::vector<std::string> omitted;
        std::string emotion;
        std::string reported;
    };
    const std::vector<Case> cases = {
        {{"<|HAPPY|>", "<|speech_0|>", "<|TEXT_PROMPT_START|>"}, "happy", "<|HAPPY|>"},
        {{"<|speech_0|>", "<|TEXT_PROMPT_START|>"}, "happy", "<|speech_0|>"},
        {{"<|TEXT_PROMPT_START|>", "<|TEXT_PROMPT_END|>", "<|SPEECH_GENERATION_START|>"}, "neutral",
         "<|TEXT_PROMPT_START|>"},
        {{"<|TEXT_PROMPT_END|>", "<|SPEECH_GENERATION_START|>"}, "neutral", "<|TEXT_PROMPT_END|>"},
        {{"<|SPEECH_GENERATION_START|>"}, "sad", "<|SPEECH_GENERATION_START|>"},
    };
    for (const Case& c : cases) {
        // A new tokenizer for each case, because the omitted tokens are left out when its file is
        // written.
        const auto& tok = tokenizer(c.omitted);
        const auto error =
            testsupport::thrownBy<PromptError>([&] { NeuTtsPrompt::build(tok, "world", {1}, "hello", c.emotion); });
        EXPECT_EQ(error, PromptError::missingSpecialToken(c.reported)) << c.reported;
    }
    // Neutral needs no marker at all.
    EXPECT_NO_THROW(NeuTtsPrompt::build(tokenizer({"<|HAPPY|>", "<|SAD|>"}), "world", {1}, "hello", "neutral"));
    // The message is checked on its own, since the comparisons above would pass with any wording.
    EXPECT_STREQ(PromptError::missingSpecialToken("<|speech_0|>").what(),
                 "Special token <|speech_0|> missing from tokenizer vocabulary");
}

TEST_F(NeuTtsPromptTest, APromptMayFillThePrefillWindowButNotExceedIt) {
    // Five ids besides the codes: three framing tokens, "hello" and " world".
    const auto& tok = tokenizer();
    // 768 - 5 = 763 codes, which with the five other ids fill the window exactly.
    const Ids fits(NeuTtsConstants::prefillLength - 5, 9);
    EXPECT_EQ(NeuTtsPrompt::build(tok, "world", fits, "hello", "neutral").size(), 768u);

    // One code more makes 764 + 5 = 769 ids.
    const Ids over(NeuTtsConstants::prefillLength - 4, 9);
    const auto error =
        testsupport::thrownBy<PromptError>([&] { NeuTtsPrompt::build(tok, "world", over, "hello", "neutral"); });
    // The exact length is reported even if the floor check throws: "hello world" is 11 bytes, at
    // least two ids at six bytes each, which is also its real count.
    EXPECT_EQ(error, PromptError::promptTooLong(769, 768));
    EXPECT_EQ(error.length(), 769);
    EXPECT_EQ(error.limit(), 768);
    EXPECT_STREQ(error.what(), "Prompt is 769 tokens; prefill window is 768. Use shorter text.");

    // A smaller window, as a shrunk model geometry has it.
    EXPECT_EQ(NeuTtsPrompt::build(tok, "world", {1, 2}, "hello", "neutral", 7).size(), 7u);
    // Five ids plus two codes make 7 and fit; a third code makes 8.
    EXPECT_EQ(testsupport::thrownBy<PromptError>(
                  [&] { NeuTtsPrompt::build(tok, "world", {1, 2, 3}, "hello", "neutral", 7); }),
              PromptError::promptTooLong(8, 7));
}

// A pasted run of letters far over the window is refused from its byte count alone: "hello",
// the space and 32000 letters are 32006 bytes, at most six per id ("Ġworld"), so at least 5335
// ids and 5339 with the framing and the code, the length reported; encoding would have found
// over 29000.
TEST_F(NeuTtsPromptTest, APromptCertainlyOverTheWindowIsRefusedBeforeEncoding) {
    const auto& tok = tokenizer();
    std::string run;
    while (run.size() < 32000) run += "thequickbrown";
    // The loop stops at 2462 copies of 13 letters, 32006 in all, so the last six are cut to get
    // the round length.
    run.resize(32000);
    // 5339 is the floor, not the encoded length, which shows that the refusal came before
    // encoding.
    EXPECT_EQ(testsupport::thrownBy<PromptError>([&] { NeuTtsPrompt::build(tok, run, {1}, "hello", "neutral"); }),
              PromptError::promptTooLong(5339, 768));
    // With an emotion the marker sits between the transcript's ids and the text's.
    EXPECT_EQ(testsupport::thrownBy<PromptError>([&] { NeuTtsPrompt::build(tok, run, {1}, "hello", "happy"); }),
              PromptError::promptTooLong(1 + 1 + 5334 + 4, 768));
    // A long text at the window is still encoded: "hello" and 763 × " world" are 764 ids, and
    // the floor is exact there.
    std::string words = "world";
    // Adds 762 words to the first one. Joined to "hello" they make 4583 bytes, so the floor is 764
    // ids, plus 4 for framing and code: exactly 768.
    for (int i = 1; i < 763; ++i) words += " world";
    const Ids prompt = NeuTtsPrompt::build(tok, words, {1}, "hello", "neutral");
    // An assertion that stops the test, because the lines below index into the prompt.
    ASSERT_EQ(prompt.size(), 768u);
    EXPECT_EQ(prompt[1], neuttstest::kNeuTtsHelloId);
    // The last text id: index 0 is the start token, 1 is "hello", and 2 to 764 are the 763 words.
    // The end token, speech start and code take 765 to 767.
    EXPECT_EQ(prompt[764], neuttstest::kNeuTtsSpaceWorldId);
    // One word more raises the bytes to 4589 and the floor to 765, so the prompt is refused at
    // 769.
    EXPECT_EQ(testsupport::thrownBy<PromptError>(
                  [&] { NeuTtsPrompt::build(tok, words + " world", {1}, "hello", "neutral"); }),
              PromptError::promptTooLong(769, 768));
}

TEST_F(NeuTtsPromptTest, NormalizationStraightensQuotesAndAppliesCompatibilityForms) {
    struct Case {
        std::string in;
        std::string out;
    };
    // The first two cases test the quote replacement, the next three NFKC, and the last that plain
    // text passes unchanged.
    const std::vector<Case> cases = {
        {"\u2018hi\u2019", "'hi'"},
        {"\u201Chi\u201D", "\"hi\""},
        {"\uFF48\uFF49", "hi"},  // full-width letters
        {"\uFB01ne", "fine"},    // the "fi" ligature
        {"e\u0301", "\u00E9"},   // canonical composition
        {"plain text", "plain text"},
    };
    for (const Case& c : cases) EXPECT_EQ(NeuTtsPrompt::normalizeText(c.in), c.out) << c.in;

    // Both the transcript and the text reach the tokenizer normalized.
    const auto& tok = tokenizer();
    // Built from input that is already normalized, as the yardstick for the next comparison. The
    // empty code list is accepted and simply adds no speech tokens.
    const Ids straight = NeuTtsPrompt::build(tok, "'world'", {}, "hello", "neutral");
    EXPECT_EQ(NeuTtsPrompt::build(tok, "\u2018world\u2019", {}, "\uFF48\uFF45\uFF4C\uFF4C\uFF4F", "neutral"), straight);
    // Guards the comparison above: two equal prompts would prove little if the quotes had been
    // lost from both.
    EXPECT_EQ(std::count(straight.begin(), straight.end(), kQuote), 2);
    EXPECT_EQ(straight[1], kHello);
}

TEST_F(NeuTtsPromptTest, SpeechCodesKeepOnlyTheSpeechRange) {
    const auto& tok = tokenizer();
    const std::int64_t s = kSpeechZero;
    // Tests both edges of the range: s - 1 and s + 65536 lie just outside, while s + 65535 is the
    // last code kept.
    EXPECT_EQ(NeuTtsPrompt::speechCodes(tok, {s + 5, s - 1, s + 65535, s + 65536}), (Ids{5, 65535}));
    // The extreme ids check that the subtraction does not wrap into the codebook: INT64_MIN is
    // skipped by the comparison, INT64_MAX by the size check.
    EXPECT_EQ(NeuTtsPrompt::speechCodes(tok, {s, kSpeechEnd, kHello, INT64_MIN, INT64_MAX, s + 1}), (Ids{0, 1}));
    EXPECT_TRUE(NeuTtsPrompt::speechCodes(tok, {}).empty());
    // The token is looked up before the ids are read, so its absence throws rather than giving an
    // empty result.
    EXPECT_EQ(testsupport::thrownBy<PromptError>([&] { NeuTtsPrompt::speechCodes(tokenizer({"<|speech_0|>"}), {s}); }),
              PromptError::missingSpecialToken("<|speech_0|>"));
}

TEST_F(NeuTtsPromptTest, SpeakersAreCheckedBeforeAnyPathIsMade) {
    EXPECT_STREQ(PromptError::unknownSpeaker("Emily").what(),
                 "Unknown speaker 'Emily'. Available: emily, paul, sophie, steven");
    EXPECT_EQ(NeuTtsPrompt::speakerReferenceRelativePath("paul"), std::filesystem::path("samples/paul.json"));

    // A file the name would reach if it were joined unchecked.
    std::filesystem::create_directories(dir_.path() / "samples");
    // Holds a valid reference, so an unchecked "../escaped" would load without an error and the
    // test would fail.
    platform::writeFileAtomically(dir_.path() / "escaped.json", R"({"codes": [1], "text": "hi"})");
    // Proves that the path leads to the file; otherwise the refusals below could not be told from
    // a missing file.
    ASSERT_TRUE(platform::fileExists(dir_.path() / "samples" / "../escaped.json"));
    // A wrong case, a path, an empty name and a trailing space: the name must match exactly,
    // without trimming.
    for (const std::string speaker : {"Emily", "../escaped", "", "emily "}) {
        EXPECT_EQ(testsupport::thrownBy<PromptError>([&] { NeuTtsPrompt::loadSpeakerReference(dir_.path(), speaker); }),
                  PromptError::unknownSpeaker(speaker));
        EXPECT_EQ(testsupport::thrownBy<PromptError>([&] { NeuTtsPrompt::speakerReferenceRelativePath(speaker); }),
                  PromptError::unknownSpeaker(speaker));
    }
}

TEST_F(NeuTtsPromptTest, TheFourSpeakerFixturesLoadBack) {
    const auto files = neuttstest::writeSpeakerReferences(dir_.path());
    ASSERT_EQ(files.size(), 4u);
    std::set<std::int64_t> codes;
    for (const auto& fixture : neuttstest::speakerFixtures()) {
        const auto loaded = NeuTtsPrompt::loadSpeakerReference(dir_.path(), fixture.speaker);
        EXPECT_EQ(loaded, fixture.reference) << fixture.speaker;
        // Compares the stored bytes with the fixture's JSON, so the loaded values are known to
        // come from that text.
        EXPECT_EQ(platform::readFile(dir_.path() / "samples" / (fixture.speaker + ".json")),
                  neuttstest::speakerReferenceJson(fixture.speaker));
        codes.insert(loaded.codes.begin(), loaded.codes.end());
    }
    EXPECT_EQ(codes.size(), 12u);  // no two speakers share a code
    EXPECT_EQ(neuttstest::speakerFixture("steven").codes, (Ids{301, 302, 303}));
    // The fixture lookup is case-sensitive too, but reports with the standard exception instead of
    // PromptError.
    EXPECT_THROW(neuttstest::speakerFixture("Emily"), std::out_of_range);
    // A missing file is the file system's error, not a prompt error.
    EXPECT_THROW(NeuTtsPrompt::loadSpeakerReference(dir_.path() / "elsewhere", "emily"), platform::FileError);
}

TEST_F(NeuTtsPromptTest, SpeakerReferencesRoundTripWithCodesFirst) {
    const NeuTtsPrompt::SpeakerReference reference{{0, 12, 65535}, "caf\u00E9 \"quoted\""};
    const std::string encoded = NeuTtsPrompt::encodeSpeakerReference(reference);
    // Compares the exact text: no spaces, the accented letter kept as UTF-8 and only the quotes
    // escaped.
    EXPECT_EQ(encoded, "{\"codes\":[0,12,65535],\"text\":\"caf\u00E9 \\\"quoted\\\"\"}");
    EXPECT_EQ(NeuTtsPrompt::decodeSpeakerReference(encoded), reference);
    // Other members are ignored; member order does not matter; a whole 3.0 is 3.
    EXPECT_EQ(NeuTtsPrompt::decodeSpeakerReference(R"({"sample_rate": 24000, "text": "hi", "codes": [3.0, 4]})"),
              (NeuTtsPrompt::SpeakerReference{{3, 4}, "hi"}));
    // Empty members are accepted as long as they are present, and give the same value as a default
    // reference.
    EXPECT_EQ(NeuTtsPrompt::decodeSpeakerReference(R"({"codes": [], "text": ""})"), NeuTtsPrompt::SpeakerReference{});
}

// Covers missing members, wrong types, codes outside the codebook and broken JSON. The object
// given as codes matters because its values could be iterated like an array's.
TEST_F(NeuTtsPromptTest, MalformedSpeakerReferencesAreRefused) {
    const std::vector<std::string> refused = {
        R"({"text": "hi"})",                        // codes missing
        R"({"codes": [1]})",                        // text missing
        R"({"codes": null, "text": "hi"})",
        R"({"codes": "1 2", "text": "hi"})",
        R"({"codes": {"0": 1}, "text": "hi"})",
        R"({"codes": [1, "2"], "text": "hi"})",
        R"({"codes": [1.5], "text": "hi"})",
        R"({"codes": [-1], "text": "hi"})",         // outside the codebook
        R"({"codes": [65536], "text": "hi"})",
        R"({"codes": [1], "text": 7})",
        R"({"codes": [1], "text": null})",
        R"([{"codes": [1], "text": "hi"}])",        // not an object
        R"({"codes": [1], "text": "hi")",           // cut short
        "",
    };
    // Uses the common base class, because parse, type and range errors are different classes
    // derived from it.
    for (const std::string& json : refused)
        EXPECT_THROW(NeuTtsPrompt::decodeSpeakerReference(json), nlohmann::json::exception) << json;

    // Outside JSON nests only as deep as the bounded parser allows.
    const std::string deep = R"({"codes": [1], "text": "hi", "extra": )" + std::string(300, '[') + std::string(300, ']') + "}";
    // The text is well-formed and "extra" is a member from_json ignores, so the refusal comes from
    // the parser's depth limit, not from the member checks.
    EXPECT_THROW(NeuTtsPrompt::decodeSpeakerReference(deep), nlohmann::json::out_of_range);
}

}  // namespace
}  // namespace coravox
