#pragma once

#include <cstdint>
#include <optional>

#include "platform/ml/feature_provider.h"
#include "platform/ml/multi_array.h"

namespace coravox {

// The decoder network's LSTM state and the position state that travels from one decoding call to
// the next call of the same stream or recording.
//
// The two arrays are handles: a copy of a state shares them with its source, and a decoder step
// writes the new LSTM state into them in place. Only deepCopy() gives arrays of its own.
struct TdtDecoderState {
    platform::ml::MultiArray hiddenState;  // float32 [decoderLayers, 1, 640]
    platform::ml::MultiArray cellState;    // float32 [decoderLayers, 1, 640]
    std::optional<std::int64_t> lastToken;
    // The "decoder" output for lastToken, so that the next call need not run the decoder network.
    std::optional<platform::ml::MultiArray> predictorOutput;
    // How far the previous call's position lay past its effective length, in encoder frames
    // (negative after an early stop); none after a final chunk.
    std::optional<std::int64_t> timeJump;

    // Zero-filled aligned arrays; throws the allocation error.
    explicit TdtDecoderState(std::int64_t decoderLayers);

    // The same as the constructor. An allocation failure is thrown as well (never ends the
    // process): the run that asked for the state fails with it and the caller reports it.
    static TdtDecoderState make(std::int64_t decoderLayers);

    // A state with arrays of its own holding the same values, lastToken and timeJump carried
    // over, no decoder output; throws the allocation error.
    TdtDecoderState deepCopy() const;

    // Back to the creation form without new allocation: every copy sharing the arrays sees zeros.
    void reset();

    // hiddenState from "h_out" and cellState from "c_out" when the result holds them as
    // multi-arrays; each stays otherwise.
    void updateLstmState(const platform::ml::FeatureProvider& result);

private:
    TdtDecoderState(platform::ml::MultiArray hidden, platform::ml::MultiArray cell)
        : hiddenState(std::move(hidden)), cellState(std::move(cell)) {}
};

}  // namespace coravox
