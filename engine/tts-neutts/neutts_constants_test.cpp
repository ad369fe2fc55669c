/*
 * Pins the family's fixed names and numbers as literals, so that changing a constant has to be a
 * deliberate edit in two places. The geometry tests then check the derived sizes twice, once at
 * full size and once on a shrunken geometry, which shows that they follow the fields and not the
 * constants.
 */
#include "engine/tts-neutts/neutts_constants.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace coravox {
namespace {

TEST(NeuTtsConstantsTest, FourSpeakersAndSevenEmotionsInOrder) {
    EXPECT_EQ(std::vector<std::string>(NeuTtsConstants::speakers.begin(), NeuTtsConstants::speakers.end()),
              (std::vector<std::string>{"emily", "paul", "sophie", "steven"}));
    EXPECT_EQ(std::vector<std::string>(NeuTtsConstants::emotions.begin(), NeuTtsConstants::emotions.end()),
              (std::vector<std::string>{"angry", "disgusted", "fearful", "happy", "neutral", "sad", "surprised"}));
    // The joined text depends on array order, so reordering the speakers changes this message as
    // well as the list above.
    EXPECT_EQ(NeuTtsConstants::speakerList(), "emily, paul, sophie, steven");
    EXPECT_EQ(NeuTtsConstants::emotionList(), "angry, disgusted, fearful, happy, neutral, sad, surprised");
    EXPECT_TRUE(NeuTtsConstants::isSpeaker(NeuTtsConstants::defaultSpeaker));
    EXPECT_TRUE(NeuTtsConstants::isEmotion(NeuTtsConstants::defaultEmotion));
}

TEST(NeuTtsConstantsTest, NamesCompareCaseSensitively) {
    struct Case {
        std::string name;
        bool speaker;
        bool emotion;
    };
    // Besides the two capitalised names, the empty name and "neutral " with a trailing space must
    // fail, which rules out trimming and prefix matching.
    const std::vector<Case> cases{
        {"paul", true, false}, {"Paul", false, false}, {"happy", false, true},
        {"Happy", false, false}, {"", false, false},   {"neutral ", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NeuTtsConstants::isSpeaker(c.name), c.speaker) << c.name;
        EXPECT_EQ(NeuTtsConstants::isEmotion(c.name), c.emotion) << c.name;
    }
}

TEST(NeuTtsConstantsTest, FixedValues) {
    EXPECT_EQ(NeuTtsConstants::sampleRate, 24000);
    EXPECT_EQ(NeuTtsConstants::hopLength, 480);
    // 24000 / 480 leaves 50 hops in one second of audio, with no remainder.
    EXPECT_EQ(NeuTtsConstants::sampleRate / NeuTtsConstants::hopLength, 50);
    EXPECT_EQ(NeuTtsConstants::codebookSize, 65536);
    EXPECT_EQ(NeuTtsConstants::prefillLength, 768);
    EXPECT_EQ(NeuTtsConstants::maxCodecCodes, 2000);
    EXPECT_EQ(NeuTtsConstants::temperature, 1.0f);
    EXPECT_EQ(NeuTtsConstants::topK, 50);
    EXPECT_EQ(NeuTtsConstants::minNewTokens, 50);
    EXPECT_EQ(NeuTtsConstants::maxContext * NeuTtsConstants::kvHeads * NeuTtsConstants::headDim, 1'048'576);
}

TEST(NeuTtsGeometryTest, FullIsTheModelsSizes) {
    const NeuTtsGeometry full = NeuTtsGeometry::full();
    EXPECT_EQ(full.layerCount, 28);
    EXPECT_EQ(full.kvHeads, 4);
    EXPECT_EQ(full.maxContext, 2048);
    EXPECT_EQ(full.headDim, 128);
    EXPECT_EQ(full.prefillLength, 768);
    EXPECT_EQ(full.maxCodecCodes, 2000);
    EXPECT_EQ(full.minNewTokens, 50);
    EXPECT_EQ(full.kvValuesPerLayer(), 1'048'576);
    EXPECT_EQ(full.kvValuesPerOutput(), 28 * 1'048'576);
    EXPECT_EQ(full.positionLimit(), 2047);
    // full() adds nothing to the default member values, so a default-constructed geometry is the
    // production one.
    EXPECT_EQ(full, NeuTtsGeometry{});
}

TEST(NeuTtsGeometryTest, ShrunkSizesFollowTheirFields) {
    // Every field differs from its full-size value, so a size computed from a constant would show
    // up below.
    const NeuTtsGeometry small{.layerCount = 2, .kvHeads = 1, .maxContext = 96, .headDim = 4,
                               .prefillLength = 32, .maxCodecCodes = 20, .minNewTokens = 3};
    // 1 × 96 × 4 = 384 for a layer, twice that for the two layers, and 96 − 1 = 95 for the limit.
    EXPECT_EQ(small.kvValuesPerLayer(), 384);
    EXPECT_EQ(small.kvValuesPerOutput(), 768);
    EXPECT_EQ(small.positionLimit(), 95);
    EXPECT_NE(small, NeuTtsGeometry::full());
}

}  // namespace
}  // namespace coravox
