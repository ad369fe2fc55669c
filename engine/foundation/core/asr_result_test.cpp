/*
 * Checks word merging against a table of token lists, then the JSON form of results, tokens and
 * words, and last the speed figure and rescoring. The JSON tests compare whole objects through the
 * defaulted operator==, so a field lost on the way shows up as inequality.
 */
#include "engine/foundation/core/asr_result.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace coravox {
namespace {

// buildWordTimings reads only the text and times, so the id and confidence are fixed.
TokenTiming token(std::string text, double start, double end) { return TokenTiming{std::move(text), 0, start, end, 0.5f}; }

TEST(BuildWordTimingsTest, MergesSubWordTokens) {
    struct Case {
        const char* what;
        std::vector<TokenTiming> tokens;
        std::vector<WordTiming> words;
    };
    // Rows compare times as well as text, which pins the token that supplies each start and end:
    // "hello" takes 0.0 from "▁hel" and 0.3 from "lo". In the row of blanks, "▁ " leaves a single
    // blank in the open word, which is trimmed away when "▁ok" begins.
    const std::vector<Case> cases = {
        {"empty", {}, {}},
        {"only skipped tokens", {token("<blank>", 0, 1), token("<pad>", 1, 2), token("", 2, 3)}, {}},
        {"two words",
         {token("\u2581hel", 0.0, 0.2), token("lo", 0.2, 0.3), token("\u2581world", 0.4, 0.8)},
         {{"hello", 0.0, 0.3}, {"world", 0.4, 0.8}}},
        {"first token without a marker", {token("ab", 0.1, 0.2), token("c", 0.2, 0.3)}, {{"abc", 0.1, 0.3}}},
        {"marker alone starts afresh", {token("\u2581", 0.0, 0.1), token("x", 0.1, 0.2)}, {{"x", 0.1, 0.2}}},
        {"a skipped token neither ends nor extends",
         {token("\u2581a", 0.0, 0.1), token("<blank>", 0.2, 0.4), token("b", 0.5, 0.6)},
         {{"ab", 0.0, 0.6}}},
        {"a leading blank starts a word", {token(" hi", 0.0, 0.1), token("\u2581hi", 0.2, 0.3)},
         {{"hi", 0.0, 0.1}, {"hi", 0.2, 0.3}}},
        {"a word of blanks is dropped",
         {token("\u2581", 0.0, 0.1), token("\u2581 ", 0.1, 0.2), token("\u2581ok", 0.3, 0.4)},
         {{"ok", 0.3, 0.4}}},
        {"inner tabs trimmed, marker inside kept",
         {token("\u2581a\t", 0.0, 0.1), token("\u2581b\u2581c", 0.2, 0.3)},
         {{"a", 0.0, 0.1}, {"b\u2581c", 0.2, 0.3}}},
    };
    for (const Case& c : cases) EXPECT_EQ(buildWordTimings(c.tokens), c.words) << c.what;
}

// 0.1f has no exact binary form, so it exercises the short decimal output, and 10 / 0.5 gives the
// speed of 20 expected further down. The optional fields stay unset.
ASRResult sampleResult() {
    ASRResult result;
    result.text = "hello world";
    result.confidence = 0.1f;
    result.duration = 10;
    result.processingTime = 0.5;
    return result;
}

TEST(ASRResultTest, OptionalKeysAreLeftOutAndReadBackAsAbsent) {
    const ASRResult result = sampleResult();
    const nlohmann::json json = result;
    // nlohmann::json sorts object keys by default, hence the alphabetical order; 10.0 keeps its
    // decimal because duration is stored as a floating-point number.
    EXPECT_EQ(json.dump(), R"({"confidence":0.1,"duration":10.0,"processingTime":0.5,"text":"hello world"})");
    EXPECT_EQ(json.get<ASRResult>(), result);

    nlohmann::json withNulls = json;
    // Explicit nulls take a different path from missing keys: the key exists, yet must still
    // decode to nullopt rather than raise a type error.
    withNulls["tokenTimings"] = nullptr;
    withNulls["ctcAppliedTerms"] = nullptr;
    const ASRResult decoded = withNulls.get<ASRResult>();
    EXPECT_FALSE(decoded.tokenTimings);
    EXPECT_FALSE(decoded.ctcAppliedTerms);
}

TEST(ASRResultTest, FullResultRoundTrips) {
    ASRResult result = sampleResult();
    result.tokenTimings = std::vector<TokenTiming>{{"\u2581hi", 42, 0.0, 0.08, 0.9f}};
    ASRPerformanceMetrics metrics;
    metrics.rtfx = 20;
    result.performanceMetrics = metrics;
    result.ctcDetectedTerms = std::vector<std::string>{"Velmar"};
    // Present but empty, which is not the same as absent: it has to come back as an empty list for
    // the final comparison to hold.
    result.ctcAppliedTerms = std::vector<std::string>{};
    const nlohmann::json json = result;
    EXPECT_EQ(json["tokenTimings"][0].dump(),
              R"({"confidence":0.9,"endTime":0.08,"startTime":0.0,"token":"▁hi","tokenId":42})");
    EXPECT_TRUE(json["ctcAppliedTerms"].is_array());
    EXPECT_EQ(json.get<ASRResult>(), result);
}

TEST(ASRResultTest, RequiredKeysMustBeThereWithTheirTypes) {
    const nlohmann::json good = sampleResult();
    for (const char* key : {"text", "confidence", "duration", "processingTime"}) {
        nlohmann::json missing = good;
        missing.erase(key);
        // Any nlohmann exception will do for a missing key, while the mistyped values below must
        // raise type_error.
        EXPECT_THROW(missing.get<ASRResult>(), nlohmann::json::exception) << key;
    }
    nlohmann::json wrong = good;
    wrong["duration"] = "10";
    EXPECT_THROW(wrong.get<ASRResult>(), nlohmann::json::type_error);
    // 1.5 is a number but not an integer, so tokenId must be refused, not cut to 1. The extra
    // parentheses stop the preprocessor from splitting the braced list at its commas.
    EXPECT_THROW((nlohmann::json{{"token", "a"}, {"tokenId", 1.5}, {"startTime", 0}, {"endTime", 1}, {"confidence", 1}}
                      .get<TokenTiming>()),
                 nlohmann::json::type_error);
    // Whole numbers are accepted for the times, although the fields are doubles.
    EXPECT_EQ((nlohmann::json{{"word", "a"}, {"startTime", 1}, {"endTime", 2}}.get<WordTiming>()), (WordTiming{"a", 1, 2}));
}

TEST(ASRResultTest, RtfxAndRescoring) {
    ASRResult result = sampleResult();
    EXPECT_EQ(result.rtfx(), 20.0f);
    result.processingTime = 0;
    // 10 / 0 gives infinity, and 0 / 0 below gives NaN; neither case throws.
    EXPECT_TRUE(std::isinf(result.rtfx()));
    result.duration = 0;
    EXPECT_TRUE(std::isnan(result.rtfx()));

    ASRResult original = sampleResult();
    // A list is set beforehand so that the nullopt passed next can be seen to remove it.
    original.ctcDetectedTerms = std::vector<std::string>{"old"};
    const ASRResult rescored = original.withRescoring("new text", std::nullopt, std::vector<std::string>{"x"});
    EXPECT_EQ(rescored.text, "new text");
    EXPECT_FALSE(rescored.ctcDetectedTerms);
    EXPECT_EQ(rescored.ctcAppliedTerms, std::vector<std::string>{"x"});
    EXPECT_EQ(rescored.duration, original.duration);
    EXPECT_EQ(rescored.confidence, original.confidence);
}

}  // namespace
}  // namespace coravox
