/*
 * Checks how a decoder state handles its two LSTM arrays and the position fields that travel with
 * them. Plain copies share array storage, so a write through one is seen through the other, while
 * deepCopy separates them. A reset writes zeros into the arrays already in place, whereas
 * updateLstmState swaps in the arrays of a model result. The deep-copy test also runs a scripted
 * decoder through TdtModelInference to show which arrays a step writes.
 */
#include "engine/asr/decoding/tdt_decoder_state.h"

#include <gtest/gtest.h>

#include "engine/asr/decoding/tdt_model_inference.h"
#include "engine/asr/decoding/testing/scripted_tdt_models.h"
#include "engine/foundation/ml/ane_memory_utils.h"

namespace coravox {
namespace {

using platform::ml::DictionaryFeatureProvider;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

bool allEqual(const MultiArray& array, double value) {
    for (double v : array.values()) {
        if (v != value) return false;
    }
    return true;
}

TEST(TdtDecoderStateTest, NewStatesHoldZeroedArraysOfTheLayerCountAndNoPosition) {
    for (std::int64_t layers : {1, 2}) {
        for (const TdtDecoderState& state : {TdtDecoderState(layers), TdtDecoderState::make(layers)}) {
            EXPECT_EQ(state.hiddenState.shape(), (MultiArray::Shape{layers, 1, 640}));
            EXPECT_EQ(state.cellState.shape(), (MultiArray::Shape{layers, 1, 640}));
            EXPECT_EQ(state.hiddenState.dataType(), MultiArrayDataType::float32);
            EXPECT_TRUE(allEqual(state.hiddenState, 0));
            EXPECT_TRUE(allEqual(state.cellState, 0));
            EXPECT_FALSE(state.hiddenState.sharesStorage(state.cellState));
            EXPECT_FALSE(state.lastToken || state.predictorOutput || state.timeJump);
        }
    }
}

TEST(TdtDecoderStateTest, MakeReportsAFailedAllocationInsteadOfEndingTheProcess) {
    // 2^40 layers × 640 floats × 4 bytes is about 2.8 × 10^15 bytes per array, so the allocation
    // has to fail.
    constexpr std::int64_t impossibleLayers = std::int64_t{1} << 40;
    EXPECT_THROW(TdtDecoderState::make(impossibleLayers), ANEMemoryUtils::ANEMemoryError);
    EXPECT_THROW(TdtDecoderState{impossibleLayers}, ANEMemoryUtils::ANEMemoryError);
}

TEST(TdtDecoderStateTest, CopiesShareTheArraysUntilADeepCopy) {
    TdtDecoderState source(2);
    source.lastToken = 42;
    source.timeJump = -3;
    // Set so that the check on the deep copy shows this output being dropped, while lastToken and
    // timeJump are carried over.
    source.predictorOutput = MultiArray({1, 640, 1}, MultiArrayDataType::float32);
    source.hiddenState.setValue(5, 1.5);
    source.cellState.setValue(7, -2.0);

    TdtDecoderState shallow = source;
    shallow.hiddenState.setValue(0, 9.0);
    EXPECT_EQ(source.hiddenState.value(0), 9.0);

    const TdtDecoderState copy = source.deepCopy();
    EXPECT_FALSE(copy.hiddenState.sharesStorage(source.hiddenState));
    EXPECT_FALSE(copy.cellState.sharesStorage(source.cellState));
    EXPECT_EQ(copy.hiddenState.values(), source.hiddenState.values());
    EXPECT_EQ(copy.cellState.values(), source.cellState.values());
    EXPECT_EQ(copy.lastToken, 42);
    EXPECT_EQ(copy.timeJump, -3);
    EXPECT_FALSE(copy.predictorOutput);

    // A decoder step on the copy writes only the copy's arrays.
    asrtest::ScriptedDecoder decoder;
    TdtModelInference inference;
    MultiArray targets({1, 1}, MultiArrayDataType::int32);
    MultiArray targetLength({1}, MultiArrayDataType::int32);
    // A copy of the values, not a handle, so a later write to the source's array would show as a
    // difference.
    const auto before = source.hiddenState.values();
    auto step = inference.runDecoder(3, copy, *decoder.model(), targets, targetLength);
    EXPECT_EQ(source.hiddenState.values(), before);
    // Element 0 was 9.0, written through the shallow copy and then duplicated by deepCopy; the
    // scripted decoder adds 1 per run.
    EXPECT_EQ(copy.hiddenState.value(0), 10.0);
    EXPECT_TRUE(step.state.hiddenState.sharesStorage(copy.hiddenState));
}

TEST(TdtDecoderStateTest, ResetZeroesTheSharedArraysInPlaceAndClearsThePosition) {
    TdtDecoderState state(2);
    state.hiddenState.setValue(3, 4.0);
    // Index 1279 is the last of 2 × 1 × 640 = 1280 elements, so a reset that stopped early would
    // be caught.
    state.cellState.setValue(1279, 5.0);
    state.lastToken = 1;
    state.predictorOutput = MultiArray({1, 640, 1}, MultiArrayDataType::float32);
    state.timeJump = 2;
    // Holds the same two arrays as the state, which makes visible whether reset clears them or
    // merely replaces the state's handles.
    const TdtDecoderState sharer = state;

    state.reset();
    EXPECT_TRUE(allEqual(sharer.hiddenState, 0));
    EXPECT_TRUE(allEqual(sharer.cellState, 0));
    EXPECT_TRUE(state.hiddenState.isSameArray(sharer.hiddenState));
    EXPECT_FALSE(state.lastToken || state.predictorOutput || state.timeJump);
}

TEST(TdtDecoderStateTest, LstmUpdateTakesOnlyTheMultiArrayOutputsThatArePresent) {
    const MultiArray newHidden({2, 1, 640}, MultiArrayDataType::float32);
    const MultiArray newCell({2, 1, 640}, MultiArrayDataType::float32);
    struct Case {
        const char* name;
        platform::ml::FeatureMap result;
        bool hiddenReplaced;
        bool cellReplaced;
    };
    const Case cases[] = {
        {"both", {{"h_out", newHidden}, {"c_out", newCell}}, true, true},
        {"no h_out", {{"c_out", newCell}}, false, true},
        {"h_out not an array", {{"h_out", platform::ml::FeatureValue::fromInt64(1)}, {"c_out", newCell}}, false, true},
        {"neither", {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TdtDecoderState state(2);
        // These handles keep the original arrays reachable after the update. The checks below
        // compare identity, because old and new arrays have the same shape and nothing here writes
        // distinguishing values into them.
        const MultiArray oldHidden = state.hiddenState;
        const MultiArray oldCell = state.cellState;
        state.updateLstmState(DictionaryFeatureProvider(c.result));
        EXPECT_TRUE(state.hiddenState.isSameArray(c.hiddenReplaced ? newHidden : oldHidden));
        EXPECT_TRUE(state.cellState.isSameArray(c.cellReplaced ? newCell : oldCell));
    }
}

}  // namespace
}  // namespace coravox
