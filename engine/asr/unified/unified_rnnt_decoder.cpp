/*
 * Greedy transducer decoding over a range of encoder frames, carrying its state from call to call.
 * For each frame, decode pairs the encoder column with the latest decoder output in the joint; a
 * non-blank token is emitted and fed to the decoder, and a blank moves on to the next frame. The
 * stored state lags one token behind: it pairs the last token with the LSTM state from before that
 * token, and the next call replays it. Calls must therefore follow the audio's order, with reset()
 * between unrelated streams.
 */
#include "engine/asr/unified/unified_rnnt_decoder.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "engine/asr/unified/unified_feature_providers.h"
#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/ml/ml_multi_array_extensions.h"

namespace coravox {

namespace {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// Converting an out-of-range double to int32 is undefined behaviour, so the value is clamped
// first: 3e9 becomes 2147483647. NaN would pass through the clamp, and is caught by being unequal
// to itself. Both limits are exact in a double.
std::int32_t toInt32(double value) {
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    if (!(value == value)) return 0;  // NaN
    return static_cast<std::int32_t>(std::clamp(value, lo, hi));
}

MultiArray int32Scalar(MultiArray::Shape shape, std::int32_t value) {
    MultiArray array(std::move(shape), MultiArrayDataType::int32);
    array.dataAs<std::int32_t>()[0] = value;
    return array;
}

}  // namespace

UnifiedRnntDecoder::UnifiedRnntDecoder(std::shared_ptr<platform::ml::Model> decoderModel,
                                       std::shared_ptr<platform::ml::Model> jointDecisionModel, UnifiedConfig config)
    : decoderModel_(std::move(decoderModel)),
      jointDecisionModel_(std::move(jointDecisionModel)),
      config_(config),
      hState_({0}, MultiArrayDataType::float32),
      cState_({0}, MultiArrayDataType::float32) {
    config_.validate();
    if (!decoderModel_ || !jointDecisionModel_) {
        throw std::invalid_argument("UnifiedRnntDecoder: the decoder and joint models are required");
    }
    reset();
}

MultiArray UnifiedRnntDecoder::makeZeroState() const {
    MultiArray state({config_.decoderLayers, 1, config_.decoderHidden}, MultiArrayDataType::float32);
    fill(state, 0.0);
    return state;
}

// Both arrays are built before either member changes, so a failed allocation leaves the old state
// whole.
void UnifiedRnntDecoder::reset() {
    MultiArray h = makeZeroState();
    MultiArray c = makeZeroState();
    hState_ = std::move(h);
    cState_ = std::move(c);
    lastToken_ = static_cast<std::int32_t>(config_.blankIdx);
}

UnifiedRnntDecoder::DecoderStep UnifiedRnntDecoder::runDecoder(std::int32_t token, const MultiArray& h,
                                                               const MultiArray& c) const {
    // The token goes in as [1, 1] with a length of 1, since the decoder advances one token per
    // call.
    const UnifiedDecoderFeatureProvider input(int32Scalar({1, 1}, token), int32Scalar({1}, 1), h, c);
    const auto output = decoderModel_->prediction(input);
    auto decoder = output->multiArrayValue(UnifiedFeatureNames::decoder);
    auto hOut = output->multiArrayValue(UnifiedFeatureNames::hOut);
    auto cOut = output->multiArrayValue(UnifiedFeatureNames::cOut);
    // Checked before the optionals are dereferenced below.
    if (!decoder || !hOut || !cOut) throw ASRError::processingFailed("Unified decoder failed");
    return DecoderStep{std::move(*decoder), std::move(*hOut), std::move(*cOut)};
}

// Copies one time column out of [1, D, T]. Element d lies at d * strides[1] + t * strides[2]: with
// strides 8 and 1, d = 2 and t = 3 read offset 19. Using the strides, not the shape, keeps this
// right when rows are padded. Other element types take the slower indexed read and are converted
// to float. The caller must have checked the shape and t.
MultiArray UnifiedRnntDecoder::encoderFrame(const MultiArray& encoderOutput, std::int64_t t) {
    const std::int64_t hidden = encoderOutput.shape()[1];
    MultiArray step({1, hidden, 1}, MultiArrayDataType::float32);
    float* out = step.dataAs<float>();
    if (encoderOutput.dataType() == MultiArrayDataType::float32) {
        const float* base = encoderOutput.dataAs<float>();
        const std::int64_t hiddenStride = encoderOutput.strides()[1];
        const std::int64_t timeOffset = t * encoderOutput.strides()[2];
        for (std::int64_t d = 0; d < hidden; ++d) out[d] = base[d * hiddenStride + timeOffset];
    } else {
        for (std::int64_t d = 0; d < hidden; ++d) out[d] = static_cast<float>(encoderOutput.value({0, d, t}));
    }
    return step;
}

std::vector<UnifiedRnntDecoder::Emission> UnifiedRnntDecoder::decode(const MultiArray& encoderOutput, std::int64_t from,
                                                                     std::int64_t to, std::int64_t frameOffset) {
    const auto& shape = encoderOutput.shape();
    if (shape.size() != 3 || shape[0] != 1) {
        throw ASRError::processingFailed("Unified encoder output is not [1, D, T]: " +
                                         platform::ml::describeShape(shape));
    }
    // from == to is allowed: the decoder still runs once, nothing is emitted and the stored state
    // keeps its values.
    if (from < 0 || from > to || to > shape[2]) {
        throw ASRError::processingFailed("Unified decoder frame range " + std::to_string(from) + "..<" +
                                         std::to_string(to) + " outside " + std::to_string(shape[2]) + " frames");
    }

    // Replays the last token on the state from before it, which restores the decoder output the
    // joint needs; that output is not kept between calls.
    DecoderStep current = runDecoder(lastToken_, hState_, cState_);
    // Working copies of the state to store. If no token is emitted they go back unchanged.
    std::int32_t committedToken = lastToken_;
    MultiArray committedH = hState_;
    MultiArray committedC = cState_;
    std::vector<Emission> emissions;

    for (std::int64_t t = from; t < to; ++t) {
        const MultiArray step = encoderFrame(encoderOutput, t);
        // The cap stops a joint that never answers blank from looping forever on one frame. On
        // reaching it, decoding goes on to the next frame with the latest decoder output.
        for (std::int64_t symbol = 0; symbol < config_.maxSymbolsPerFrame; ++symbol) {
            const UnifiedJointDecisionFeatureProvider input(step, current.output);
            const auto output = jointDecisionModel_->prediction(input);
            const auto tokenIds = output->multiArrayValue(UnifiedFeatureNames::tokenId);
            if (!tokenIds || tokenIds->count() == 0) {
                throw ASRError::processingFailed("Unified joint decision missing token_id");
            }
            const std::int32_t token = toInt32(tokenIds->value(std::size_t{0}));
            // A blank is not fed to the decoder, so current serves the next frame as it is.
            if (token == config_.blankIdx) break;
            const auto probs = output->multiArrayValue(UnifiedFeatureNames::tokenProb);
            // The probability is optional, unlike the token: a missing or empty token_prob gives 0
            // and decoding goes on.
            const float prob =
                probs && probs->count() > 0 ? static_cast<float>(probs->value(std::size_t{0})) : 0.0f;
            // Frame 3 of this output with a frameOffset of 100 is reported as frame 103.
            emissions.push_back(Emission{token, t + frameOffset, prob});

            DecoderStep next = runDecoder(token, current.h, current.c);
            committedToken = token;
            // current.h is the state before this token, so it must be saved before current is
            // replaced. After tokens A and B the saved pair is B with the state after A, and
            // replaying B on it gives the current step again.
            committedH = current.h;
            committedC = current.c;
            current = std::move(next);
        }
    }

    // The members change only here, past every model call, so an exception above leaves the
    // decoder as it was before the call.
    lastToken_ = committedToken;
    hState_ = std::move(committedH);
    cState_ = std::move(committedC);
    return emissions;
}

}  // namespace coravox
