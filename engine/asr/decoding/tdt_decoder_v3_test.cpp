/*
 * Drives the greedy decoder with scripted decoder and joint networks and checks what it emits,
 * which frames it evaluates and what it leaves in the state. A script answers by call order, by
 * frame, or by frame and label, where the label is read from the decoder step handed to the joint
 * network. The harness keeps networks and state across decode calls, so carrying over from one
 * chunk to the next can be tested. The recorded calls and fed tokens reveal the control flow that
 * the hypothesis alone does not show.
 */
#include "engine/asr/decoding/tdt_decoder_v3.h"

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <utility>
#include <stop_token>

#include <gtest/gtest.h>

#include "engine/asr/decoding/testing/scripted_tdt_models.h"
#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/system/system_info.h"
#include "platform/concurrency/cancellation_error.h"

namespace coravox {
namespace {

using asrtest::JointAnswer;
using asrtest::JointCall;
using asrtest::ScriptedDecoder;
using asrtest::ScriptedJoint;
using asrtest::ScriptedJointOptions;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using Frames = std::vector<std::int64_t>;

constexpr std::int64_t kBlank = 8192;
// The marked encoder output, the joint network's declared inputs and the ASRConfig must agree on
// this size, which is why withHidden is applied to each set of joint options.
constexpr std::int64_t kHidden = 8;

// Duration indices of the default bins are their frames: 0…4.
JointAnswer token(std::int64_t id, std::int64_t frames = 1, float probability = 0.5f) {
    return JointAnswer{id, probability, frames, std::nullopt, std::nullopt};
}
JointAnswer blank(std::int64_t frames = 1) { return token(kBlank, frames, 0.9f); }

TdtConfig tdtConfig(std::int64_t maxSymbolsPerStep = 10, std::int64_t maxTokensPerChunk = 150,
                    std::int64_t consecutiveBlankLimit = 5) {
    return TdtConfig(true, maxSymbolsPerStep, {0, 1, 2, 3, 4}, kBlank, 20, maxTokensPerChunk, consecutiveBlankLimit);
}

// The defaults describe a non-final chunk of 10 real frames at offset 0. Tests name just the
// fields they change, and the designated initializers must follow the order of these declarations.
struct Call {
    std::int64_t encoderLength = 10;
    std::int64_t audioFrameCount = 10;
    std::int64_t frameAdjustment = 0;
    bool isFinalChunk = false;
    std::int64_t frameOffset = 0;
    std::optional<Language> language = std::nullopt;
    const TokenVocabulary* vocabulary = nullptr;
    const std::set<std::int64_t>* punctuationTokenIds = nullptr;
    std::optional<std::int64_t> emissionStartFrame = std::nullopt;
    std::optional<std::int64_t> startFrame = std::nullopt;
};

// A decoder over scripted networks and a marked encoder output of `frames` frames.
struct Harness {
    explicit Harness(ScriptedJoint::Script script, std::int64_t frames = 10, TdtConfig tdt = tdtConfig(),
                     ScriptedJointOptions jointOptions = withHidden({}), asrtest::ScriptedDecoderOptions decoderOptions = {})
        : decoder(decoderOptions),
          joint(std::move(script), jointOptions),
          encoderOutput(asrtest::makeMarkedEncoderOutput(kHidden, frames)),
          config(16000, std::move(tdt), kHidden) {}

    static ScriptedJointOptions withHidden(ScriptedJointOptions options) {
        options.hiddenSize = kHidden;
        return options;
    }

    TdtHypothesis decode(const Call& call, std::stop_token stop = {}) {
        // A new decoder for each call, so whatever carries over between two calls must come
        // through the harness's state.
        TdtDecoderV3 decoderV3(config);
        return decoderV3.decode(encoderOutput, call.encoderLength, call.audioFrameCount, *decoder.model(), *joint.model(),
                                state, call.frameAdjustment, call.isFinalChunk, call.frameOffset, call.language,
                                call.vocabulary, call.punctuationTokenIds, call.emissionStartFrame, call.startFrame,
                                stop);
    }

    std::string failure(const Call& call) {
        try {
            decode(call);
        } catch (const ASRError& error) {
            // Catches ASRError alone; any other exception escapes and fails the test that called
            // this.
            return error.message();
        }
        return "";
    }

    ScriptedDecoder decoder;
    ScriptedJoint joint;
    MultiArray encoderOutput;
    ASRConfig config;
    TdtDecoderState state{2};
};

ScriptedJoint::Script allBlanks() { return ScriptedJoint::inOrder({}, blank()); }

TEST(TdtLoopRulesTest, StartFrameDurationsAndProbabilityClamp) {
    struct Start {
        std::optional<std::int64_t> timeJump;
        std::int64_t adjustment, expected;
    };
    // The pair of zeros gives 25, but 0 with an adjustment of 4 gives 4, so the fixed start needs
    // both to be 0. 3 - 10 and -4 + 0 are negative and end at 0.
    for (const Start& c : {Start{std::nullopt, 7, 7}, Start{0, 0, 25}, Start{0, 4, 4}, Start{3, -10, 0}, Start{2, 5, 7},
                           Start{std::nullopt, 0, 0}, Start{-4, 0, 0}}) {
        EXPECT_EQ(TdtDecoderV3::computeStartFrame(c.timeJump, c.adjustment), c.expected);
    }
    const std::vector<std::int64_t> bins{0, 1, 2, 3, 4};
    EXPECT_EQ(TdtDecoderV3::durationForBin(4, bins), 4);
    EXPECT_EQ(TdtDecoderV3::durationForBin(0, bins), 0);
    // One past the last bin, and a negative index that an unchecked cast would turn into a huge
    // one.
    for (std::int64_t index : {5, -1}) {
        try {
            TdtDecoderV3::durationForBin(index, bins);
            ADD_FAILURE() << index;
        } catch (const ASRError& error) {
            EXPECT_EQ(error.message(), "Duration bin index out of range: " + std::to_string(index));
        }
    }
    struct Clamp {
        float in, out;
    };
    // Infinity gives 0, not 1: values that are not finite are rejected before the range is
    // applied, while the finite 1.7 is cut to 1.
    for (const Clamp& c : {Clamp{std::numeric_limits<float>::quiet_NaN(), 0}, Clamp{INFINITY, 0}, Clamp{-INFINITY, 0},
                           Clamp{1.7f, 1}, Clamp{-0.2f, 0}, Clamp{0.42f, 0.42f}}) {
        EXPECT_EQ(TdtDecoderV3::clampProbability(c.in), c.out) << c.in;
    }
}

TEST(TdtDecoderV3Test, TooShortAnOutputOrALateStartReturnsAnEmptyHypothesisAndLeavesTheState) {
    struct Case {
        const char* name;
        Call call;
        bool badEncoder;
    };
    // The last two cases reach the start check: 4 is not below min(10, 4), and the jump of 0 set
    // below plus 9 is not below 6. Both are final chunks, so they also show that an early return
    // skips the flush and the clearing of the position.
    const Case cases[] = {
        {"encoder length 0, bad encoder output", Call{.encoderLength = 0}, true},
        {"encoder length 1, bad encoder output", Call{.encoderLength = 1}, true},
        {"start at the effective length", Call{.audioFrameCount = 4, .isFinalChunk = true, .startFrame = 4}, false},
        {"carried start past the end", Call{.encoderLength = 6, .frameAdjustment = 9, .isFinalChunk = true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness harness(allBlanks());
        // A two-dimensional array that the decoder could not use as encoder output; the test
        // passes because a length below 2 is handled before the array is examined.
        if (c.badEncoder) harness.encoderOutput = MultiArray({2, 3}, MultiArrayDataType::float32);
        harness.state.lastToken = 33;
        harness.state.timeJump = 0;
        const TdtHypothesis hypothesis = harness.decode(c.call);
        EXPECT_TRUE(hypothesis.ySequence.empty() && hypothesis.suppressedTokens.empty());
        EXPECT_FALSE(hypothesis.lastToken);
        EXPECT_EQ(hypothesis.score, 0);
        ASSERT_TRUE(hypothesis.decState);
        // The returned hypothesis carries a shallow copy of the caller's state, not a fresh one.
        EXPECT_TRUE(hypothesis.decState->hiddenState.isSameArray(harness.state.hiddenState));
        EXPECT_EQ(harness.state.lastToken, 33);
        EXPECT_EQ(harness.state.timeJump, 0);
        EXPECT_EQ(harness.decoder.runCount(), 0u);
        EXPECT_EQ(harness.joint.model()->predictionCount(), 0u);
    }
}

TEST(TdtDecoderV3Test, AFreshStateIsPrimedWithTheBlankAndACarriedOneIsNot) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> lastToken;
        bool carriesOutput;
        Frames fedBeforeFirstJoint;
        std::int64_t firstLabel;
    };
    const Case cases[] = {
        {"fresh", std::nullopt, false, {kBlank}, kBlank},
        {"last token without output", 21, false, {21}, 21},
        {"carried output", 21, true, {}, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness harness(allBlanks());
        // A non-zero mark that priming must wipe and a carried state must keep.
        harness.state.hiddenState.setValue(0, 7.0);
        harness.state.lastToken = c.lastToken;
        if (c.carriesOutput) {
            MultiArray carried({1, 640, 1}, MultiArrayDataType::float32);
            // Element 0 of the decoder output is what the scripted joint network reports as its
            // label, so 99, which no run here would produce, proves the carried array was used.
            carried.setValue(0, 99);
            harness.state.predictorOutput = carried;
        }
        harness.decode(Call{.encoderLength = 3, .audioFrameCount = 3});
        ASSERT_FALSE(harness.joint.calls().empty());
        EXPECT_EQ(harness.joint.calls().front().label, c.firstLabel);
        // All blanks: the decoder runs only before the first joint evaluation.
        EXPECT_EQ(harness.decoder.fedTokens(), c.fedBeforeFirstJoint);
        // The priming starts from zeroed arrays; otherwise the carried LSTM state goes on.
        const double expectedHidden = c.fedBeforeFirstJoint.empty() ? 7.0 : (c.lastToken ? 8.0 : 1.0);
        // Each scripted decoder run adds 1 to element 0: 7 when nothing ran, 7 + 1 = 8 after a run
        // on the carried token, and 0 + 1 = 1 after priming from zeroed arrays.
        EXPECT_EQ(harness.state.hiddenState.value(0), expectedHidden);
    }
}

TEST(TdtDecoderV3Test, DurationsMoveThePositionAndBlankRunsCostNoDecoderRun) {
    // frame 0: blank of 0 frames moves on 1; frame 1: blank of 2; frame 3: token 5 of 0 frames stays;
    // a second token there of 0 frames is recorded with 1 and moves on; then blanks of 4 frames.
    Harness harness(ScriptedJoint::byFrameAndLabel(
        {
            {{0, kBlank}, blank(0)},
            {{1, kBlank}, blank(2)},
            {{3, kBlank}, token(5, 0)},
            {{3, 5}, token(6, 0)},
        },
        blank(4)));
    const TdtHypothesis hypothesis = harness.decode(Call{.encoderLength = 12, .audioFrameCount = 12, .frameOffset = 40});
    EXPECT_EQ(hypothesis.ySequence, (Frames{5, 6}));
    // Both tokens sit on frame 3, and the offset of 40 makes that 43.
    EXPECT_EQ(hypothesis.timestamps, (Frames{43, 43}));
    EXPECT_EQ(hypothesis.tokenDurations, (Frames{0, 1}));
    // The positions follow 0 + 1, 1 + 2, 3 + 0, 3 + 1 and 4 + 4. Six evaluations need just three
    // decoder runs: the priming and one for each token.
    EXPECT_EQ(harness.joint.evaluatedFrames(), (Frames{0, 1, 3, 3, 4, 8}));
    EXPECT_EQ(harness.decoder.fedTokens(), (Frames{kBlank, 5, 6}));
    EXPECT_EQ(hypothesis.lastToken, 6);
    EXPECT_EQ(harness.state.timeJump, 0);  // 8 + 4 = 12, exactly the effective length
}

// What the joint network was handed, in call order.
struct SeenSteps {
    std::vector<std::vector<float>> encoderSteps;
    std::vector<std::vector<float>> decoderSteps;
    // A set, so a layout that stays the same over the whole decode leaves exactly one entry.
    std::set<std::pair<std::int64_t, std::int64_t>> strides;  // encoder step's and decoder step's strides[1]
};

struct LayoutRun {
    TdtHypothesis hypothesis;
    Frames fedTokens;
    SeenSteps seen;
};

// One final-chunk decode of tokens, repeated tokens on a frame and blank runs, on the machine
// `capabilities` describe; the joint network records its inputs and answers as the script says.
LayoutRun decodeOn(SystemInfo::Capabilities capabilities, const MultiArray& encoderOutput) {
    // Must stay in scope until decode returns, because the decoder asks SystemInfo during the call
    // when it chooses the layout of its step arrays.
    const SystemInfo::ScopedCapabilities machine(capabilities);
    const ScriptedJointOptions options = Harness::withHidden({});
    // The position goes 0, 1, 3, 3, 5 and then by single blanks to 9, where token 8 is taken, and
    // on to the end at 12. The flush after it sees blanks alone and stops after five.
    ScriptedJoint scripted(ScriptedJoint::byFrameAndLabel(
                               {
                                   {{0, kBlank}, token(5, 1)},
                                   {{1, 5}, blank(2)},
                                   {{3, 5}, token(6, 0)},
                                   {{3, 6}, token(7, 2)},
                                   {{9, 7}, token(8, 1)},
                               },
                               blank(1)),
                           options);
    auto seen = std::make_shared<SeenSteps>();
    // Wraps the scripted network: it records the arrays it is given, then forwards the same input
    // and passes on the three outputs, so the script's answers stay unchanged.
    testsupport::SyntheticModel probe(
        ScriptedJoint::description(options),
        [&scripted, seen](const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
                          platform::ml::PredictionContext& output) {
            const MultiArray encoderStep = testsupport::inputArray(input, "encoder_step");
            const MultiArray decoderStep = testsupport::inputArray(input, "decoder_step");
            seen->strides.insert({encoderStep.strides()[1], decoderStep.strides()[1]});
            // The values are copied out at once, because the decoder reuses its step arrays and
            // the next evaluation may overwrite them.
            seen->encoderSteps.push_back(encoderStep.floatValues());
            seen->decoderSteps.push_back(decoderStep.floatValues());
            const auto answer = scripted.model()->prediction(input);
            for (const char* name : {"token_id", "token_prob", "duration"}) output.setOutput(name, *answer->featureValue(name));
        });
    ScriptedDecoder decoder;
    TdtDecoderState state(2);
    TdtDecoderV3 decoderV3(ASRConfig(16000, tdtConfig(), kHidden));
    TdtHypothesis hypothesis =
        decoderV3.decode(encoderOutput, 12, 12, *decoder.model(), probe, state, 0, true, 30);
    return LayoutRun{std::move(hypothesis), decoder.fedTokens(), *seen};
}

TEST(TdtDecoderV3Test, NeuralEngineAndContiguousStepArraysDecodeAlike) {
    // Every element of every frame differs, so a frame read or written through a wrong stride shows.
    MultiArray encoderOutput({1, kHidden, 12}, MultiArrayDataType::float32);
    for (std::int64_t t = 0; t < 12; ++t) {
        // Element 0 of each frame holds its own index, which identifies the frame in the recorded
        // steps checked below.
        encoderOutput.setValue({0, 0, t}, static_cast<double>(t));
        // Frame 3 at hidden index 2 holds 302.5, for example, so a value from a neighbouring frame
        // or index cannot pass for the right one.
        for (std::int64_t h = 1; h < kHidden; ++h) encoderOutput.setValue({0, h, t}, 100.0 * t + h + 0.5);
    }
    // Replacing the capabilities selects the tile-padded path on whatever machine runs the test.
    const LayoutRun appleSilicon = decodeOn({.isAppleSilicon = true, .isIntelMac = false}, encoderOutput);
    const LayoutRun host = decodeOn(SystemInfo::hostCapabilities(), encoderOutput);

    // The Neural Engine's tile-padded arrays there, contiguous ones here.
    EXPECT_EQ(appleSilicon.seen.strides, (std::set<std::pair<std::int64_t, std::int64_t>>{{16, 16}}));
    // Along the hidden axis neighbouring elements are adjacent in both the encoder step and the
    // decoder step.
    EXPECT_EQ(host.seen.strides, (std::set<std::pair<std::int64_t, std::int64_t>>{{1, 1}}));

    EXPECT_EQ(host.hypothesis.ySequence, (Frames{5, 6, 7, 8}));
    // The offset of 30 added to frames 0, 3, 3 and 9.
    EXPECT_EQ(host.hypothesis.timestamps, (Frames{30, 33, 33, 39}));
    for (const LayoutRun* run : {&appleSilicon, &host}) {
        ASSERT_FALSE(run->seen.encoderSteps.empty());
        for (const auto& step : run->seen.encoderSteps) {
            const auto t = static_cast<std::int64_t>(step[0]);
            for (std::int64_t h = 1; h < kHidden; ++h) ASSERT_EQ(step[h], 100.0f * t + h + 0.5f) << t << " " << h;
        }
    }
    // Compares the steps in call order, flush included, so both layouts must also visit the same
    // frames in the same sequence.
    EXPECT_EQ(appleSilicon.seen.encoderSteps, host.seen.encoderSteps);
    EXPECT_EQ(appleSilicon.seen.decoderSteps, host.seen.decoderSteps);
    EXPECT_EQ(appleSilicon.fedTokens, host.fedTokens);
    const TdtHypothesis& a = appleSilicon.hypothesis;
    const TdtHypothesis& b = host.hypothesis;
    EXPECT_EQ(a.ySequence, b.ySequence);
    EXPECT_EQ(a.timestamps, b.timestamps);
    EXPECT_EQ(a.tokenDurations, b.tokenDurations);
    EXPECT_EQ(a.tokenConfidences, b.tokenConfidences);
    EXPECT_EQ(a.score, b.score);
    EXPECT_EQ(a.lastToken, b.lastToken);
}

TEST(TdtDecoderV3Test, TheMainLoopStaysWithinTheRealAudio) {
    Harness harness(allBlanks(), 20);
    harness.decode(Call{.encoderLength = 20, .audioFrameCount = 10});
    // Frames 10 to 19 exist in the encoder output but lie beyond the audio, so the loop leaves
    // them alone. The jump is likewise measured from 10, not 20.
    EXPECT_EQ(harness.joint.evaluatedFrames(), (Frames{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(harness.state.timeJump, 0);
}

TEST(TdtDecoderV3Test, ATokenWhoseStepReachesTheEndIsDroppedAndTheOvershootCarried) {
    struct Case {
        std::int64_t frames;
        std::int64_t expectedTimeJump;
    };
    for (const Case& c : {Case{2, 0}, Case{4, 2}}) {
        SCOPED_TRACE(c.frames);
        // The first blank moves from 0 to 3. A token of 2 frames there reaches 5, exactly the
        // length, and one of 4 reaches 7; both are dropped, leaving jumps of 0 and 2.
        Harness harness(ScriptedJoint::byFrame({{3, token(5, c.frames)}}, blank(3)));
        const TdtHypothesis hypothesis = harness.decode(Call{.encoderLength = 5, .audioFrameCount = 5});
        EXPECT_TRUE(hypothesis.ySequence.empty() && hypothesis.suppressedTokens.empty());
        // Just the priming run: a dropped token does not reach the decoder.
        EXPECT_EQ(harness.decoder.fedTokens(), Frames{kBlank});
        EXPECT_EQ(harness.state.timeJump, c.expectedTimeJump);
        EXPECT_FALSE(harness.state.lastToken);
    }
}

TEST(TdtDecoderV3Test, ThePerFrameLimitForcesThePositionOnButNotPastTheLastFrame) {
    struct Case {
        std::int64_t maxSymbolsPerStep;
        Frames timestamps;
        Frames durations;
        std::int64_t timeJump;
    };
    const Case cases[] = {
        // Each token of 0 frames moves one frame on; at the last frame it stays until the token limit.
        {1, {0, 1, 2, 3, 3, 3}, {0, 0, 0, 0, 0, 0}, -1},
        // The repeated-frame token gets 1 frame, and the limit adds another; the last token at
        // frame 3 would step to 4, the effective length, and is dropped.
        {2, {0, 0, 2, 2, 3}, {0, 1, 0, 1, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxSymbolsPerStep);
        // The script answers with token 5 of 0 frames forever, so nothing but the decoder's own
        // limits can end the loop; the token limit is set to 6.
        Harness harness(ScriptedJoint::inOrder({}, token(5, 0)), 10, tdtConfig(c.maxSymbolsPerStep, 6));
        const TdtHypothesis hypothesis = harness.decode(Call{.encoderLength = 4, .audioFrameCount = 4});
        EXPECT_EQ(hypothesis.timestamps, c.timestamps);
        EXPECT_EQ(hypothesis.tokenDurations, c.durations);
        // With one symbol per step, the seventh token breaks the loop at frame 3, which gives 3 -
        // 4 = -1. With two, the dropped token's forced step reaches 4, which gives 0.
        EXPECT_EQ(harness.state.timeJump, c.timeJump);
    }
}

TEST(TdtDecoderV3Test, The151stTokenEndsTheMainLoopUnrecordedAndAFinalChunkIsStillFlushed) {
    for (bool isFinal : {false, true}) {
        SCOPED_TRACE(isFinal);
        Harness harness(ScriptedJoint::inOrder({}, token(5, 1)), 200);
        const TdtHypothesis hypothesis = harness.decode(
            Call{.encoderLength = 200, .audioFrameCount = 200, .isFinalChunk = isFinal, .emissionStartFrame = 100});
        const std::size_t mainLoopCalls = 151;
        // One token per frame: 0 to 99 lie before the emission start and 100 to 149 after it,
        // which makes 150 taken tokens. The one at frame 150 is over the limit.
        EXPECT_EQ(hypothesis.suppressedTokens.size(), 100u);
        EXPECT_EQ(hypothesis.ySequence.size() - (isFinal ? 10u : 0u), 50u);
        EXPECT_EQ(hypothesis.timestamps[49], 149);
        // One priming run plus the 150 taken tokens. The final chunk adds ten, as each of its ten
        // flush passes answers with a token.
        EXPECT_EQ(harness.decoder.fedTokens().size(), 1 + 150 + (isFinal ? 10u : 0u));
        // The dropped token costs a joint evaluation, so this count is one higher than the tokens
        // taken.
        EXPECT_EQ(harness.joint.calls().size(), mainLoopCalls + (isFinal ? 10u : 0u));
        if (isFinal) {
            // Flush tokens carry the frame min(time, last frame) from 151 on.
            EXPECT_EQ(hypothesis.timestamps[50], 151);
            EXPECT_FALSE(harness.state.timeJump);
        } else {
            EXPECT_EQ(harness.state.timeJump, 151 - 200);
        }
    }
}

TEST(TdtDecoderV3Test, TokensBeforeTheEmissionStartAreSuppressedYetFeedTheDecoder) {
    Harness harness(ScriptedJoint::byFrame({{2, token(7, 1, 0.25f)}, {3, token(8, 3, 0.75f)}, {6, token(9, 1)}}, blank(1)));
    const TdtHypothesis hypothesis =
        harness.decode(Call{.encoderLength = 8, .audioFrameCount = 8, .frameOffset = 100, .emissionStartFrame = 103,
                            .startFrame = 2});
    EXPECT_EQ(hypothesis.suppressedTokens, Frames{7});
    EXPECT_EQ(hypothesis.suppressedTimestamps, Frames{102});
    EXPECT_EQ(hypothesis.ySequence, (Frames{8, 9}));
    EXPECT_EQ(hypothesis.timestamps, (Frames{103, 106}));
    EXPECT_EQ(hypothesis.tokenDurations, (Frames{3, 1}));
    // 0.75 for token 8 plus the default 0.5 for token 9. The suppressed token's 0.25 and the
    // blanks' 0.9 are not counted.
    EXPECT_FLOAT_EQ(hypothesis.score, 1.25f);
    EXPECT_EQ(harness.decoder.fedTokens(), (Frames{kBlank, 7, 8, 9}));
    // At frame 3 the label is 7, so the suppressed token has shaped the decoder step for the next
    // decision.
    EXPECT_EQ(harness.joint.calls()[1], (JointCall{3, 7}));

    // With no emitted token at all, the suppressed one still becomes the last token in both the
    // hypothesis and the carried state.
    Harness suppressedLast(ScriptedJoint::byFrame({{1, token(7)}}, blank(1)));
    const TdtHypothesis onlySuppressed =
        suppressedLast.decode(Call{.encoderLength = 4, .audioFrameCount = 4, .emissionStartFrame = 2});
    EXPECT_TRUE(onlySuppressed.ySequence.empty());
    EXPECT_EQ(onlySuppressed.lastToken, 7);
    EXPECT_EQ(suppressedLast.state.lastToken, 7);
}

TEST(TdtDecoderV3Test, ProbabilitiesAreClampedIntoConfidences) {
    Harness harness(ScriptedJoint::byFrame({{0, token(5, 1, std::numeric_limits<float>::quiet_NaN())},
                                            {1, token(6, 1, 1.7f)}},
                                           blank(1)));
    const TdtHypothesis hypothesis = harness.decode(Call{.encoderLength = 4, .audioFrameCount = 4});
    EXPECT_EQ(hypothesis.tokenConfidences, (std::vector<float>{0.0f, 1.0f}));
    // 0 for the clamped NaN plus 1 for the clamped 1.7; an unclamped NaN would have made the sum
    // NaN.
    EXPECT_EQ(hypothesis.score, 1.0f);
}

TEST(TdtDecoderV3Test, TheFinalFlushRotatesFramesAndEndsAfterTheBlankLimit) {
    Harness harness(allBlanks());
    const TdtHypothesis hypothesis = harness.decode(Call{.isFinalChunk = true});
    const Frames frames = harness.joint.evaluatedFrames();
    // Ten evaluations in the main loop, then five passes: the blank limit of 5 ends the flush
    // before its budget of 10 passes.
    ASSERT_EQ(frames.size(), 15u);
    // The position is 10 by now, so the current frame is held at 9, the same as the last frame;
    // the rotation current, last, second-to-last therefore reads 9, 9, 8 and starts over.
    EXPECT_EQ(Frames(frames.begin() + 10, frames.end()), (Frames{9, 9, 8, 9, 9}));
    EXPECT_TRUE(hypothesis.ySequence.empty());
    EXPECT_FALSE(harness.state.timeJump);
    EXPECT_FALSE(harness.state.predictorOutput);
}

TEST(TdtDecoderV3Test, FlushTokensAreTakenWithTheirOwnDurationUpToThePassLimit) {
    // After ten main-loop blanks, the flush alternates token 31 (0 frames) and a blank: no five
    // blanks in a row, so the ten passes end it.
    std::vector<JointAnswer> answers(10, blank(1));
    for (int pass = 0; pass < 10; ++pass) answers.push_back(pass % 2 == 0 ? token(31, 0, 0.5f) : blank(1));
    Harness harness(ScriptedJoint::inOrder(answers, blank(1)));
    const TdtHypothesis hypothesis = harness.decode(Call{.isFinalChunk = true, .frameOffset = 50});
    EXPECT_EQ(harness.joint.calls().size(), 20u);
    EXPECT_EQ(hypothesis.ySequence, Frames(5, 31));
    // The recorded duration stays 0 although the flush moves the position by at least 1 for each
    // pass.
    EXPECT_EQ(hypothesis.tokenDurations, Frames(5, 0));
    // Frames are held at the last one, 9, and the offset of 50 makes that 59.
    EXPECT_EQ(hypothesis.timestamps, Frames(5, 59));
    EXPECT_EQ(harness.decoder.fedTokens(), (Frames{kBlank, 31, 31, 31, 31, 31}));
    // Call 10 is the first flush pass and takes token 31, so the pass after it already sees that
    // token as its label.
    EXPECT_EQ(harness.joint.calls()[11].label, 31);
    EXPECT_FALSE(harness.state.predictorOutput);
    EXPECT_EQ(harness.state.lastToken, 31);
}

TEST(TdtDecoderV3Test, NoFlushPassWithoutPassesOrBlankAllowance) {
    // A blank limit of 0 and a pass budget of 0 each keep the flush loop from starting; the
    // position is cleared all the same.
    for (const TdtConfig& tdt : {tdtConfig(10, 150, 0), tdtConfig(0, 150, 5)}) {
        Harness harness(allBlanks(), 10, tdt);
        harness.decode(Call{.isFinalChunk = true});
        EXPECT_EQ(harness.joint.calls().size(), 10u);
        EXPECT_FALSE(harness.state.timeJump);
    }
}

TEST(TdtDecoderV3Test, WriteBackCarriesTheLastTokensOutputUnlessItIsPunctuation) {
    const std::set<std::int64_t> custom{5};
    struct Case {
        const char* name;
        std::int64_t lastToken;
        const std::set<std::int64_t>* punctuation;
        bool outputCarried;
    };
    const Case cases[] = {
        {"word", 5, nullptr, true},
        {"default punctuation", 7956, nullptr, false},
        {"custom punctuation", 5, &custom, false},
        {"outside a custom set", 7956, &custom, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness harness(ScriptedJoint::byFrame({{1, token(c.lastToken)}}, blank(1)));
        // A handle, not a copy of the values, so the checks below can tell whether the LSTM state
        // was updated in the caller's own array.
        const MultiArray hiddenBefore = harness.state.hiddenState;
        const TdtHypothesis hypothesis =
            harness.decode(Call{.encoderLength = 4, .audioFrameCount = 4, .punctuationTokenIds = c.punctuation});
        EXPECT_EQ(harness.state.lastToken, c.lastToken);
        // The token at frame 1 and the blanks move by 1 each and end exactly on the length of 4.
        EXPECT_EQ(harness.state.timeJump, 0);
        EXPECT_TRUE(harness.state.hiddenState.isSameArray(hiddenBefore));
        EXPECT_TRUE(hypothesis.decState->hiddenState.isSameArray(hiddenBefore));
        ASSERT_EQ(harness.state.predictorOutput.has_value(), c.outputCarried);
        if (c.outputCarried) {
            // The scripted decoder puts the token it was fed into element 0, which ties the
            // carried output to the last taken token.
            EXPECT_EQ(harness.state.predictorOutput->value(0), c.lastToken);
        }
    }
}

TEST(TdtDecoderV3Test, ASecondCallGoesOnFromTheCarriedPosition) {
    Harness harness(ScriptedJoint::byFrameAndLabel({{{2, kBlank}, token(5, 4)}}, blank(3)));
    harness.decode(Call{.encoderLength = 5, .audioFrameCount = 5});
    ASSERT_EQ(harness.state.timeJump, 1);  // 2 + 4 reaches 6: not taken; 6 − 5
    // Set by hand, since the dropped token left the state without a last token. Removing the
    // output as well, here the one from priming, forces a run on token 5.
    harness.state.lastToken = 5;
    harness.state.predictorOutput.reset();
    const std::size_t before = harness.joint.calls().size();
    harness.decode(Call{.encoderLength = 5, .audioFrameCount = 5, .frameAdjustment = 1});
    const auto calls = harness.joint.calls();
    // Start 1 + 1 = 2; the decoder runs once on the last token before the first evaluation.
    EXPECT_EQ(calls[before], (JointCall{2, 5}));
    // The blank belongs to the first call and 5 to the second. The second call does not prime,
    // because a last token is present.
    EXPECT_EQ(harness.decoder.fedTokens(), (Frames{kBlank, 5}));
}

TEST(TdtDecoderV3Test, CancellationIsNoticedInTheBlankSkip) {
    std::stop_source stop;
    Harness harness([&](const JointCall&, std::size_t index) {
        // Index 2 is the third evaluation, the second one inside the blank skip. The request is
        // noticed before a fourth is made, which would not happen if only the outer loop checked.
        if (index == 2) stop.request_stop();
        return blank(1);
    });
    EXPECT_THROW(harness.decode(Call{}, stop.get_token()), platform::CancellationError);
    EXPECT_EQ(harness.joint.calls().size(), 3u);
}

TEST(TdtDecoderV3Test, FailuresCarryTheirMessages) {
    struct Case {
        const char* name;
        JointAnswer answer;
        Call call;
        bool decoderWithoutOutput;
        std::int64_t encoderFrames;
        std::string message;
    };
    // Five bins make index 5 the first invalid one. A missing decoder output already fails the
    // priming run. The start of -2 is passed on unclamped to the frame lookup. With 10 frames
    // behind a claimed length of 20, decoding runs until it asks for frame 10.
    const Case cases[] = {
        {"duration index", blank(5), Call{}, false, 10, "Duration bin index out of range: 5"},
        {"decoder output", blank(1), Call{}, true, 10, "Invalid decoder output"},
        {"negative start", blank(1), Call{.startFrame = -2}, false, 10, "Encoder frame index out of range: -2"},
        {"beyond the encoder output", blank(1), Call{.encoderLength = 20, .audioFrameCount = 20}, false, 10,
         "Encoder frame index out of range: 10"},
        {"no frames", blank(1), Call{.encoderLength = 20, .audioFrameCount = 20}, false, 0,
         "Encoder output has no frames"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asrtest::ScriptedDecoderOptions decoderOptions;
        decoderOptions.produceDecoderOutput = !c.decoderWithoutOutput;
        Harness harness(ScriptedJoint::inOrder({}, c.answer), 10, tdtConfig(), Harness::withHidden({}), decoderOptions);
        // Replaces the encoder output but not the lengths in the call, so the two can disagree.
        harness.encoderOutput = asrtest::makeMarkedEncoderOutput(kHidden, c.encoderFrames);
        EXPECT_EQ(harness.failure(c.call), c.message);
    }
}

// Token 10 is in Cyrillic script and the others are in Latin script, which gives the script filter
// something to tell apart.
const TokenVocabulary kVocabulary{{10, "\u2581мир"}, {11, "\u2581world"}, {506, "\u2581le"}, {12, "\u2581la"}};

TEST(TdtDecoderV3Test, TheLanguageFiltersActInTheMainLoopButNotInTheFlush) {
    ScriptedJointOptions topK = Harness::withHidden({});
    topK.declaresTopKIds = true;
    topK.declaresTopKLogits = true;
    auto withTopK = [](JointAnswer answer) {
        answer.topKIds = Frames{10, 11, 12};
        // Token 10 ranks first in every answer, so a filter that turns it down has 11 as the next
        // candidate.
        answer.topKLogits = std::vector<float>{3.0f, 2.0f, 1.0f};
        return answer;
    };
    struct Case {
        const char* name;
        std::optional<Language> language;
        ScriptedJointOptions options;
        std::int64_t chosen;
        std::int64_t expected;
    };
    // The two last cases keep token 10 for different reasons: without a language no filter runs,
    // and without top-K outputs the filter has no candidate to switch to.
    const Case cases[] = {
        {"script", Language::english, topK, 10, 11},
        {"french", Language::french, topK, 506, 11},
        {"no language", std::nullopt, topK, 10, 10},
        {"no top-K outputs", Language::english, Harness::withHidden({}), 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same token at frame 1 of the main loop and in the first flush pass.
        Harness harness(ScriptedJoint::byFrame({{1, withTopK(token(c.chosen, 1))}}, withTopK(blank(1))), 3, tdtConfig(),
                        c.options);
        harness.encoderOutput = asrtest::makeMarkedEncoderOutput(kHidden, 3);
        const TdtHypothesis hypothesis = harness.decode(
            Call{.encoderLength = 3, .audioFrameCount = 3, .language = c.language, .vocabulary = &kVocabulary});
        ASSERT_EQ(hypothesis.ySequence.size(), 1u);
        EXPECT_EQ(hypothesis.ySequence[0], c.expected);
        if (c.expected != c.chosen) {
            // The replacement's confidence is its softmax over the three top-K logits: e^2 / (e^3
            // + e^2 + e^1), about 0.245, instead of the 0.5 the joint network gave for the
            // original token.
            EXPECT_NEAR(hypothesis.tokenConfidences[0], std::exp(-1.0) / (1 + std::exp(-1.0) + std::exp(-2.0)), 1e-6);
        }
    }
    // In the flush (frames 2, 1, 0, 2, …) the chosen token stays.
    Harness flush(ScriptedJoint::byFrame({{2, withTopK(token(10, 1))}}, withTopK(blank(1))), 3, tdtConfig(), topK);
    // Two audio frames keep frame 2 out of the main loop, so its token can turn up in the flush
    // alone.
    const TdtHypothesis flushed = flush.decode(Call{.encoderLength = 3, .audioFrameCount = 2, .isFinalChunk = true,
                                                    .language = Language::english, .vocabulary = &kVocabulary});
    // Of the ten passes, the first, fourth, seventh and tenth look at frame 2. The two blanks in
    // between are too few to reach the blank limit.
    EXPECT_EQ(flushed.ySequence, Frames(4, 10));
    EXPECT_EQ(flush.joint.evaluatedFrames(), (Frames{0, 1, 2, 1, 0, 2, 1, 0, 2, 1, 0, 2}));
}

TEST(TdtDecoderV3Test, AnUnpairedTopKOutputFailsOnlyUnderALanguage) {
    ScriptedJointOptions idsOnly = Harness::withHidden({});
    idsOnly.declaresTopKIds = true;
    JointAnswer answer = blank(1);
    answer.topKIds = Frames{1, 2};
    for (bool withLanguage : {false, true}) {
        Harness harness(ScriptedJoint::inOrder({}, answer), 10, tdtConfig(), idsOnly);
        Call call;
        // Without a language the decoder does not request top-K, so the missing logits go
        // unnoticed; with one, the pair is required.
        if (withLanguage) call.language = Language::german;
        EXPECT_EQ(harness.failure(call),
                  withLanguage ? "Joint decision top-K outputs must be present as a pair (top_k_ids + top_k_logits)" : "");
    }
}

TEST(V2DecoderConfigTest, SetsTheBlankIdTo1024AndKeepsTheRest) {
    // Values that differ from this helper's defaults, and a hidden size of 512, so a setting lost
    // in the conversion would show.
    const ASRConfig v3(16000, tdtConfig(7, 99, 3), 512);
    const ASRConfig v2 = v2DecoderConfig(v3);
    EXPECT_EQ(v2.tdtConfig().blankId, 1024);
    TdtConfig expected = v3.tdtConfig();
    expected.blankId = 1024;
    EXPECT_EQ(v2.tdtConfig(), expected);
    EXPECT_EQ(v2.encoderHiddenSize(), 512);
    // A configuration that already has the blank id 1024 comes back equal, so applying the
    // conversion twice changes nothing.
    EXPECT_EQ(v2DecoderConfig(v2), v2);
}

}  // namespace
}  // namespace coravox
