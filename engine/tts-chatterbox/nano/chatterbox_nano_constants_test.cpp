/*
 * Pins down the capacity enumeration's raw names, the buckets and model folders of each capacity,
 * the generation budget and the arithmetic that ties the namespace's numbers together. Expected
 * values stand as literals in row tables, so a changed bucket or tail length fails here even while
 * the functions still agree with one another. The tests load no model and share no state, so their
 * order does not matter.
 */
#include "engine/tts-chatterbox/nano/chatterbox_nano_constants.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace coravox {
namespace {

TEST(ChatterboxNanoOutputCapacityTest, RawValuesAreExactAndCaseSensitive) {
    EXPECT_EQ(rawValue(ChatterboxNanoOutputCapacity::standard), "standard");
    EXPECT_EQ(rawValue(ChatterboxNanoOutputCapacity::extended), "extended");
    EXPECT_EQ(fromRaw<ChatterboxNanoOutputCapacity>("standard"), ChatterboxNanoOutputCapacity::standard);
    EXPECT_EQ(fromRaw<ChatterboxNanoOutputCapacity>("extended"), ChatterboxNanoOutputCapacity::extended);
    // Near misses in case, a trailing space, the empty string and an unknown word must give no
    // value, not fall back to a default capacity.
    for (const char* raw : {"Extended", "extendeD", "EXTENDED", "Standard", "", "extended ", "long"}) {
        EXPECT_FALSE(fromRaw<ChatterboxNanoOutputCapacity>(raw).has_value()) << raw;
    }
    // The comparison covers order as well as content: standard comes first.
    const auto cases = allCases<ChatterboxNanoOutputCapacity>();
    EXPECT_EQ(std::vector<ChatterboxNanoOutputCapacity>(cases.begin(), cases.end()),
              (std::vector<ChatterboxNanoOutputCapacity>{ChatterboxNanoOutputCapacity::standard,
                                                         ChatterboxNanoOutputCapacity::extended}));
}

struct ChatterboxNanoCapacityRow {
    ChatterboxNanoOutputCapacity capacity;
    std::int64_t flowTokens;
    std::int64_t melFrames;
    std::string flowFile;
    std::string vocoderFile;
};

TEST(ChatterboxNanoOutputCapacityTest, BucketsAndModelFilesOfEachCapacity) {
    const std::vector<ChatterboxNanoCapacityRow> rows{
        {ChatterboxNanoOutputCapacity::standard, 500, 1000, "FlowMean-N500-fp16.mlmodelc",
         "HiFT-T1000-fp16.mlmodelc"},
        {ChatterboxNanoOutputCapacity::extended, 1000, 2000, "FlowMean-N1000-fp16.mlmodelc",
         "HiFT-T2000-fp16.mlmodelc"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(rawValue(row.capacity)));
        EXPECT_EQ(flowTokenBucket(row.capacity), row.flowTokens);
        EXPECT_EQ(melFrameBucket(row.capacity), row.melFrames);
        // Holds the ratio apart from the table, so a new row with mismatched buckets fails even
        // when both functions return what the row says.
        EXPECT_EQ(melFrameBucket(row.capacity), 2 * flowTokenBucket(row.capacity));
        EXPECT_EQ(flowModelFile(row.capacity), row.flowFile);
        EXPECT_EQ(vocoderModelFile(row.capacity), row.vocoderFile);
    }
    // The namespace's buckets are the standard capacity's.
    EXPECT_EQ(ChatterboxNanoConstants::flowTokenBucket, flowTokenBucket(ChatterboxNanoOutputCapacity::standard));
    EXPECT_EQ(ChatterboxNanoConstants::melFrameBucket, melFrameBucket(ChatterboxNanoOutputCapacity::standard));
}

struct ChatterboxNanoBudgetCase {
    ChatterboxNanoOutputCapacity capacity;
    std::int64_t promptTokens;
    std::int64_t budget;
};

TEST(ChatterboxNanoOutputCapacityTest, GenerationBudgetLeavesRoomForPromptAndSilenceTail) {
    // The budget is bucket less prompt less tail: 500 - 150 - 3 = 347 and 1000 - 150 - 3 = 847. A
    // prompt of 497 is the first to leave nothing in the standard bucket; 499 would give -2 and
    // must come out as 0.
    const std::vector<ChatterboxNanoBudgetCase> cases{
        {ChatterboxNanoOutputCapacity::standard, 150, 347},
        {ChatterboxNanoOutputCapacity::extended, 150, 847},
        {ChatterboxNanoOutputCapacity::standard, 0, 497},
        {ChatterboxNanoOutputCapacity::extended, 0, 997},
        {ChatterboxNanoOutputCapacity::standard, 497, 0},
        {ChatterboxNanoOutputCapacity::standard, 496, 1},
        {ChatterboxNanoOutputCapacity::standard, 499, 0},
        {ChatterboxNanoOutputCapacity::standard, 5000, 0},
        {ChatterboxNanoOutputCapacity::extended, 499, 498},
        {ChatterboxNanoOutputCapacity::extended, 997, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.capacity)) + " prompt " + std::to_string(c.promptTokens));
        const std::int64_t budget = generationBudget(c.capacity, c.promptTokens);
        EXPECT_EQ(budget, c.budget);
        // Whatever the budget admits still fits the flow bucket with the silence tail.
        if (c.promptTokens + ChatterboxNanoConstants::silenceTokenCount <= flowTokenBucket(c.capacity)) {
            // Equality rather than "at most": the budget uses up the bucket, as in 150 + 347 + 3 =
            // 500. Prompts that overflow with the tail alone, such as 499 in the standard bucket,
            // are left out, since even a budget of 0 cannot make them fit.
            EXPECT_EQ(c.promptTokens + budget + ChatterboxNanoConstants::silenceTokenCount,
                      flowTokenBucket(c.capacity));
        }
    }
}

TEST(ChatterboxNanoConstantsTest, ModelNumbersHoldTogether) {
    // Logits per step: the speech tokens, then start and stop.
    EXPECT_EQ(ChatterboxNanoConstants::outputVocabSize, ChatterboxNanoConstants::speechVocabSize + 2);
    // Speech tokens take ids 0 to 6560, so start is the first id after them and stop, 6562, is the
    // last index of the 6563 logits.
    EXPECT_EQ(ChatterboxNanoConstants::startSpeechToken, ChatterboxNanoConstants::speechVocabSize);
    EXPECT_EQ(ChatterboxNanoConstants::stopSpeechToken, ChatterboxNanoConstants::speechVocabSize + 1);
    EXPECT_LT(ChatterboxNanoConstants::silenceToken, ChatterboxNanoConstants::speechVocabSize);
    // The heads split the hidden size without remainder: 12 * 64 = 768.
    EXPECT_EQ(ChatterboxNanoConstants::kvHeads * ChatterboxNanoConstants::headDim, ChatterboxNanoConstants::hiddenSize);
    EXPECT_EQ(ChatterboxNanoConstants::silenceTokenCount, 3);
    // One second is 50 mel frames of 480 samples, so the standard bucket of 1000 frames spans 20
    // seconds.
    EXPECT_EQ(ChatterboxNanoConstants::sampleRate, 50 * ChatterboxNanoConstants::samplesPerMelFrame);
}

}  // namespace
}  // namespace coravox
