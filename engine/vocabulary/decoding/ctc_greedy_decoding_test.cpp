#include "engine/vocabulary/decoding/ctc_greedy_decoding.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ml/ml_error.h"

namespace coravox {
namespace ctc_greedy_test {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kMinusInf = -std::numeric_limits<float>::infinity();

// Each id names itself, so a decoded text shows the emitted ids: "5 5 7".
TokenVocabulary spelledIds(int count) {
    TokenVocabulary vocabulary;
    for (int id = 0; id < count; ++id) vocabulary[id] = "\u2581" + std::to_string(id);
    return vocabulary;
}

// A frame of `width` scores whose best is `best` (−1: all equal).
std::vector<float> frameFor(int best, int width) {
    std::vector<float> frame(static_cast<std::size_t>(width), std::log(0.01f));
    if (best >= 0) frame[static_cast<std::size_t>(best)] = std::log(0.9f);
    return frame;
}

// The frames as a [1, T, V] array.
MultiArray arrayOf(const std::vector<std::vector<float>>& frames, std::int64_t width) {
    MultiArray array({1, static_cast<std::int64_t>(frames.size()), width}, MultiArrayDataType::float32);
    float* data = array.dataAs<float>();
    for (std::size_t t = 0; t < frames.size(); ++t) {
        for (std::size_t v = 0; v < frames[t].size(); ++v) data[t * static_cast<std::size_t>(width) + v] = frames[t][v];
    }
    return array;
}

TEST(DecodeCtcTokenIdsTest, JoinsPiecesAndTurnsMarkersIntoSpaces) {
    const TokenVocabulary vocabulary = {{1, "\u2581hel"}, {2, "lo"}, {3, "\u2581world"}, {4, "\u2581"},
                                        {5, "\u2581a"},   {6, "b"},  {7, "\t"},          {8, "x\u2581"}};
    struct Case {
        std::vector<std::int64_t> ids;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{1, 2, 3}, "hello world"},
        {{4, 4, 1, 2}, "hello"},           // leading markers trimmed
        {{1, 4, 3}, "hel  world"},         // two markers in a row: two spaces inside
        {{5, 99, 6}, "ab"},                // an unknown id leaves no gap
        {{-1, 99}, ""},
        {{}, ""},
        {{7, 5, 7}, "a"},                  // tabs trimmed too
        {{8, 8}, "x x"},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeCtcTokenIds(c.ids, vocabulary), c.text);
}

// Both forms of the greedy decoder see the same frames, given by their best tokens.
TEST(CtcGreedyDecodeTest, CollapsesRepeatsAndDropsBlanks) {
    struct Case {
        const char* name;
        std::vector<int> best;  // per frame
        std::int64_t blankId;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"a blank lets a token repeat", {5, 5, 0, 5, 7, 7}, 0, "5 5 7"},
        {"no frames", {}, 0, ""},
        {"only blanks", {0, 0, 0}, 0, ""},
        {"blank last in the vocabulary", {3, 9, 3, 3, 9, 9, 2}, 9, "3 3 2"},
        {"blank outside the frame", {4, 4, 1, 4}, 10, "4 1 4"},
        {"a negative blank id", {0, 0, 1}, -3, "0 1"},
        {"a frame of equal scores is the first token's", {-1, 2, -1}, 9, "0 2 0"},
    };
    const TokenVocabulary vocabulary = spelledIds(10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<float>> frames;
        for (int best : c.best) frames.push_back(frameFor(best, 10));
        EXPECT_EQ(ctcGreedyDecode(frames, vocabulary, c.blankId), c.text);
        EXPECT_EQ(ctcGreedyDecode(arrayOf(frames, 10), vocabulary, c.blankId), c.text);
    }
}

TEST(CtcGreedyDecodeTest, TheListFormSkipsEmptyFrames) {
    const TokenVocabulary vocabulary = spelledIds(8);
    const std::vector<std::vector<float>> frames = {frameFor(5, 8), {}, frameFor(5, 8), {}, frameFor(0, 8),
                                                    frameFor(5, 8), frameFor(7, 8)};
    EXPECT_EQ(ctcGreedyDecode(frames, vocabulary, 0), "5 5 7");
    // Frames of different lengths are read as they are.
    EXPECT_EQ(ctcGreedyDecode({{0.0f, 1.0f}, {0.0f, 1.0f, 0.5f, 2.0f}}, vocabulary, 0), "1 3");
}

TEST(CtcGreedyDecodeTest, EqualMaximaChooseTheLowerIndex) {
    const TokenVocabulary vocabulary = spelledIds(4);
    const std::vector<std::vector<float>> frames = {{0.0f, 1.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.5f},
                                                    {0.0f, 0.0f, 2.0f, 2.0f}};
    EXPECT_EQ(ctcGreedyDecode(frames, vocabulary, 0), "1 3 2");
    EXPECT_EQ(ctcGreedyDecode(arrayOf(frames, 4), vocabulary, 0), "1 3 2");
}

// The list form keeps index 0 against a NaN; the array form starts from −∞, so a NaN at 0 loses.
TEST(CtcGreedyDecodeTest, NaNAndMinusInfinity) {
    const TokenVocabulary vocabulary = spelledIds(4);
    const std::vector<std::vector<float>> nanFirst = {{kNaN, 1.0f, 2.0f, 0.0f}};
    EXPECT_EQ(ctcGreedyDecode(nanFirst, vocabulary, 3), "0");
    EXPECT_EQ(ctcGreedyDecode(arrayOf(nanFirst, 4), vocabulary, 3), "2");

    const std::vector<std::vector<float>> nanLater = {{0.5f, kNaN, 0.25f, 0.0f}};
    EXPECT_EQ(ctcGreedyDecode(nanLater, vocabulary, 3), "0");
    EXPECT_EQ(ctcGreedyDecode(arrayOf(nanLater, 4), vocabulary, 3), "0");

    const std::vector<std::vector<float>> hopeless = {{kMinusInf, kMinusInf, kMinusInf, kMinusInf},
                                                      {kNaN, kNaN, kNaN, kNaN}};
    EXPECT_EQ(ctcGreedyDecode(hopeless, vocabulary, 3), "0");
    EXPECT_EQ(ctcGreedyDecode(arrayOf(hopeless, 4), vocabulary, 3), "0");
    EXPECT_EQ(ctcGreedyDecode(hopeless, vocabulary, 0), "");
}

TEST(CtcGreedyDecodeTest, ArrayFormReadsBatchZeroThroughItsStrides) {
    const TokenVocabulary vocabulary = spelledIds(4);
    // Two batches; the second would decode differently.
    MultiArray twoBatches({2, 3, 4}, MultiArrayDataType::float32);
    const std::vector<int> firstBest = {1, 0, 2};
    for (std::int64_t t = 0; t < 3; ++t) {
        twoBatches.setValue({0, t, firstBest[static_cast<std::size_t>(t)]}, 1.0);
        twoBatches.setValue({1, t, 3}, 1.0);
    }
    EXPECT_EQ(ctcGreedyDecode(twoBatches, vocabulary, 0), "1 2");

    // Rows padded to 8 floats, as an accelerator lays them out.
    std::vector<float> storage(3 * 8, 100.0f);
    for (std::int64_t t = 0; t < 3; ++t) {
        for (std::int64_t v = 0; v < 4; ++v) storage[static_cast<std::size_t>(t * 8 + v)] = v == firstBest[t] ? 1.0f : 0.0f;
    }
    const MultiArray padded = MultiArray::wrapping(storage.data(), storage.size() * sizeof(float), {1, 3, 4},
                                                   MultiArrayDataType::float32, {24, 8, 1}, nullptr);
    EXPECT_EQ(ctcGreedyDecode(padded, vocabulary, 0), "1 2");

    // A V of 0 gives token 0 in every frame; no frames or no batch give nothing.
    EXPECT_EQ(ctcGreedyDecode(MultiArray({1, 3, 0}, MultiArrayDataType::float32), vocabulary, 3), "0");
    EXPECT_EQ(ctcGreedyDecode(MultiArray({1, 0, 4}, MultiArrayDataType::float32), vocabulary, 3), "");
    EXPECT_EQ(ctcGreedyDecode(MultiArray({0, 3, 4}, MultiArrayDataType::float32), vocabulary, 3), "");
    // A trailing unit dimension is read as the plain [1, T, V] array.
    MultiArray rankFour({1, 2, 4, 1}, MultiArrayDataType::float32);
    rankFour.setValue({0, 0, 2, 0}, 1.0);
    rankFour.setValue({0, 1, 1, 0}, 1.0);
    EXPECT_EQ(ctcGreedyDecode(rankFour, vocabulary, 0), "2 1");
}

TEST(CtcGreedyDecodeTest, ArraysOutsideTheContractAreRefused) {
    const TokenVocabulary vocabulary = spelledIds(4);
    for (const MultiArray& array : {MultiArray({3, 4}, MultiArrayDataType::float32),
                                    MultiArray({1, 3, 4}, MultiArrayDataType::float16),
                                    MultiArray({1, 3, 4}, MultiArrayDataType::float64)}) {
        try {
            ctcGreedyDecode(array, vocabulary, 0);
            ADD_FAILURE() << "accepted " << platform::ml::describeShape(array.shape());
        } catch (const platform::ml::MLError& error) {
            EXPECT_EQ(error.kind(), platform::ml::MLError::Kind::invalidArray);
        }
    }
}

}  // namespace ctc_greedy_test
}  // namespace coravox
