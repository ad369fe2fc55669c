/*
 * Exercises the encoder frame view, the decoder and joint evaluations and the output readers, with
 * scripted networks standing in for real models. Arrays are filled with values computed from their
 * position, so a swapped axis, a wrong stride or a stale buffer shows up as a wrong number.
 * Refusals are checked by exact message: failureOf turns a thrown ASRError into its text, which
 * the case tables compare. The RunJointTest cases share JointBench, which wires the frame view,
 * the joint input and the output backings together the way one decoding call needs them. State
 * written in place by one evaluation is read by the next, so the order of the calls inside a test
 * matters.
 */
#include "engine/asr/decoding/tdt_model_inference.h"

#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "engine/asr/decoding/testing/scripted_tdt_models.h"
#include "engine/foundation/ml/ane_memory_utils.h"
#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/ml/ml_multi_array_extensions.h"

namespace coravox {
namespace {

using asrtest::JointAnswer;
using asrtest::ScriptedJoint;
using asrtest::ScriptedJointOptions;
using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureValue;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// The processing-failure message of what `run` throws; "" when it throws nothing.
std::string failureOf(const std::function<void()>& run) {
    // Only ASRError is turned into a message. An exception of another type leaves this function
    // and fails the calling test, so it cannot be mistaken for the expected refusal.
    try {
        run();
    } catch (const ASRError& error) {
        // This check does not stop the function: with a wrong kind the test is marked failed, but
        // the message is still returned and compared, so both mismatches are reported.
        EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed);
        return error.message();
    }
    return "";
}

// Checks that the view finds the hidden axis from the expected size alone, and that the shorter of
// valid length and time dimension limits the frames.
TEST(EncoderFrameViewTest, FindsTheHiddenAxisAndCountsTheVisibleFrames) {
    struct Case {
        MultiArray::Shape shape;
        std::int64_t validLength;
        std::int64_t hiddenAxis, timeAxis, count;
    };
    // In the first case a valid length of 200 meets 188 time steps, so 188 frames are visible; in
    // the last, 7 of 188. The square shape fits both layouts: axis 1 is then taken as hidden, and
    // 200 of its 1024 frames are visible.
    const Case cases[] = {
        {{1, 1024, 188}, 200, 1, 2, 188},
        {{1, 188, 1024}, 200, 2, 1, 188},
        {{1, 1024, 1024}, 200, 1, 2, 200},
        {{1, 1024, 188}, 7, 1, 2, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::ml::describeShape(c.shape));
        const MultiArray output(c.shape, MultiArrayDataType::float32);
        const EncoderFrameView view(output, c.validLength, 1024);
        EXPECT_EQ(view.hiddenAxis, c.hiddenAxis);
        EXPECT_EQ(view.timeAxis, c.timeAxis);
        EXPECT_EQ(view.count, c.count);
        // The strides are compared with the array's own rather than with products of the shape,
        // because an array's rows may be padded.
        EXPECT_EQ(view.timeStride, output.strides()[static_cast<std::size_t>(c.timeAxis)]);
        EXPECT_EQ(view.hiddenStride, output.strides()[static_cast<std::size_t>(c.hiddenAxis)]);
        EXPECT_EQ(view.timeBaseOffset, 0);
        EXPECT_EQ(view.hiddenSize, 1024);
        EXPECT_EQ(view.basePointer, output.dataPointer());
    }
}

// Each case departs from a readable [1, 1024, 188] float32 output with 10 valid frames in one
// respect: rank, batch, hidden size, valid length or element type.
TEST(EncoderFrameViewTest, RefusesOutputsItCannotRead) {
    struct Case {
        MultiArray::Shape shape;
        MultiArrayDataType type;
        std::int64_t validLength;
        std::string message;
    };
    // A valid length of 0 is refused even though the array has room for 188 frames. A hidden size
    // mismatch means that neither axis 1 nor axis 2 has the expected size, here 512 and 188
    // against 1024.
    const Case cases[] = {
        {{1, 1024}, MultiArrayDataType::float32, 10, "Invalid encoder output shape: [1, 1024]"},
        {{2, 1024, 188}, MultiArrayDataType::float32, 10, "Unsupported batch dimension: 2"},
        {{1, 512, 188}, MultiArrayDataType::float32, 10, "Encoder hidden size mismatch: [1, 512, 188], expected 1024"},
        {{1, 1024, 188}, MultiArrayDataType::float32, 0, "Encoder output has no frames"},
        {{1, 1024, 188}, MultiArrayDataType::float16, 10, "Unsupported encoder output type: float16"},
    };
    for (const Case& c : cases) {
        const MultiArray output(c.shape, c.type);
        // The temporary view exists only for its constructor, which is where these refusals come
        // from; no frame has to be read first.
        EXPECT_EQ(failureOf([&] { EncoderFrameView(output, c.validLength, 1024); }), c.message);
    }
}

TEST(EncoderFrameViewTest, CopiesOneFrameThroughBothLayoutsAndDestinationStrides) {
    for (bool timeMajor : {false, true}) {
        SCOPED_TRACE(timeMajor ? "[1, T, H]" : "[1, H, T]");
        MultiArray output(timeMajor ? MultiArray::Shape{1, 4, 3} : MultiArray::Shape{1, 3, 4}, MultiArrayDataType::float32);
        for (std::int64_t t = 0; t < 4; ++t) {
            for (std::int64_t h = 0; h < 3; ++h) {
                // The value is 10 * t + h, so frame 2 reads 20, 21, 22 in either layout. Reading
                // along the wrong axis would give steps of 10 instead of 1.
                const double v = 10.0 * static_cast<double>(t) + static_cast<double>(h);
                if (timeMajor) output.setValue({0, t, h}, v);
                else output.setValue({0, h, t}, v);
            }
        }
        const EncoderFrameView view(output, 4, 3);
        for (std::int64_t stride : {1, 2}) {
            // Six slots leave room for three values at stride 2, which land at 0, 2 and 4. The -1
            // filling reveals writes into the gaps or past the last value.
            std::vector<float> destination(6, -1.0f);
            view.copyFrame(2, destination.data(), stride);
            const std::vector<float> expected = stride == 1 ? std::vector<float>{20, 21, 22, -1, -1, -1}
                                                            : std::vector<float>{20, -1, 21, -1, 22, -1};
            EXPECT_EQ(destination, expected) << "destination stride " << stride;
        }
    }
}

// Reads the same output through a plain view and a packed one and demands identical frames,
// including those in a last block that is only partly filled.
TEST(EncoderFrameViewTest, TheTimeMajorCopyHoldsEveryVisibleFrame) {
    struct Case {
        std::int64_t hidden, frames, visible;
        bool timeMajor;
        std::int64_t padding;  // extra elements per row of a [1, H, T] view
    };
    // Sizes on and off the tiles of the copy, both layouts, a padded view.
    const std::vector<Case> cases{
        {1024, 188, 188, false, 0}, {1030, 37, 35, false, 0}, {3, 17, 17, false, 0},
        {8, 16, 16, false, 5},      {5, 9, 9, true, 0},     {1030, 38, 38, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.hidden) + "x" + std::to_string(c.frames));
        // For 16 frames and a padding of 5 a row takes 21 elements, so the hidden stride is 21
        // while the time dimension stays 16. A copy that took the frame count for the stride would
        // read the wrong elements.
        const std::int64_t row = c.frames + c.padding;
        MultiArray storage(c.timeMajor ? MultiArray::Shape{1, c.frames, c.hidden} : MultiArray::Shape{1, c.hidden, row},
                           MultiArrayDataType::float32);
        const MultiArray output =
            c.timeMajor ? storage : storage.view(0, {1, c.hidden, c.frames}, {c.hidden * row, row, 1});
        for (std::int64_t t = 0; t < c.frames; ++t) {
            for (std::int64_t h = 0; h < c.hidden; ++h) {
                // The hidden index stays below 10000, so each frame and channel pair has its own
                // value. The largest, 10000 * 187 + 1023 = 1871023, is below 2^24 and therefore
                // exact in a float.
                const double v = 10000.0 * static_cast<double>(t) + static_cast<double>(h);
                if (c.timeMajor) storage.setValue({0, t, h}, v);
                else storage.setValue({0, h, t}, v);
            }
        }
        const EncoderFrameView strided(output, c.visible, c.hidden);
        EncoderFrameView packed(output, c.visible, c.hidden);
        packed.packTimeMajor();
        // An output that is already time-major gets no block, since its frames are contiguous as
        // they stand. The comparison below must hold for it all the same.
        EXPECT_EQ(packed.readsTimeMajorBlocks(), !c.timeMajor);
        EXPECT_EQ(packed.count, c.visible);
        std::vector<float> expected(static_cast<std::size_t>(c.hidden));
        std::vector<float> actual(static_cast<std::size_t>(c.hidden));
        for (std::int64_t t = 0; t < c.visible; ++t) {
            strided.copyFrame(t, expected.data(), 1);
            packed.copyFrame(t, actual.data(), 1);
            ASSERT_EQ(actual, expected) << "frame " << t;
            // Ties the result to the value that was written. Without this, two reading paths that
            // agree on the same wrong element would pass.
            EXPECT_EQ(actual.back(), 10000.0f * static_cast<float>(t) + static_cast<float>(c.hidden - 1));
        }
        // The first frame past the visible count is refused, even when the array holds it: in the
        // 37-frame case index 35 exists in memory but is out of range.
        EXPECT_EQ(failureOf([&] { packed.copyFrame(c.visible, actual.data(), 1); }),
                  "Encoder frame index out of range: " + std::to_string(c.visible));
    }
}

TEST(EncoderFrameViewTest, ViewsOneAfterAnotherReadTheirOwnOutputs) {
    // A thread's next view takes the block of its last one: it must not show the last output's frames.
    for (int round = 0; round < 3; ++round) {
        // Forty frames need two blocks, 0 to 31 and 32 to 39, so the reads below make the block
        // change its contents within a round.
        MultiArray output({1, 8, 40}, MultiArrayDataType::float32);
        for (std::int64_t t = 0; t < 40; ++t) {
            // Within a round the values stay below 1000, the largest offset being 390 + 7, so the
            // round's own thousands tell a leftover frame of an earlier output from the right one.
            for (std::int64_t h = 0; h < 8; ++h) output.setValue({0, h, t}, 1000.0 * round + 10.0 * t + h);
        }
        EncoderFrameView view(output, 40, 8);
        view.packTimeMajor();
        ASSERT_TRUE(view.readsTimeMajorBlocks());
        // The row arrays are fetched once, before any frame is loaded. They lie over the block's
        // memory, so they show whichever frames the latest loadFrameRow brought in; a row must be
        // read before another block replaces it.
        const auto rows = view.blockRowArrays();
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(EncoderFrameView::kBlockFrames));
        // Frames 0 and 5 share the first block, 39 and 33 the second, where they sit in rows 7 and
        // 1. The final 0 goes back, so the first block has to be loaded again.
        for (std::int64_t t : {0, 5, 39, 33, 0}) {
            const std::int64_t row = view.loadFrameRow(t);
            EXPECT_EQ(row, t % EncoderFrameView::kBlockFrames);
            const MultiArray& frame = rows[static_cast<std::size_t>(row)];
            EXPECT_EQ(frame.shape(), (MultiArray::Shape{1, 8, 1}));
            for (std::int64_t h = 0; h < 8; ++h) {
                ASSERT_EQ(frame.value({0, h, 0}), 1000.0 * round + 10.0 * t + h) << "round " << round << " frame " << t;
            }
        }
        // Frame 40 would fall on row 8 of the second block, a row that exists, so the check has to
        // be made against the frame count and not the block size.
        EXPECT_EQ(failureOf([&] { view.loadFrameRow(40); }), "Encoder frame index out of range: 40");
    }
}

TEST(EncoderFrameViewTest, FrameCopyChecksItsIndexAndSteps) {
    const MultiArray output({1, 4, 3}, MultiArrayDataType::float32);
    const EncoderFrameView view(output, 3, 4);
    float destination[8] = {};
    struct Case {
        std::int64_t frame, stride;
        std::string message;
    };
    // The frame index must lie in 0 to 2 here. The stride cases use the valid frame 0, so their
    // message can only come from the stride: both 0 and one more than the largest int32 are
    // refused with the same text.
    const Case cases[] = {
        {-1, 1, "Encoder frame index out of range: -1"},
        {3, 1, "Encoder frame index out of range: 3"},
        {0, std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1, "Destination stride exceeds supported range"},
        {0, 0, "Destination stride exceeds supported range"},
    };
    for (const Case& c : cases) EXPECT_EQ(failureOf([&] { view.copyFrame(c.frame, destination, c.stride); }), c.message);

    // A broadcast hidden axis (stride 0) cannot be read as a frame.
    std::vector<float> storage(3, 0.0f);
    // With a hidden stride of 0 both channels share the same three floats, which is why three
    // elements of storage are enough for a [1, 2, 3] shape.
    const MultiArray broadcast = MultiArray::wrapping(storage.data(), storage.size() * sizeof(float), {1, 2, 3},
                                                      MultiArrayDataType::float32, {6, 0, 1}, nullptr);
    // The constructor accepts the broadcast array; the refusal comes only when a frame is copied.
    const EncoderFrameView broadcastView(broadcast, 3, 2);
    EXPECT_EQ(failureOf([&] { broadcastView.copyFrame(0, destination, 1); }), "Invalid hidden stride: 0");
}

MultiArray decoderOutput(MultiArray::Shape shape) {
    MultiArray output(std::move(shape), MultiArrayDataType::float32);
    // Values follow the flat index, so arrays of different shapes with the same element count hold
    // the same sequence and can be compared through values().
    for (std::size_t i = 0; i < output.count(); ++i) output.setValue(i, static_cast<double>(i) + 0.5);
    return output;
}

TEST(PrepareDecoderStepTest, BothLayoutsGiveTheSameAlignedStep) {
    MultiArray destination =
        ANEMemoryUtils::createAlignedArray({1, 640, 1}, MultiArrayDataType::float32, true);
    // The 640 values lie 16 floats apart in the aligned array, so the copy must honour the
    // destination's stride. This precondition is asserted because with a stride of 1 the test
    // would no longer show that.
    ASSERT_EQ(destination.strides()[1], 16);
    for (const MultiArray::Shape& shape : {MultiArray::Shape{1, 640, 1}, MultiArray::Shape{1, 1, 640}}) {
        // The destination is used for both layouts. Clearing it keeps the second round from
        // passing on what the first one left behind.
        fill(destination, 0);
        const MultiArray prepared = TdtModelInference::prepareDecoderStep(decoderOutput(shape), &destination);
        EXPECT_TRUE(prepared.isSameArray(destination));
        EXPECT_EQ(prepared.values(), decoderOutput({640}).values()) << platform::ml::describeShape(shape);
    }
    // Without a destination the step must come out in the same aligned form, stride 16 included.
    const MultiArray fresh = TdtModelInference::prepareDecoderStep(decoderOutput({1, 1, 640}), nullptr);
    EXPECT_EQ(fresh.shape(), (MultiArray::Shape{1, 640, 1}));
    EXPECT_EQ(fresh.strides()[1], 16);
    EXPECT_EQ(fresh.values(), decoderOutput({640}).values());
}

TEST(PrepareDecoderStepTest, RefusesOutputsAndDestinationsOfAnotherForm) {
    const MultiArray wrongDestination({1, 1, 640}, MultiArrayDataType::float32);
    const MultiArray int32Destination({1, 640, 1}, MultiArrayDataType::int32);
    struct Case {
        MultiArray output;
        const MultiArray* destination;
        std::string message;
    };
    // A [1, 3, 5] output has no axis of 640. In [1, 640, 640] and [1, 2, 640] one is found, but
    // the other axis is not 1. An int32 destination of the right shape is refused with the same
    // shape message as one of the wrong shape.
    const Case cases[] = {
        {decoderOutput({640}), nullptr, "Invalid decoder projection rank: [640]"},
        {decoderOutput({2, 640, 1}), nullptr, "Unsupported decoder batch dimension: 2"},
        {MultiArray({1, 640, 1}, MultiArrayDataType::float16), nullptr, "Unsupported decoder projection type: float16"},
        {decoderOutput({1, 3, 5}), nullptr, "Decoder projection hidden size mismatch: [1, 3, 5]"},
        {decoderOutput({1, 640, 640}), nullptr, "Decoder projection time axis must be 1: [1, 640, 640]"},
        {decoderOutput({1, 2, 640}), nullptr, "Decoder projection time axis must be 1: [1, 2, 640]"},
        {decoderOutput({1, 640, 1}), &wrongDestination, "Prepared decoder step shape mismatch: 1x1x640"},
        {decoderOutput({1, 640, 1}), &int32Destination, "Prepared decoder step shape mismatch: 1x640x1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failureOf([&] { TdtModelInference::prepareDecoderStep(c.output, c.destination); }), c.message);
    }
}

TEST(RunDecoderTest, FeedsTheTokenAndWritesTheNewStateIntoTheStatesOwnArrays) {
    asrtest::ScriptedDecoder decoder;
    TdtModelInference inference;
    MultiArray targets({1, 1}, MultiArrayDataType::int32);
    const MultiArray targetLength({1}, MultiArrayDataType::int32);
    TdtDecoderState state(2);
    state.lastToken = 5;
    state.timeJump = 2;

    // The state is passed as const, yet its LSTM arrays are written: they serve as the network's
    // output backings. The second run starts from the returned state, which holds the same arrays.
    const auto first = inference.runDecoder(77, state, *decoder.model(), targets, targetLength);
    const auto second = inference.runDecoder(78, first.state, *decoder.model(), targets, targetLength);
    EXPECT_EQ(decoder.fedTokens(), (std::vector<std::int64_t>{77, 78}));
    EXPECT_EQ(targets.value(0), 78);
    // h_out = h_in + 1 and c_out = token, written in place: the caller's state sees both runs.
    EXPECT_EQ(state.hiddenState.value(1279), 2.0);
    // The second token has replaced the first, because the same cell array was written by both
    // runs.
    EXPECT_EQ(state.cellState.value(0), 78.0);
    EXPECT_TRUE(second.state.hiddenState.isSameArray(state.hiddenState));
    EXPECT_TRUE(second.state.cellState.isSameArray(state.cellState));
    // The fields that are not LSTM state come through both runs as the caller set them, and no
    // predictor output is stored.
    EXPECT_EQ(second.state.lastToken, 5);
    EXPECT_EQ(second.state.timeJump, 2);
    EXPECT_FALSE(second.state.predictorOutput);
    // The step reads the state it was given: element 1 of "decoder" is h_in's first value.
    const MultiArray output = TdtModelInference::requiredMultiArray(*second.result, "decoder", "x");
    EXPECT_EQ(output.value(0), 78);
    // The second run found 1 in h_in, left there by the first, and wrote 2 afterwards. Seeing 1
    // here while the state now holds 2 shows that the output was made from the incoming state.
    EXPECT_EQ(output.value(1), 1.0);
    EXPECT_TRUE(inference.predictionOptions.outputBackings.at("h_out").isSameArray(state.hiddenState));
}

// The joint evaluation over a scripted joint at frame `frame` of a marked encoder output.
struct JointBench {
    explicit JointBench(ScriptedJointOptions options, JointAnswer answer,
                        MultiArray::Shape tokenIdShape = {1, 1, 1})
        : joint(ScriptedJoint::inOrder({}, std::move(answer)), options),
          encoderOutput(asrtest::makeMarkedEncoderOutput(options.hiddenSize, 6)),
          view(encoderOutput, 6, options.hiddenSize),
          encoderStep(ANEMemoryUtils::createAlignedArray({1, options.hiddenSize, 1}, MultiArrayDataType::float32, true)),
          decoderStep(ANEMemoryUtils::createAlignedArray({1, 640, 1}, MultiArrayDataType::float32, true)),
          input(encoderStep, decoderStep),
          tokenId(tokenIdShape, MultiArrayDataType::int32) {}

    // The frame is written through encoderStep's own pointer and hidden stride, and `input` hands
    // out that same array. The joint network therefore sees the new frame without the input being
    // rebuilt.
    JointDecision run(std::int64_t frame, bool includeTopK) {
        return inference.runJoint(view, frame, decoderStep, *joint.model(), encoderStep, encoderStep.dataAs<float>(),
                                  encoderStep.strides()[1], input, tokenId, probability, duration, includeTopK);
    }

    // Members are initialised in this order, which the constructor relies on: the view reads
    // encoderOutput, and the input wraps encoderStep and decoderStep, so those must come first.
    ScriptedJoint joint;
    MultiArray encoderOutput;
    EncoderFrameView view;
    MultiArray encoderStep;
    MultiArray decoderStep;
    ReusableJointInputProvider input;
    // Its shape comes from the constructor, so that a test can match a joint network whose token
    // output has more than one element.
    MultiArray tokenId;
    MultiArray probability{{1, 1, 1}, MultiArrayDataType::float32};
    MultiArray duration{{1, 1, 1}, MultiArrayDataType::int32};
    TdtModelInference inference;
};

// The two flags are separate so that a test can declare one top-K output without the other, which
// the pair check has to refuse.
ScriptedJointOptions jointOptions(bool ids, bool logits) {
    ScriptedJointOptions options;
    options.hiddenSize = 8;
    options.declaresTopKIds = ids;
    options.declaresTopKLogits = logits;
    return options;
}

TEST(RunJointTest, ReadsTheDecisionAtTheFrameThroughTheFixedBackings) {
    // A probability of 1.7 lies outside 0 to 1 on purpose: it must come back as it is.
    JointAnswer answer{42, 1.7f, 3, std::vector<std::int64_t>{42, 7}, std::vector<float>{2.5f, -1.0f}};
    JointBench bench(jointOptions(true, true), answer);
    const JointDecision decision = bench.run(4, true);
    // The joint network is given no frame index, so the recorded 4 can only come from the contents
    // of the encoder step.
    EXPECT_EQ(bench.joint.evaluatedFrames(), std::vector<std::int64_t>{4});
    EXPECT_EQ(decision.tokenId, 42);
    EXPECT_EQ(decision.probability, 1.7f);  // unclamped
    EXPECT_EQ(decision.durationIndex, 3);
    EXPECT_EQ(decision.topKIds, (std::vector<std::int64_t>{42, 7}));
    EXPECT_EQ(decision.topKLogits, (std::vector<float>{2.5f, -1.0f}));
    EXPECT_EQ(bench.tokenId.value(0), 42);
    EXPECT_EQ(bench.duration.value(0), 3);
    const auto& backings = bench.inference.predictionOptions.outputBackings;
    // Only the token, its probability and the duration have backings; the top-K outputs are read
    // although none is set for them.
    ASSERT_EQ(backings.size(), 3u);
    EXPECT_TRUE(backings.at("token_prob").isSameArray(bench.probability));
}

TEST(RunJointTest, DecoderAndJointStepsTakeTurnsWithTheirOwnBackings) {
    JointBench bench(jointOptions(false, false), JointAnswer{42, 0.5f, 1, std::nullopt, std::nullopt});
    asrtest::ScriptedDecoder decoder;
    MultiArray targets({1, 1}, MultiArrayDataType::int32);
    const MultiArray targetLength({1}, MultiArrayDataType::int32);
    // The reference stays valid while the decoder and joint sets alternate, because the contents
    // of this map change and not the map itself.
    const auto& backings = bench.inference.predictionOptions.outputBackings;
    auto holds = [&](const char* name, const MultiArray& array) {
        auto it = backings.find(name);
        return it != backings.end() && it->second.isSameArray(array);
    };
    const TdtDecoderState first(2);
    const TdtDecoderState second(2);
    // Coming back to the first state after the second makes sure that the decoder backings follow
    // the state of the current call. A set kept from the previous turn would still point at the
    // other state's arrays.
    for (const TdtDecoderState* state : {&first, &second, &first}) {
        bench.inference.runDecoder(7, *state, *decoder.model(), targets, targetLength);
        // The exact size matters as much as the names: a joint backing left in the map would make
        // it larger than 2.
        EXPECT_EQ(backings.size(), 2u);
        EXPECT_TRUE(holds("h_out", state->hiddenState));
        EXPECT_TRUE(holds("c_out", state->cellState));
        EXPECT_EQ(bench.run(2, false).tokenId, 42);
        EXPECT_EQ(backings.size(), 3u);
        EXPECT_TRUE(holds("token_id", bench.tokenId));
        EXPECT_TRUE(holds("duration", bench.duration));
    }
    EXPECT_EQ(decoder.fedTokens(), (std::vector<std::int64_t>{7, 7, 7}));
}

TEST(RunJointTest, AFrameReadInPlaceReachesTheJointThroughItsRowInput) {
    JointBench bench(jointOptions(false, false), JointAnswer{42, 0.5f, 2, std::nullopt, std::nullopt});
    // Packing has to come before blockRowArrays, which is empty for a view without blocks.
    bench.view.packTimeMajor();
    std::vector<ReusableJointInputProvider> rowInputs;
    // One input for each row, in row order, since the row that a frame is loaded into selects the
    // input. All 32 are made although only 6 frames are visible.
    for (const MultiArray& row : bench.view.blockRowArrays()) rowInputs.emplace_back(row, bench.decoderStep);
    for (std::int64_t frame : {3, 0, 5}) {
        const JointDecision decision =
            bench.inference.runJointOnBlockRow(bench.view, frame, bench.decoderStep, *bench.joint.model(), rowInputs,
                                               bench.tokenId, bench.probability, bench.duration, false);
        EXPECT_EQ(decision.tokenId, 42);
        EXPECT_EQ(decision.durationIndex, 2);
    }
    EXPECT_EQ(bench.joint.evaluatedFrames(), (std::vector<std::int64_t>{3, 0, 5}));
    EXPECT_EQ(failureOf([&] {
                  // Row 6 has an input of its own, but the output has only frames 0 to 5, so the
                  // frame check must refuse it.
                  bench.inference.runJointOnBlockRow(bench.view, 6, bench.decoderStep, *bench.joint.model(), rowInputs,
                                                     bench.tokenId, bench.probability, bench.duration, false);
              }),
              "Encoder frame index out of range: 6");
}

TEST(RunJointTest, TopKOutputsAreReadOnlyWhenAskedAndMustComeAsAMatchingPair) {
    const std::vector<std::int64_t> ids{1, 2};
    const std::vector<float> logits{0.5f, 0.25f};
    struct Case {
        const char* name;
        ScriptedJointOptions options;
        JointAnswer answer;
        std::string withTopK;     // failure message with include top-K, "" when none
        // Tells the two kinds of success apart: an empty failure message alone does not say
        // whether top-K values came back or were absent.
        bool topKPresent;
    };
    ScriptedJointOptions floatIds = jointOptions(true, true);
    floatIds.topKIdsAsFloat32 = true;
    // Declaring neither output, or getting neither in the result, is accepted and leaves both
    // values empty. Having just one is an error, as are two ids against three logits and ids of
    // another element type.
    const Case cases[] = {
        {"no top-K outputs", jointOptions(false, false), {5, 0.5f, 1, ids, logits}, "", false},
        {"both absent from the result", jointOptions(true, true), {5, 0.5f, 1, std::nullopt, std::nullopt}, "", false},
        {"only ids", jointOptions(true, false), {5, 0.5f, 1, ids, logits},
         "Joint decision top-K outputs must be present as a pair (top_k_ids + top_k_logits)", false},
        {"only logits", jointOptions(false, true), {5, 0.5f, 1, ids, logits},
         "Joint decision top-K outputs must be present as a pair (top_k_ids + top_k_logits)", false},
        {"counts differ", jointOptions(true, true), {5, 0.5f, 1, ids, std::vector<float>{1, 2, 3}},
         "Joint decision top-K length mismatch: 2 vs 3", false},
        {"float ids", floatIds, {5, 0.5f, 1, ids, logits}, "Expected Int32 for top_k_ids, got 65568", false},
        {"a matching pair", jointOptions(true, true), {5, 0.5f, 1, ids, logits}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JointBench bench(c.options, c.answer);
        EXPECT_EQ(failureOf([&] { bench.run(0, true); }), c.withTopK);
        // Without include top-K, malformed outputs are never read.
        const JointDecision plain = bench.run(1, false);
        // In the failing cases this run follows one that threw, so it also shows that the same
        // inference object can go on after a refusal.
        EXPECT_EQ(plain.tokenId, 5);
        EXPECT_FALSE(plain.topKIds || plain.topKLogits);
        if (c.topKPresent) {
            EXPECT_TRUE(bench.run(2, true).topKIds.has_value());
        }
    }
}

TEST(RunJointTest, ADecisionOfMoreThanOneElementIsRefused) {
    ScriptedJointOptions options = jointOptions(false, false);
    // The network's token shape and the backing below are both [1, 1, 2], so they agree with each
    // other and the refusal is about the element count of the decision.
    options.tokenIdShape = {1, 1, 2};
    JointBench bench(options, JointAnswer{5, 0.5f, 1, std::nullopt, std::nullopt}, {1, 1, 2});
    EXPECT_EQ(failureOf([&] { bench.run(0, false); }), "Joint decision returned unexpected tensor shapes");
    // This joint's decision would be refused too, but the frame message wins: the index is checked
    // before the decision is read.
    EXPECT_EQ(failureOf([&] { bench.run(6, false); }), "Encoder frame index out of range: 6");
}

TEST(OutputReadersTest, ReadRequiredAndOptionalOutputsWithTheirMessages) {
    MultiArray ints({1, 3}, MultiArrayDataType::int32);
    MultiArray floats({3}, MultiArrayDataType::float32);
    for (std::size_t i = 0; i < 3; ++i) {
        ints.setValue(i, -static_cast<double>(i) - 1);
        floats.setValue(i, static_cast<double>(i) / 2);
    }
    // "number" is present but holds no array, and "halves" is an array of a type that neither
    // reader accepts. Together with a name that does not exist they cover the ways an output can
    // be unusable.
    const DictionaryFeatureProvider result(platform::ml::FeatureMap{
        {"ints", ints}, {"floats", floats}, {"number", FeatureValue::fromInt64(3)},
        {"halves", MultiArray({2}, MultiArrayDataType::float16)}});

    EXPECT_TRUE(TdtModelInference::requiredMultiArray(result, "ints", "m").isSameArray(ints));
    EXPECT_EQ(failureOf([&] { TdtModelInference::requiredMultiArray(result, "nothing", "Invalid decoder output"); }),
              "Invalid decoder output");
    EXPECT_EQ(failureOf([&] { TdtModelInference::requiredMultiArray(result, "number", "not an array"); }),
              "not an array");

    EXPECT_EQ(TdtModelInference::int32Values(result, "ints"), (std::vector<std::int64_t>{-1, -2, -3}));
    EXPECT_EQ(TdtModelInference::float32Values(result, "floats"), (std::vector<float>{0, 0.5f, 1}));
    // For the optional readers a missing output and one that is no array both mean no value. An
    // array of the wrong type is an error instead, as the checks below show.
    EXPECT_FALSE(TdtModelInference::int32Values(result, "nothing"));
    EXPECT_FALSE(TdtModelInference::float32Values(result, "number"));
    EXPECT_EQ(failureOf([&] { TdtModelInference::int32Values(result, "halves"); }), "Expected Int32 for halves, got 65552");
    EXPECT_EQ(failureOf([&] { TdtModelInference::float32Values(result, "ints"); }), "Expected Float32 for ints, got 131104");
}

TEST(ReusableJointInputProviderTest, HandsOutItsTwoArraysUncopied) {
    const MultiArray encoderStep({1, 8, 1}, MultiArrayDataType::float32);
    const MultiArray decoderStep({1, 640, 1}, MultiArrayDataType::float32);
    const ReusableJointInputProvider provider(encoderStep, decoderStep);
    EXPECT_EQ(provider.featureNames(), (std::set<std::string>{"encoder_step", "decoder_step"}));
    EXPECT_TRUE(provider.featureValue("encoder_step")->multiArrayValue()->isSameArray(encoderStep));
    EXPECT_TRUE(provider.featureValue("decoder_step")->multiArrayValue()->isSameArray(decoderStep));
    // A name other than the two gives an empty optional instead of an exception.
    EXPECT_FALSE(provider.featureValue("targets"));
}

}  // namespace
}  // namespace coravox
