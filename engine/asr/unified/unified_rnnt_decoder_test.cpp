#include "engine/asr/unified/unified_rnnt_decoder.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/asr/unified/testing/unified_scripted_models.h"
#include "engine/foundation/core/asr_error.h"

namespace coravox {
namespace {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using unifiedtest::JointAnswer;
using unifiedtest::JointCall;
using unifiedtest::makeMarkedEncoderOutput;
using unifiedtest::ScriptedUnifiedDecoder;
using unifiedtest::ScriptedUnifiedJoint;
using Emission = UnifiedRnntDecoder::Emission;

constexpr std::int64_t kBlank = 1024;

// The tests lean on four of these values: 2 and 640 reappear in the state shape {2, 1, 640},
// kBlank is the starting token, and maxSymbols caps the tokens emitted on one frame.
UnifiedConfig config(std::int64_t maxSymbols = 10) {
    return UnifiedConfig{70, 13, 13, 16000, 1280, 128, 2, 640, kBlank, maxSymbols};
}

// Declaration order matters here: members are built in that order, and `decoder` takes its models
// from `decoderModel` and `joint`, so both must stand before it.
struct Rig {
    explicit Rig(ScriptedUnifiedJoint::Script script, unifiedtest::ScriptedJointOptions jointOptions = {},
                 unifiedtest::ScriptedDecoderOptions decoderOptions = {}, std::int64_t maxSymbols = 10)
        : decoderModel(decoderOptions),
          joint(std::move(script), jointOptions),
          decoder(decoderModel.model(), joint.model(), config(maxSymbols)) {}

    ScriptedUnifiedDecoder decoderModel;
    ScriptedUnifiedJoint joint;
    UnifiedRnntDecoder decoder;
};

// Keys are {window, frame} and values are the tokens to answer there one after another. Once a
// frame's list is used up the joint answers blank, which ends that frame.
ScriptedUnifiedJoint::Script emitting(std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::int64_t>> tokens) {
    return ScriptedUnifiedJoint::emitting(std::move(tokens), kBlank);
}

// A nonzero value makes ASSERT_EQ leave this helper at once, so the last-token check is skipped,
// but the calling test carries on.
void expectZeroState(const UnifiedRnntDecoder& decoder) {
    for (const MultiArray* state : {&decoder.hState(), &decoder.cState()}) {
        EXPECT_EQ(state->shape(), (MultiArray::Shape{2, 1, 640}));
        EXPECT_EQ(state->dataType(), MultiArrayDataType::float32);
        for (double v : state->values()) ASSERT_EQ(v, 0.0);
    }
    EXPECT_EQ(decoder.lastToken(), kBlank);
}

TEST(UnifiedRnntDecoderTest, StartsFromZeroStateAndTheBlank) {
    Rig rig(emitting({}));
    expectZeroState(rig.decoder);
    EXPECT_EQ(rig.decoderModel.runCount(), 0u);
}

// An emission's frame is the offset argument plus the frame's index in the encoder output: 100 + 1
// = 101 for tokens 5 and 6, and 100 + 3 = 103 for token 7.
TEST(UnifiedRnntDecoderTest, GreedyDecodingOverAFrameRange) {
    Rig rig(emitting({{{0, 1}, {5, 6}}, {{0, 3}, {7}}}));
    const auto emissions = rig.decoder.decode(makeMarkedEncoderOutput(6), 0, 5, 100);

    EXPECT_EQ(emissions, (std::vector<Emission>{{5, 101, 0.5f}, {6, 101, 0.5f}, {7, 103, 0.5f}}));
    // One step on the stored state first, then one per emitted token.
    EXPECT_EQ(rig.decoderModel.fedTokens(), (std::vector<std::int64_t>{kBlank, 5, 6, 7}));
    // Each row reads window, frame, label, decoder output used and index of the call on its frame.
    // Frame 1 takes three calls: blank yields 5, 5 yields 6, and 6 yields a blank. The label and
    // decoder output then carry over to frame 2, while the index starts again at 0.
    const std::vector<JointCall> calls{
        {0, 0, kBlank, 0, 0}, {0, 1, kBlank, 0, 0}, {0, 1, 5, 1, 1}, {0, 1, 6, 2, 2},
        {0, 2, 6, 2, 0},      {0, 3, 6, 2, 0},      {0, 3, 7, 3, 1}, {0, 4, 7, 3, 0},
    };
    EXPECT_EQ(rig.joint.calls(), calls);
    // The kept state is the one before the last token was fed: three steps in (h) and the cell
    // state left by feeding 6.
    EXPECT_EQ(rig.decoder.lastToken(), 7);
    // Four tokens were fed (blank, 5, 6, 7), but h counts 3. Token 7 is kept as lastToken instead,
    // and the next decode feeds it again on this state.
    EXPECT_EQ(rig.decoder.hState().value(0), 3.0);
    EXPECT_EQ(rig.decoder.cState().value(0), 6.0);

    rig.decoder.reset();
    expectZeroState(rig.decoder);
}

// The blank is still fed once, yet the state stays zero: a step's result is kept only when a
// further token follows it.
TEST(UnifiedRnntDecoderTest, EmptyRangeRunsOnlyTheDecoderStep) {
    Rig rig(emitting({}));
    EXPECT_TRUE(rig.decoder.decode(makeMarkedEncoderOutput(4), 2, 2, 0).empty());
    EXPECT_TRUE(rig.joint.calls().empty());
    EXPECT_EQ(rig.decoderModel.runCount(), 1u);
    expectZeroState(rig.decoder);
}

// This joint never answers blank, so only the limit of 10 ends a frame. Three frames give 30
// emissions, and i / 10 recovers the frame: emission 29 belongs to frame 2.
TEST(UnifiedRnntDecoderTest, SymbolLimitMovesOnToTheNextFrame) {
    Rig rig([](const JointCall&) { return JointAnswer{9, 0.25f}; });
    const auto emissions = rig.decoder.decode(makeMarkedEncoderOutput(3), 0, 3, 0);
    ASSERT_EQ(emissions.size(), 30u);
    EXPECT_EQ(rig.joint.calls().size(), 30u);  // no eleventh call on any frame
    for (std::size_t i = 0; i < emissions.size(); ++i) {
        EXPECT_EQ(emissions[i], (Emission{9, static_cast<std::int64_t>(i / 10), 0.25f}));
    }
}

TEST(UnifiedRnntDecoderTest, SplitCallsDecodeAsOne) {
    // Tokens sit on both sides of the split, at frames 4 and 5, so a label or state lost between
    // the two calls would change the second half.
    const std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::int64_t>> tokens{
        {{0, 1}, {5}}, {{0, 4}, {8, 9}}, {{0, 5}, {3}}, {{0, 9}, {4}}};
    Rig whole(emitting(tokens));
    Rig split(emitting(tokens));
    const MultiArray encoder = makeMarkedEncoderOutput(10);

    const auto all = whole.decoder.decode(encoder, 0, 10, 0);
    auto parts = split.decoder.decode(encoder, 0, 5, 0);
    // The range is local to the same encoder output and the offset stays 0, so frame 5 is reported
    // as 5 and not counted from the start of the range.
    const auto rest = split.decoder.decode(encoder, 5, 10, 0);
    parts.insert(parts.end(), rest.begin(), rest.end());

    EXPECT_EQ(parts, all);
    EXPECT_EQ(all.size(), 5u);
    EXPECT_EQ(split.joint.calls(), whole.joint.calls());  // same labels against the same states
    EXPECT_EQ(split.decoder.lastToken(), whole.decoder.lastToken());
    EXPECT_EQ(split.decoder.hState().values(), whole.decoder.hState().values());
    EXPECT_EQ(split.decoder.cState().values(), whole.decoder.cState().values());
}

TEST(UnifiedRnntDecoderTest, ReadsEncoderFramesThroughTheirStrides) {
    Rig rig(emitting({{{3, 2}, {11}}}));
    // The arguments leave the array with gaps between its values. Code that walked the buffer as
    // if it were dense would read wrong marks, and the window and frame checks below would show
    // it.
    const MultiArray padded = makeMarkedEncoderOutput(5, 3, unifiedtest::kEncoderHidden, 7);
    ASSERT_FALSE(padded.isContiguous());
    const auto emissions = rig.decoder.decode(padded, 1, 5, 40);
    EXPECT_EQ(emissions, (std::vector<Emission>{{11, 42, 0.5f}}));
    std::vector<std::int64_t> frames;
    for (const auto& call : rig.joint.calls()) {
        EXPECT_EQ(call.window, 3);
        frames.push_back(call.frame);
    }
    // Frame 2 appears twice because its first call emits 11 and its second answers blank. Frame 0
    // is absent since the range starts at 1.
    EXPECT_EQ(frames, (std::vector<std::int64_t>{1, 2, 2, 3, 4}));
}

// Without a declared probability the token is still emitted, with 0.0 in place of the 0.5 the
// scripted joint otherwise reports.
TEST(UnifiedRnntDecoderTest, MissingProbabilityReadsAsZero) {
    unifiedtest::ScriptedJointOptions options;
    options.declaresTokenProb = false;
    Rig rig(emitting({{{0, 0}, {12}}}), options);
    EXPECT_EQ(rig.decoder.decode(makeMarkedEncoderOutput(1), 0, 1, 0), (std::vector<Emission>{{12, 0, 0.0f}}));
}

TEST(UnifiedRnntDecoderTest, FailuresNameTheirCause) {
    unifiedtest::ScriptedJointOptions noTokenId;
    noTokenId.declaresTokenId = false;
    unifiedtest::ScriptedDecoderOptions noHOut;
    noHOut.declaresHOut = false;
    struct Case {
        const char* name;
        unifiedtest::ScriptedJointOptions joint;
        unifiedtest::ScriptedDecoderOptions decoder;
        MultiArray encoder;
        std::int64_t from, to;
        std::string description;
    };
    const std::string range = "ASR processing failed: Unified decoder frame range ";
    // The range cases cover a reversed range, a negative start and an end one past the last frame.
    // An empty range such as 2..<2 is valid and has its own test above.
    const Case cases[] = {
        {"missing token_id", noTokenId, {}, makeMarkedEncoderOutput(3), 0, 3,
         "ASR processing failed: Unified joint decision missing token_id"},
        {"missing h_out", {}, noHOut, makeMarkedEncoderOutput(3), 0, 3, "ASR processing failed: Unified decoder failed"},
        {"from after to", {}, {}, makeMarkedEncoderOutput(3), 2, 1, range + "2..<1 outside 3 frames"},
        {"negative from", {}, {}, makeMarkedEncoderOutput(3), -1, 1, range + "-1..<1 outside 3 frames"},
        {"past the frames", {}, {}, makeMarkedEncoderOutput(3), 0, 4, range + "0..<4 outside 3 frames"},
        {"not [1, D, T]", {}, {}, MultiArray({4, 3}, MultiArrayDataType::float32), 0, 1,
         "ASR processing failed: Unified encoder output is not [1, D, T]: [4, 3]"},
    };
    for (const auto& c : cases) {
        Rig rig(emitting({}), c.joint, c.decoder);
        try {
            rig.decoder.decode(c.encoder, c.from, c.to, 0);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ASRError& error) {
            EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed) << c.name;
            EXPECT_EQ(std::string(error.what()), c.description) << c.name;
        }
    }
}

TEST(UnifiedRnntDecoderTest, AFailedDecodeKeepsTheState) {
    // The first call covers frames 0 and 1 and emits 5. The second emits 6 on frame 3 and then
    // throws on frame 4, so the decoder has already moved on when the failure comes.
    Rig rig([](const JointCall& call) {
        if (call.frame == 4) throw std::runtime_error("joint exploded");
        if (call.frame == 1 && call.indexOnFrame == 0) return JointAnswer{5, 0.5f};
        if (call.frame == 3 && call.indexOnFrame == 0) return JointAnswer{6, 0.5f};
        return JointAnswer{kBlank, 0.5f};
    });
    const MultiArray encoder = makeMarkedEncoderOutput(6);
    ASSERT_EQ(rig.decoder.decode(encoder, 0, 2, 0), (std::vector<Emission>{{5, 1, 0.5f}}));
    const auto h = rig.decoder.hState().values();
    const auto c = rig.decoder.cState().values();

    EXPECT_THROW(rig.decoder.decode(encoder, 2, 6, 0), std::runtime_error);
    // The last token is 5 and not 6: progress made inside the failed call is dropped as a whole,
    // so the same range can be decoded again from the earlier state.
    EXPECT_EQ(rig.decoder.lastToken(), 5);
    EXPECT_EQ(rig.decoder.hState().values(), h);
    EXPECT_EQ(rig.decoder.cState().values(), c);
}

TEST(UnifiedRnntDecoderTest, RefusesMissingModelsAndBrokenRecords) {
    ScriptedUnifiedDecoder decoder;
    ScriptedUnifiedJoint joint(emitting({}));
    EXPECT_THROW(UnifiedRnntDecoder(nullptr, joint.model(), config()), std::invalid_argument);
    EXPECT_THROW(UnifiedRnntDecoder(decoder.model(), nullptr, config()), std::invalid_argument);
    // Both models are present here, so the negative symbol limit alone must cause the refusal.
    EXPECT_THROW(UnifiedRnntDecoder(decoder.model(), joint.model(), config(-1)), std::invalid_argument);
}

}  // namespace
}  // namespace coravox
