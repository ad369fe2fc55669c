/*
 * Drives RnntDecoder with scripted models whose answer depends on the mark of the encoder frame
 * and the label fed with it. The scripted models record their calls, so the tests check the path
 * taken through frames and labels as well as the tokens returned. The hidden state serves as a
 * counter of emissions and the cell state holds the label last fed with one, which shows when the
 * decoder commits or drops a step's states.
 */
#include "engine/streaming/eou/rnnt_decoder.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/streaming/eou/testing/eou_scripted_models.h"

namespace coravox {
namespace {

using eoutest::DecoderOptions;
using eoutest::ScriptedDecoder;
using eoutest::ScriptedFused;
using eoutest::ScriptedJoint;
using eoutest::StepCall;
using platform::ml::MultiArray;

// These ids are literals rather than RnntDecoder's constants, so changing a constant there makes
// the tests fail.
constexpr std::int32_t kBlank = 1026;
constexpr std::int32_t kEou = 1024;

using Script = std::map<std::pair<std::int64_t, std::int32_t>, std::int32_t>;

// Bundles a decoder that runs without a fused model. A script maps (frame mark, label) to the
// token the joint returns; a pair that is not listed gives the blank.
struct Separate {
    explicit Separate(Script script, DecoderOptions options = {}, bool omitTokenId = false)
        : decoder(options), joint(eoutest::byFrameAndLabel(std::move(script)), omitTokenId),
          rnnt(decoder.model(), joint.model()) {}
    // The two scripted models must stay declared before rnnt, whose initialiser calls model() on
    // both.
    ScriptedDecoder decoder;
    ScriptedJoint joint;
    RnntDecoder rnnt;
};

TEST(RnntDecoderTest, StartsBlankWithZeroStatesOfTheFixedGeometry) {
    Separate models({});
    const RnntDecoder& rnnt = models.rnnt;
    EXPECT_EQ(rnnt.blankId(), 1026);
    EXPECT_EQ(rnnt.eouId(), 1024);
    EXPECT_EQ(rnnt.maxSymbolsPerStep(), 2);
    EXPECT_EQ(rnnt.hiddenSize(), 640);
    EXPECT_EQ(rnnt.layers(), 1);
    EXPECT_EQ(rnnt.lastToken(), kBlank);
    for (const MultiArray* state : {&rnnt.hState(), &rnnt.cState()}) {
        EXPECT_EQ(state->shape(), (MultiArray::Shape{1, 1, 640}));
        EXPECT_EQ(state->dataType(), platform::ml::MultiArrayDataType::float32);
        EXPECT_EQ(state->floatValues(), std::vector<float>(640, 0.0f));
    }
    EXPECT_FALSE(rnnt.usesFusedModel());
}

// In the first case frame 0 gives 5 and is asked again with label 5, which gives a blank. Frames 1
// and 2 give blanks at once, and frame 3 gives 6 and then a blank, hence the joint frames 0, 0, 1,
// 2, 3, 3.
TEST(RnntDecoderTest, DecodesFramesWithinTheirBoundsAndStopsAtTheEndOfUtterance) {
    struct Case {
        const char* name;
        Script script;
        std::int64_t frames;
        std::int64_t skip;
        std::optional<std::int64_t> valid;
        std::vector<std::int64_t> tokens;
        std::vector<std::int64_t> tokenFrames;
        bool eou;
        std::int32_t lastToken;
        std::vector<std::int64_t> jointFrames;  // frame of every joint step, in order
    };
    // In the two-token case frame 0 yields 5 and 6, so its entry for label 6 is never asked and 7
    // does not appear. Frame 1 then starts from label 6 and yields 9.
    const Case cases[] = {
        {"no valid length decodes every frame", {{{0, kBlank}, 5}, {{3, 5}, 6}}, 4, 0, std::nullopt, {5, 6}, {0, 3},
         false, 6, {0, 0, 1, 2, 3, 3}},
        {"a valid length past the end decodes every frame", {{{3, kBlank}, 7}}, 4, 0, 9, {7}, {3}, false, 7,
         {0, 1, 2, 3, 3}},
        {"a valid length cuts the frames", {{{3, kBlank}, 7}}, 4, 0, 2, {}, {}, false, kBlank, {0, 1}},
        {"frames count from the start of the time axis", {{{3, kBlank}, 7}}, 5, 3, std::nullopt, {7}, {3}, false, 7,
         {3, 3, 4}},
        {"a skip at the end frame decodes nothing", {{{0, kBlank}, 7}}, 4, 2, 2, {}, {}, false, kBlank, {}},
        {"a skip past the end decodes nothing", {{{0, kBlank}, 7}}, 4, 6, std::nullopt, {}, {}, false, kBlank, {}},
        {"the end of utterance on the first step", {{{0, kBlank}, kEou}, {{1, kBlank}, 5}}, 3, 0, std::nullopt, {}, {},
         true, kBlank, {0}},
        {"tokens before the end of utterance come with it",
         {{{0, kBlank}, 5}, {{1, 5}, 6}, {{1, 6}, kEou}, {{2, 6}, 8}}, 3, 0, std::nullopt, {5, 6}, {0, 1}, true, 6,
         {0, 0, 1, 1}},
        {"at most two tokens on one frame", {{{0, kBlank}, 5}, {{0, 5}, 6}, {{0, 6}, 7}, {{1, 6}, 9}}, 2, 0,
         std::nullopt, {5, 6, 9}, {0, 0, 1}, false, 9, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh models for each case keep the label, the states and the recorded calls of one case
        // out of the next.
        Separate models(c.script);
        const auto result = models.rnnt.decodeWithEOU(eoutest::markedFrames(c.frames), 0, c.skip, c.valid);
        EXPECT_EQ(result.tokenIds, c.tokens);
        EXPECT_EQ(result.tokenFrames, c.tokenFrames);
        EXPECT_EQ(result.eouDetected, c.eou);
        EXPECT_EQ(models.rnnt.lastToken(), c.lastToken);
        std::vector<std::int64_t> frames;
        for (const StepCall& call : models.joint.calls()) frames.push_back(call.frame);
        EXPECT_EQ(frames, c.jointFrames);
        // The decoder runs at every step, after a blank too.
        EXPECT_EQ(models.decoder.runs().size(), c.jointFrames.size());
        // Only emissions advance the state: h counts them.
        EXPECT_EQ(models.rnnt.hState().value(std::size_t{0}), static_cast<double>(c.tokens.size()));
    }
}

// The second argument of markedFrames sets the mark of the first frame, so the chunks starting at
// 0, 10 and 20 can share one script without their keys colliding.
TEST(RnntDecoderTest, TheStateCarriesOverCallsUntilReset) {
    Separate models({{{0, kBlank}, 5}, {{10, 5}, 6}, {{20, kBlank}, 7}});
    RnntDecoder& rnnt = models.rnnt;
    EXPECT_EQ(rnnt.decodeWithEOU(eoutest::markedFrames(2, 0), 0, 0, std::nullopt).tokenIds, (std::vector<std::int64_t>{5}));
    // The next chunk continues the hypothesis: the label is the last token of the previous one.
    EXPECT_EQ(rnnt.decodeWithEOU(eoutest::markedFrames(2, 10), 1, 0, std::nullopt).tokenIds,
              (std::vector<std::int64_t>{6}));
    EXPECT_EQ(rnnt.cState().value(std::size_t{0}), 5.0);  // c_out carries the token fed with the emission
    rnnt.resetState();
    EXPECT_EQ(rnnt.lastToken(), kBlank);
    EXPECT_EQ(rnnt.decodeWithEOU(eoutest::markedFrames(1, 20), 2, 0, std::nullopt).tokenIds,
              (std::vector<std::int64_t>{7}));

    const auto runs = models.decoder.runs();
    // Keeps the subtraction below from wrapping around. The last chunk takes two steps, one
    // emitting 7 and one ending in a blank, so the first step after the reset is the second from
    // the end.
    ASSERT_GE(runs.size(), 2u);
    // After the reset the first step feeds the blank and zero states.
    const std::size_t afterReset = runs.size() - 2;
    EXPECT_EQ(runs[afterReset].token, kBlank);
    EXPECT_EQ(runs[afterReset].hidden, 0.0f);
    EXPECT_EQ(runs[afterReset].cell, 0.0f);
    for (const ScriptedDecoder::Run& run : runs) EXPECT_EQ(run.targetLength, 1);
    // Before the reset the state had advanced twice.
    EXPECT_EQ(runs[afterReset - 1].hidden, 2.0f);
}

// Frame 0 gives 5, frame 2 gives 6 and then the end of utterance, and frame 3 is not reached. The
// chunk is decoded once as a reference and then with other offsets and memory layouts.
TEST(RnntDecoderTest, TheResultIsTheSameForAnyTimeOffsetAndAnyStrides) {
    const Script script{{{0, kBlank}, 5}, {{2, 5}, 6}, {{2, 6}, kEou}};
    Separate reference(script);
    const auto expected = reference.rnnt.decodeWithEOU(eoutest::markedFrames(4), 0, 0, std::nullopt);
    for (const auto& [offset, timeMajor] : {std::pair{7, false}, std::pair{-3, true}, std::pair{1000, true}}) {
        Separate models(script);
        const MultiArray frames = eoutest::markedFrames(4, 0, timeMajor);
        // Confirms that the time-major chunks really are non-contiguous; otherwise the stride
        // arithmetic would go untested.
        ASSERT_EQ(frames.isContiguous(), !timeMajor);
        const auto result = models.rnnt.decodeWithEOU(frames, offset, 0, std::nullopt);
        EXPECT_EQ(result.tokenIds, expected.tokenIds);
        EXPECT_EQ(result.tokenFrames, expected.tokenFrames);
        EXPECT_EQ(result.eouDetected, expected.eouDetected);
    }
    // Pins the reference itself, so the comparisons above cannot pass merely because both sides
    // are empty.
    EXPECT_EQ(expected.tokenIds, (std::vector<std::int64_t>{5, 6}));
    EXPECT_TRUE(expected.eouDetected);
}

// The decoder output varies in rank and in its last dimension. A sequence of 4 must be cut to one
// step, while the other two shapes must reach the joint as they are.
TEST(RnntDecoderTest, TheJointSeesTheLastDecoderStepOrTheDecoderOutputUnchanged) {
    struct Case {
        const char* name;
        std::size_t rank;
        std::int64_t lastDim;
        MultiArray::Shape seen;
    };
    const Case cases[] = {
        {"last dimension 1", 3, 1, {1, 640, 1}},
        {"two dimensions", 2, 1, {1, 640}},
        {"last dimension 4: only index 3", 3, 4, {1, 640, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderOptions options;
        options.rank = c.rank;
        options.lastDim = c.lastDim;
        Separate models({{{0, kBlank}, 5}, {{0, 5}, 6}}, options);
        EXPECT_EQ(models.rnnt.decodeWithEOU(eoutest::markedFrames(1), 0, 0, std::nullopt).tokenIds,
                  (std::vector<std::int64_t>{5, 6}));
        const auto calls = models.joint.calls();
        // Frame 0 emits 5 and 6 and so reaches the limit of two symbols, which leaves no third
        // call.
        ASSERT_EQ(calls.size(), 2u);
        // The label read from the step proves which time step reached the joint.
        EXPECT_EQ(calls[0].label, kBlank);
        EXPECT_EQ(calls[1].label, 5);
        EXPECT_EQ(calls[0].decoderStepShape, c.seen);
    }
}

// Except in the last case, several outputs are missing at once, so the name reported shows which
// is read first: decoder, token_id, h_out, then c_out. In the second case the joint has already
// run when the decoder model's missing h_out would be noticed.
TEST(RnntDecoderTest, AMissingOutputIsNamedInTheOrderTheStepReadsThem) {
    struct Case {
        std::set<std::string> decoderOmits;
        bool omitTokenId;
        std::string expected;
    };
    const Case cases[] = {
        {{"decoder", "h_out"}, true, "decoder"},
        {{"h_out", "c_out"}, true, "token_id"},
        {{"h_out", "c_out"}, false, "h_out"},
        {{"c_out"}, false, "c_out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        DecoderOptions options;
        options.omittedOutputs = c.decoderOmits;
        Separate models({{{0, kBlank}, 5}}, options, c.omitTokenId);
        try {
            models.rnnt.decodeWithEOU(eoutest::markedFrames(2), 0, 0, std::nullopt);
            ADD_FAILURE() << "no failure";
        } catch (const RnntDecoderError& error) {
            EXPECT_EQ(error.kind(), RnntDecoderError::Kind::missingOutput);
            EXPECT_EQ(error.name(), c.expected);
            EXPECT_STREQ(error.what(), ("RNNT decoder missing expected output: " + c.expected).c_str());
        }
        // The step fails before its token is committed, although the script would have emitted 5.
        EXPECT_EQ(models.rnnt.lastToken(), kBlank);
    }
}

// Frame 0 emits 5 and frame 1 gives a blank before frame 2 throws. The result is lost with the
// exception, but the emission is already in the decoder's state, so a caller that wants to decode
// the chunk again must first restore a state taken before the call.
TEST(RnntDecoderTest, AFailingStepLosesTheCallsTokensButKeepsEarlierEmissions) {
    ScriptedDecoder decoder;
    ScriptedJoint joint([](std::int64_t frame, std::int32_t label) -> std::int32_t {
        if (frame == 2) throw std::runtime_error("joint failed");
        return frame == 0 && label == kBlank ? 5 : kBlank;
    });
    RnntDecoder rnnt(decoder.model(), joint.model());
    EXPECT_THROW(rnnt.decodeWithEOU(eoutest::markedFrames(4), 0, 0, std::nullopt), std::runtime_error);
    EXPECT_EQ(rnnt.lastToken(), 5);
    EXPECT_EQ(rnnt.hState().value(std::size_t{0}), 1.0);
}

// The script takes five steps: 5 and 6 on frame 0, 7 and a blank on frame 1, and the end of
// utterance on frame 2.
TEST(RnntDecoderTest, TheFusedModelDoesOneCallPerStepAndTheSameDecoding) {
    const Script script{{{0, kBlank}, 5}, {{0, 5}, 6}, {{1, 6}, 7}, {{2, 7}, kEou}};
    Separate reference(script);
    const auto expected = reference.rnnt.decodeWithEOU(eoutest::markedFrames(4), 0, 0, std::nullopt);

    ScriptedDecoder decoder;
    // The separate joint has an empty script, so using it by mistake would yield blanks instead of
    // the expected tokens.
    ScriptedJoint joint(eoutest::byFrameAndLabel({}));
    ScriptedFused fused(eoutest::byFrameAndLabel(script));
    RnntDecoder rnnt(decoder.model(), joint.model(), fused.model());
    EXPECT_TRUE(rnnt.usesFusedModel());
    const auto result = rnnt.decodeWithEOU(eoutest::markedFrames(4), 0, 0, std::nullopt);
    EXPECT_EQ(result.tokenIds, (std::vector<std::int64_t>{5, 6, 7}));
    EXPECT_EQ(result.tokenIds, expected.tokenIds);
    EXPECT_EQ(result.tokenFrames, expected.tokenFrames);
    EXPECT_TRUE(result.eouDetected);
    // Compares the calls in order, so the fused path must feed its model the same steps as the
    // separate path and not just end with the same tokens.
    EXPECT_EQ(fused.calls(), reference.joint.calls());
    EXPECT_EQ(fused.model()->predictionCount(), 5u);
    EXPECT_EQ(decoder.model()->predictionCount(), 0u);
    EXPECT_EQ(joint.model()->predictionCount(), 0u);
    // The fused states are handed on: h counted the three emissions, the stop left them.
    EXPECT_EQ(rnnt.hState().value(std::size_t{0}), 3.0);
    EXPECT_EQ(rnnt.lastToken(), 7);
    // The step that found the end of utterance was fed the state left by the third emission.
    EXPECT_EQ(fused.calls().back().hidden, 3.0f);
}

// Covers a wrong rank, a wrong element type and a negative skip. The last uses a valid chunk, so
// the skip alone causes the refusal.
TEST(RnntDecoderTest, RefusesEncoderOutputItCannotWalk) {
    Separate models({});
    EXPECT_THROW(models.rnnt.decodeWithEOU(MultiArray({8, 4}, platform::ml::MultiArrayDataType::float32), 0, 0,
                                           std::nullopt),
                 std::invalid_argument);
    EXPECT_THROW(models.rnnt.decodeWithEOU(MultiArray({1, 8, 4}, platform::ml::MultiArrayDataType::float16), 0, 0,
                                           std::nullopt),
                 std::invalid_argument);
    EXPECT_THROW(models.rnnt.decodeWithEOU(eoutest::markedFrames(2), 0, -1, std::nullopt), std::invalid_argument);
    // The arguments are refused before the first step, so the joint has seen nothing.
    EXPECT_TRUE(models.joint.calls().empty());
}

}  // namespace
}  // namespace coravox
