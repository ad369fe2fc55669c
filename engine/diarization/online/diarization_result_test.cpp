/*
 * Checks the timing arithmetic, the JSON forms of timings and chunk embeddings, and the identity
 * of segments. The JSON tests compare with a literal object, decode it again, and then spoil one
 * key at a time to show that each is required. The segment test also follows the segments into a
 * DiarizationResult.
 */
#include "engine/diarization/online/diarization_result.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace coravox {
namespace {

TEST(PipelineTimingsTest, TotalsPercentagesAndBottleneck) {
    struct Case {
        const char* name;
        // A braced list of six numbers calls the constructor that computes the totals, so each row
        // tests those sums as well.
        PipelineTimings timings;
        double inference;
        double processing;
        std::map<std::string, double> percentages;
        std::string bottleneck;
    };
    // In the last row inference is 0.5 + 0.5 + 1 = 2 and processing is 5, so post processing has 2
    // / 5 = 40 percent. The row of zeros has no positive total and therefore no shares, but still
    // names a slowest stage.
    const std::vector<Case> cases = {
        {"all zero", {0, 0, 0, 0, 0, 0}, 0, 0, {}, "Model Compilation"},
        {"clustering slowest",
         {1, 0, 2, 3, 4, 0},
         9,
         10,
         {{"Model Compilation", 10},
          {"Audio Loading", 0},
          {"Segmentation", 20},
          {"Embedding Extraction", 30},
          {"Speaker Clustering", 40},
          {"Post Processing", 0}},
         "Speaker Clustering"},
        {"tie goes to the earlier stage",
         {0, 3, 1, 3, 2, 1},
         6,
         10,
         {{"Model Compilation", 0},
          {"Audio Loading", 30},
          {"Segmentation", 10},
          {"Embedding Extraction", 30},
          {"Speaker Clustering", 20},
          {"Post Processing", 10}},
         "Audio Loading"},
        {"last stage slowest",
         {0.5, 0.5, 0.5, 0.5, 1, 2},
         2,
         5,
         {{"Model Compilation", 10},
          {"Audio Loading", 10},
          {"Segmentation", 10},
          {"Embedding Extraction", 10},
          {"Speaker Clustering", 20},
          {"Post Processing", 40}},
         "Post Processing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(c.timings.totalInferenceSeconds, c.inference);
        EXPECT_DOUBLE_EQ(c.timings.totalProcessingSeconds, c.processing);
        const auto percentages = c.timings.stagePercentages();
        // Equal sizes together with each expected name being present rule out extra stages. Both
        // checks stop the test, so at() below cannot throw.
        ASSERT_EQ(percentages.size(), c.percentages.size());
        for (const auto& [stage, expected] : c.percentages) {
            ASSERT_EQ(percentages.count(stage), 1u) << stage;
            // Dividing and then multiplying by 100 can round, so the shares are not compared
            // exactly.
            EXPECT_NEAR(percentages.at(stage), expected, 1e-9) << stage;
        }
        EXPECT_EQ(c.timings.bottleneckStage(), c.bottleneck);
    }
}

TEST(PipelineTimingsTest, KeyedFormKeepsStoredTotals) {
    const nlohmann::json encoded = PipelineTimings{1, 0, 2, 3, 4, 0};
    const nlohmann::json expected = {
        {"modelCompilationSeconds", 1.0},    {"audioLoadingSeconds", 0.0},      {"segmentationSeconds", 2.0},
        {"embeddingExtractionSeconds", 3.0}, {"speakerClusteringSeconds", 4.0}, {"postProcessingSeconds", 0.0},
        {"totalInferenceSeconds", 9.0},      {"totalProcessingSeconds", 10.0},
    };
    EXPECT_EQ(encoded, expected);
    // Equality covers the two totals too, so this also shows that the decoded totals match the
    // computed ones.
    EXPECT_EQ(encoded.get<PipelineTimings>(), (PipelineTimings{1, 0, 2, 3, 4, 0}));

    // A stored total is taken as written, so the shares need not add up to 100.
    nlohmann::json mismatched = expected;
    // The stages still sum to 10. Clustering is then 4 / 20 = 20 percent, where a total computed
    // anew would give 40.
    mismatched["totalProcessingSeconds"] = 20.0;
    mismatched["unrelated"] = "ignored";
    const auto decoded = mismatched.get<PipelineTimings>();
    EXPECT_DOUBLE_EQ(decoded.totalProcessingSeconds, 20);
    EXPECT_DOUBLE_EQ(decoded.totalInferenceSeconds, 9);
    EXPECT_DOUBLE_EQ(decoded.stagePercentages().at("Speaker Clustering"), 20);

    // Goes through the totals as well as the stages: a missing total is an error and is not filled
    // in from the stage values.
    for (const auto& [key, value] : expected.items()) {
        SCOPED_TRACE(key);
        nlohmann::json missing = expected;
        missing.erase(key);
        EXPECT_THROW(missing.get<PipelineTimings>(), nlohmann::json::exception);
        nlohmann::json mistyped = expected;
        // Text that looks like a number is still text and must not be converted.
        mistyped[key] = "1";
        EXPECT_THROW(mistyped.get<PipelineTimings>(), nlohmann::json::exception);
    }
}

TEST(ChunkEmbeddingTest, KeyedFormRoundTripsAndRequiresEveryKey) {
    // 0.1f has no exact binary form, unlike the other values here, so it shows whether floats are
    // written as their short decimal; the parsed literal below holds the double 0.1.
    const ChunkEmbedding chunk{"S2", 7, 1, 5.0, 15.0, {0.1f, -0.25f, 3.0f}, {0.125, -2.5}};
    const nlohmann::json encoded = chunk;
    const nlohmann::json expected = nlohmann::json::parse(R"({
        "speakerId": "S2", "chunkIndex": 7, "speakerIndex": 1,
        "startTimeSeconds": 5.0, "endTimeSeconds": 15.0,
        "embedding256": [0.1, -0.25, 3.0], "rho128": [0.125, -2.5]
    })");
    EXPECT_EQ(encoded, expected);
    EXPECT_EQ(encoded.get<ChunkEmbedding>(), chunk);

    // Lengths are not checked, and extra keys are ignored.
    nlohmann::json extra = expected;
    extra["note"] = 1;
    EXPECT_EQ(extra.get<ChunkEmbedding>(), chunk);

    for (const auto& [key, value] : expected.items()) {
        SCOPED_TRACE(key);
        nlohmann::json missing = expected;
        missing.erase(key);
        EXPECT_THROW(missing.get<ChunkEmbedding>(), nlohmann::json::exception);
    }
    nlohmann::json fractional = expected;
    // The library's plain conversion to an integer would silently cut this to 1, so the decoder
    // has to check for it.
    fractional["chunkIndex"] = 1.5;
    EXPECT_THROW(fractional.get<ChunkEmbedding>(), nlohmann::json::exception);
}

TEST(TimedSpeakerSegmentTest, DurationAndFreshIdentifiers) {
    const TimedSpeakerSegment first("1", {0.5f, 0.5f}, 1.5f, 4.0f, 0.8f);
    // Same arguments as the first on purpose, so that the id is the only thing that can tell the
    // two apart.
    const TimedSpeakerSegment second("1", {0.5f, 0.5f}, 1.5f, 4.0f, 0.8f);
    EXPECT_FLOAT_EQ(first.durationSeconds(), 2.5f);
    EXPECT_FALSE(first.id.isNil());
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.speakerId, "1");
    EXPECT_EQ(first.embedding, (std::vector<float>{0.5f, 0.5f}));
    EXPECT_FLOAT_EQ(first.qualityScore, 0.8f);

    // The segments are copied in, and the checks below show that they keep their ids and their
    // order. The two arguments left out have to stay absent, not become empty values.
    const DiarizationResult result({first, second}, std::map<std::string, std::vector<float>>{{"1", {1.0f}}});
    ASSERT_EQ(result.segments.size(), 2u);
    EXPECT_EQ(result.segments[0].id, first.id);
    EXPECT_EQ(result.segments[1].id, second.id);
    ASSERT_TRUE(result.speakerDatabase.has_value());
    EXPECT_EQ(result.speakerDatabase->at("1"), std::vector<float>{1.0f});
    EXPECT_FALSE(result.chunkEmbeddings.has_value());
    EXPECT_FALSE(result.timings.has_value());
}

}  // namespace
}  // namespace coravox
