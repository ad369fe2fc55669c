/*
 * Creates, copies, clears and updates the state that the decoder carries between calls. The LSTM
 * arrays are shared handles, so it matters whether a method writes into an array or swaps the
 * handle: reset() does the first, updateLstmState() the second.
 */
#include "engine/asr/decoding/tdt_decoder_state.h"

#include "engine/foundation/ml/ane_memory_utils.h"
#include "engine/foundation/core/asr_constants.h"
#include "engine/foundation/ml/ml_multi_array_extensions.h"

namespace coravox {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace {

MultiArray::Shape lstmShape(std::int64_t decoderLayers) {
    return {decoderLayers, 1, ASRConstants::decoderHiddenSize};
}

}  // namespace

TdtDecoderState::TdtDecoderState(std::int64_t decoderLayers)
    : hiddenState(ANEMemoryUtils::createAlignedArray(lstmShape(decoderLayers), MultiArrayDataType::float32, true)),
      cellState(ANEMemoryUtils::createAlignedArray(lstmShape(decoderLayers), MultiArrayDataType::float32, true)) {}

TdtDecoderState TdtDecoderState::make(std::int64_t decoderLayers) { return TdtDecoderState(decoderLayers); }

TdtDecoderState TdtDecoderState::deepCopy() const {
    // New arrays are needed because copying the handles would let a later decoder step change both
    // states.
    MultiArray hidden(hiddenState.shape(), MultiArrayDataType::float32);
    MultiArray cell(cellState.shape(), MultiArrayDataType::float32);
    copyValues(hidden, hiddenState);
    copyValues(cell, cellState);
    TdtDecoderState copy(std::move(hidden), std::move(cell));
    copy.lastToken = lastToken;
    copy.timeJump = timeJump;
    return copy;
}

void TdtDecoderState::reset() {
    fill(hiddenState, 0);
    fill(cellState, 0);
    // The token, its cached output and the time offset describe the same position as the arrays,
    // so they are cleared together.
    lastToken.reset();
    predictorOutput.reset();
    timeJump.reset();
}

// Each array is replaced independently, so a result with only one output leaves the other from the
// previous step.
void TdtDecoderState::updateLstmState(const platform::ml::FeatureProvider& result) {
    std::optional<platform::ml::FeatureValue> scratch;
    if (const auto* value = result.findFeatureValue("h_out", scratch)) {
        if (const MultiArray* array = value->multiArrayPointer()) hiddenState = *array;
    }
    if (const auto* value = result.findFeatureValue("c_out", scratch)) {
        if (const MultiArray* array = value->multiArrayPointer()) cellState = *array;
    }
}

}  // namespace coravox
