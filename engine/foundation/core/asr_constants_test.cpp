/*
 * Pins how ASRConstants turns samples into encoder frames, its minimum input length, and which
 * vocabulary entries it counts as sentence-final marks.
 */
#include "engine/foundation/core/asr_constants.h"

#include <gtest/gtest.h>

namespace coravox {
namespace {

TEST(ASRConstantsTest, EncoderFramesAndMinimumSamples) {
    // Frames round up in steps of 1280 samples: 1281 needs 2, and 240000 / 1280 = 187.5 gives 188.
    const std::pair<std::int64_t, std::int64_t> frames[] = {{0, 0}, {1, 1}, {1280, 1}, {1281, 2}, {160000, 125}, {240000, 188}};
    for (auto [samples, expected] : frames) EXPECT_EQ(ASRConstants::calculateEncoderFrames(samples), expected) << samples;
    EXPECT_EQ(ASRConstants::minimumRequiredSamples(16000), 4800);
    EXPECT_EQ(ASRConstants::minimumRequiredSamples(22050), 6615);
    EXPECT_EQ(ASRConstants::minimumRequiredSamples(1), 0);
}

TEST(ASRConstantsTest, PunctuationTokenIdsAreTheSentenceFinalMarks) {
    // Ids 1 and 5 match after one leading marker or blank; two markers (8) or a run of marks (9)
    // do not.
    const std::unordered_map<std::int64_t, std::string> vocabulary{
        {1, "▁."}, {2, "?"}, {3, "▁hello"}, {4, "▁"}, {5, " !"}, {6, "▁,"}, {7, "。"}, {8, "▁▁."}, {9, "..."}};
    EXPECT_EQ(ASRConstants::punctuationTokenIds(vocabulary), (std::set<std::int64_t>{1, 2, 5, 7}));
    EXPECT_TRUE(ASRConstants::punctuationTokenIds({}).empty());
    EXPECT_EQ(ASRConstants::sentenceFinalPunctuation().size(), 6u);
}

}  // namespace
}  // namespace coravox
