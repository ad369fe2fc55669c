/*
 * Tests how the spotter selects terms, sets thresholds and reports detections, using ready-made
 * frames so that no model is run. spotterFrames places tokens at chosen frames, vocabularyOf and
 * ctcTerm wrap ids into a vocabulary, and spotter makes an instance whose blank matches those
 * frames. A log capture checks which skips leave a debug line. The last test covers the
 * log-softmax on its own.
 */
#include "engine/vocabulary/ctc/ctc_keyword_spotter.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/vocabulary/ctc/ctc_spotter_diagnostics.h"
#include "platform/log/capture_log_sink.h"

namespace coravox::spottertest {
namespace {

using Detection = CtcKeywordSpotter::KeywordDetection;

constexpr std::int64_t kSpotterBlank = 9;
// The blank is the last column, which leaves ids 0 to 8 for tokens.
constexpr std::size_t kSpotterVocabulary = 10;

// Peaky frames as a CTC head makes them: the blank likely (0.9) except where `likely` names a
// frame and the token likely there instead; everything else next to impossible.
LogProbFrames spotterFrames(std::size_t count, const std::vector<std::pair<std::size_t, std::int64_t>>& likely) {
    // 1e-8 is about -18.4 as a log-probability, against about -0.105 for a likely column.
    LogProbFrames frames(count, std::vector<float>(kSpotterVocabulary, std::log(1e-8f)));
    for (auto& row : frames) row[kSpotterBlank] = std::log(0.9f);
    for (const auto& [frame, token] : likely) {
        // The blank is lowered first, so that the named token is the one likely column of its
        // frame.
        frames[frame][kSpotterBlank] = std::log(1e-8f);
        frames[frame][static_cast<std::size_t>(token)] = std::log(0.9f);
    }
    return frames;
}

CustomVocabularyContext vocabularyOf(std::vector<CustomVocabularyTerm> terms, std::int64_t minTermLength = 3) {
    CustomVocabularyContext context;
    context.terms = std::move(terms);
    context.minTermLength = minTermLength;
    return context;
}

CustomVocabularyTerm ctcTerm(std::string text, std::vector<std::int64_t> ids) {
    // The ids go into the last argument, the CTC ids, and the recogniser's ids stay absent.
    return CustomVocabularyTerm(std::move(text), std::nullopt, std::nullopt, std::nullopt, std::move(ids));
}

// Default-made models are enough, because spotting in given frames does not use them.
CtcKeywordSpotter spotter(bool debugMode = false) { return CtcKeywordSpotter(CtcModels{}, kSpotterBlank, debugMode); }

TEST(CtcKeywordSpotterTest, HoldsItsFixedConfiguration) {
    const CtcKeywordSpotter made(CtcModels{}, 1024);
    EXPECT_EQ(made.blankId(), 1024);
    EXPECT_FALSE(made.debugMode());
    EXPECT_EQ(made.logger().category(), "CtcKeywordSpotter");
    EXPECT_EQ(CtcKeywordSpotter::sampleRate, 16000);
    EXPECT_EQ(CtcKeywordSpotter::maxModelSamples, 240000);
    EXPECT_EQ(CtcKeywordSpotter::chunkOverlapSamples, 32000);
    EXPECT_EQ(CtcKeywordSpotter::temperature, 1.0f);
    EXPECT_EQ(CtcKeywordSpotter::blankBias, 0.0f);
}

// The duration of 0.08 is not carried over: a result without frames reports 0 for it.
TEST(CtcKeywordSpotterTest, EmptyFramesGiveAnEmptyResult) {
    const auto result = spotter().spotKeywordsFromLogProbs({}, 0.08, vocabularyOf({ctcTerm("Velmar", {1, 2})}));
    EXPECT_TRUE(result.detections.empty());
    EXPECT_TRUE(result.logProbs.empty());
    EXPECT_EQ(result.frameDuration, 0.0);
    EXPECT_EQ(result.totalFrames, 0);
}

// The spans (3, 5) and (25, 27) lie far apart, so the merging that the spotter asks for leaves
// both. The expected times use the same products as the code, which is why exact comparison holds.
TEST(CtcKeywordSpotterTest, TermHeardTwiceFarApartGivesTwoDetectionsWithTimes) {
    const LogProbFrames frames = spotterFrames(40, {{3, 4}, {4, 5}, {25, 4}, {26, 5}});
    const CustomVocabularyTerm term = ctcTerm("Quarnel", {4, 5});
    const auto result = spotter().spotKeywordsFromLogProbs(frames, 0.08, vocabularyOf({term}));
    const float score = (frames[3][4] + frames[4][5]) / 2;
    ASSERT_EQ(result.detections.size(), 2u);
    EXPECT_EQ(result.detections[0], (Detection{term, score, 40, 3, 5, 3 * 0.08, 5 * 0.08}));
    EXPECT_EQ(result.detections[1], (Detection{term, score, 40, 25, 27, 25 * 0.08, 27 * 0.08}));
    EXPECT_EQ(result.logProbs, frames);
    EXPECT_EQ(result.frameDuration, 0.08);
    EXPECT_EQ(result.totalFrames, 40);
}

// Merging is switched on in the spotter's search. Both hearings score alike, so the merged
// detection keeps the start of the first, 1, and takes the end of the second, 5.
TEST(CtcKeywordSpotterTest, OverlappingPeaksOfOneTermGiveOneDetection) {
    // [4, 5] at frames 1–2 and again at 3–4: the spans (1, 3) and (3, 5) touch.
    const LogProbFrames frames = spotterFrames(10, {{1, 4}, {2, 5}, {3, 4}, {4, 5}});
    const auto result = spotter().spotKeywordsFromLogProbs(frames, 0.08, vocabularyOf({ctcTerm("Quarnel", {4, 5})}));
    ASSERT_EQ(result.detections.size(), 1u);
    EXPECT_EQ(result.detections[0].startFrame, 1);
    EXPECT_EQ(result.detections[0].endFrame, 5);
}

// The end time comes from the exclusive end frame: 31 * 0.08 = 2.48, the moment at which frame 30
// ends.
TEST(CtcKeywordSpotterTest, DetectionTimesAreFrameIndicesTimesFrameDuration) {
    // Six tokens, one per frame from 25 to 30.
    const LogProbFrames frames = spotterFrames(40, {{25, 0}, {26, 1}, {27, 2}, {28, 3}, {29, 4}, {30, 5}});
    const auto result =
        spotter().spotKeywordsFromLogProbs(frames, 0.08, vocabularyOf({ctcTerm("Ostravar", {0, 1, 2, 3, 4, 5})}));
    ASSERT_EQ(result.detections.size(), 1u);
    EXPECT_EQ(result.detections[0].startFrame, 25);
    EXPECT_EQ(result.detections[0].endFrame, 31);
    EXPECT_DOUBLE_EQ(result.detections[0].startTime, 2.0);
    EXPECT_DOUBLE_EQ(result.detections[0].endTime, 2.48);
}

// The vocabulary's order comes before time: the first term's detection at frame 10 precedes the
// second term's at frame 2, and within one term the start frames ascend.
TEST(CtcKeywordSpotterTest, DetectionsAreGroupedByTermInVocabularyOrder) {
    const LogProbFrames frames = spotterFrames(30, {{2, 1}, {3, 2}, {10, 6}, {11, 7}, {20, 1}, {21, 2}});
    const auto result = spotter().spotKeywordsFromLogProbs(
        frames, 0.04, vocabularyOf({ctcTerm("Later", {6, 7}), ctcTerm("Earlier", {1, 2})}));
    ASSERT_EQ(result.detections.size(), 3u);
    EXPECT_EQ(result.detections[0].term.text, "Later");
    EXPECT_EQ(result.detections[0].startFrame, 10);
    EXPECT_EQ(result.detections[1].term.text, "Earlier");
    EXPECT_EQ(result.detections[1].startFrame, 2);
    EXPECT_EQ(result.detections[2].term.text, "Earlier");
    EXPECT_EQ(result.detections[2].startFrame, 20);
}

TEST(CtcKeywordSpotterTest, ChoosesTheTermsIds) {
    // Ids 1, 2 are heard from frame 2 and ids 3, 4 from frame 7, so the start frame reveals which
    // of a term's id lists was searched.
    const LogProbFrames frames = spotterFrames(12, {{2, 1}, {3, 2}, {7, 3}, {8, 4}});
    struct Case {
        const char* name;
        CustomVocabularyTerm term;
        std::int64_t startFrame;  // -1: not spotted
    };
    const std::vector<Case> cases{
        {"CTC ids", CustomVocabularyTerm("Velmar", std::nullopt, std::nullopt, std::vector<std::int64_t>{1, 2},
                                         std::vector<std::int64_t>{3, 4}),
         7},
        {"recogniser ids without CTC ids",
         CustomVocabularyTerm("Velmar", std::nullopt, std::nullopt, std::vector<std::int64_t>{1, 2}), 2},
        {"empty CTC ids are not replaced",
         CustomVocabularyTerm("Velmar", std::nullopt, std::nullopt, std::vector<std::int64_t>{1, 2},
                              std::vector<std::int64_t>{}),
         -1},
        {"no ids", CustomVocabularyTerm("Velmar"), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture for each case, with debugging on, so that a line logged for a term
        // without ids would be noticed.
        platform::ScopedLogCapture capture;
        const auto result = spotter(true).spotKeywordsFromLogProbs(frames, 0.08, vocabularyOf({c.term}));
            if (c.startFrame < 0) {
            EXPECT_TRUE(result.detections.empty());
        } else {
            ASSERT_EQ(result.detections.size(), 1u);
            EXPECT_EQ(result.detections[0].startFrame, c.startFrame);
            EXPECT_EQ(result.detections[0].term, c.term);
        }
        EXPECT_TRUE(capture.messages().empty()) << "a term without ids is skipped silently";
    }
}

// All the terms carry the same ids, which do occur in the frames, so length alone decides which
// are spotted. Counting code points would wrongly let the accented two-character term through.
TEST(CtcKeywordSpotterTest, SkipsTermsShorterThanTheMinimumInCharacters) {
    const LogProbFrames frames = spotterFrames(12, {{2, 1}, {3, 2}});
    // "ne" with a combining acute is two characters in three code points; "éée" likewise three.
    const std::string shortAccented = "ne\u0301";
    const std::string threeAccented = "e\u0301e\u0301e";
    platform::ScopedLogCapture capture;
    const auto result = spotter(true).spotKeywordsFromLogProbs(
        frames, 0.08,
        vocabularyOf({ctcTerm("ok", {1, 2}), ctcTerm(shortAccented, {1, 2}), ctcTerm(threeAccented, {1, 2})}));
    ASSERT_EQ(result.detections.size(), 1u);
    EXPECT_EQ(result.detections[0].term.text, threeAccented);
    // The log hides the lines' text; they are made by the diagnostics, checked there.
    ASSERT_EQ(capture.records().size(), 2u);
    EXPECT_EQ(CtcSpotterDiagnostics::skippedTerm("ok", 2, 3), "  Skipping 'ok': too short (2 < 3 chars)");
    for (const auto& record : capture.records()) {
        EXPECT_EQ(record.level, platform::LogLevel::debug);
        EXPECT_EQ(record.category, "CtcKeywordSpotter");
    }

    // Without debugging the skip is silent.
    platform::ScopedLogCapture quiet;
    EXPECT_EQ(spotter(false).spotKeywordsFromLogProbs(frames, 0.08, vocabularyOf({ctcTerm("ok", {1, 2})})).detections.size(),
              0u);
    EXPECT_TRUE(quiet.messages().empty());
}

TEST(CtcKeywordSpotterTest, ThresholdRelaxesPerTokenBeyondThree) {
    // Every column of every frame holds `level`: any n-token path over n frames scores `level`
    // after normalisation.
    struct Case {
        float level;
        std::optional<float> minScore;
        std::size_t tokens;
        bool spotted;
    };
    // Without minScore the token count makes no difference: -14 passes and -16 fails for short and
    // long terms alike. With a minScore of -10, three ids keep -10, four allow -11 and five allow
    // -12. A score equal to the threshold passes, so -12 is spotted with five ids and -12.5 is
    // not.
    const std::vector<Case> cases{
        {-14.0f, std::nullopt, 2, true},  {-14.0f, std::nullopt, 5, true},  {-16.0f, std::nullopt, 2, false},
        {-16.0f, std::nullopt, 6, false}, {-11.0f, -10.0f, 5, true},        {-12.0f, -10.0f, 5, true},
        {-12.5f, -10.0f, 5, false},       {-11.0f, -10.0f, 2, false},       {-10.0f, -10.0f, 2, true},
        {-11.0f, -10.0f, 3, false},       {-11.0f, -10.0f, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.level << " with " << c.tokens << " tokens");
        // Longer paths only add cost, so each row from the keyword's length on has the same best
        // score. That plateau peaks once, at its last row, which gives a single detection.
        const LogProbFrames frames(12, std::vector<float>(kSpotterVocabulary, c.level));
        std::vector<std::int64_t> ids;
        // Neighbouring ids differ, so no blank frame is forced between them and n tokens fit in n
        // frames.
        for (std::size_t i = 0; i < c.tokens; ++i) ids.push_back(static_cast<std::int64_t>(i));
        const auto result =
            spotter().spotKeywordsFromLogProbs(frames, 0.08, vocabularyOf({ctcTerm("Velmar", ids)}), c.minScore);
        ASSERT_EQ(result.detections.size(), c.spotted ? 1u : 0u);
        if (c.spotted) {
            EXPECT_FLOAT_EQ(result.detections[0].score, c.level);
        }
    }
}

TEST(CtcKeywordSpotterTest, WildcardsCountTowardsTheThresholdButNotTheScore) {
    // Every frame at -10.8: [1, -1, 2] keeps the threshold at -10, [1, -1, 3, 2] has four ids and
    // relaxes it to -11; either scores -10.8, the wildcard adding nothing and not counted.
    LogProbFrames frames(12, std::vector<float>(kSpotterVocabulary, -10.8f));
    const auto result = spotter().spotKeywordsFromLogProbs(frames, 0.08, vocabularyOf({ctcTerm("Velmar", {1, -1, 2})}),
                                                           -10.0f);
    EXPECT_TRUE(result.detections.empty()) << "three ids keep the threshold at -10";
    // Three real tokens sum to -32.4, and dividing by 3 gives -10.8 again. This time it passes,
    // because the fourth id has lowered the threshold to -11.
    const auto relaxed = spotter().spotKeywordsFromLogProbs(
        frames, 0.08, vocabularyOf({ctcTerm("Velmar", {1, -1, 3, 2})}), -10.0f);
    EXPECT_EQ(relaxed.detections.size(), 1u);
}

TEST(CtcKeywordSpotterTest, LogSoftmaxWithTemperatureAndBlankBias) {
    const LogProbFrames raw{{2.0f, 0.0f}, {}, {3.0f, 1.0f, -1.0f}};
    // The temperature 2 turns {2, 0} into {1, 0}, whose log-sum is about 1.313. The first column
    // becomes about -0.313, and the blank about -1.313 less the bias of 0.5, so -1.813. The empty
    // row has to come through unchanged.
    const LogProbFrames out = CtcKeywordSpotter::applyLogSoftmax(raw, 1, 2.0f, 0.5f);
    ASSERT_EQ(out.size(), 3u);
    const float logSum = std::log(std::exp(1.0f) + std::exp(0.0f));
    ASSERT_EQ(out[0].size(), 2u);
    EXPECT_FLOAT_EQ(out[0][0], 1.0f - logSum);
    EXPECT_FLOAT_EQ(out[0][1], 0.0f - logSum - 0.5f);
    EXPECT_TRUE(out[1].empty());
    // Temperature 1 and no bias: a plain log-softmax; a blank outside the row takes no bias.
    const LogProbFrames plain = CtcKeywordSpotter::applyLogSoftmax(raw, 7, 1.0f, 0.5f);
    // The row {3, 1, -1} less its maximum is {0, -2, -4}. The exponentials sum to about 1.154, so
    // the first value comes out at about -0.143.
    const float sum3 = std::exp(0.0f) + std::exp(-2.0f) + std::exp(-4.0f);
    EXPECT_FLOAT_EQ(plain[2][0], -std::log(sum3));
    EXPECT_FLOAT_EQ(plain[2][1], -2.0f - std::log(sum3));
    EXPECT_FLOAT_EQ(plain[2][2], -4.0f - std::log(sum3));
}

}  // namespace
}  // namespace coravox::spottertest
