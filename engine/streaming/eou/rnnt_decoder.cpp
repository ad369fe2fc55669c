/*
 * Turns chunks of encoder output into token ids by greedy search. decodeWithEOU copies out one
 * frame at a time and asks runStep for a token, and runStep goes to the fused model when there is
 * one, otherwise to the decoder model followed by the joint. The steps are const and only propose
 * a token with new recurrent states. decodeWithEOU stores all three together when the token is
 * emitted, so a blank, an end-of-utterance token or a failing step leaves the hypothesis as it
 * was.
 */
#include "engine/streaming/eou/rnnt_decoder.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "engine/streaming/common/encoder_cache_manager.h"
#include "platform/ml/feature_provider.h"

namespace coravox {

using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureProvider;
using platform::ml::FeatureValue;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// Members initialise in the header's order, so name_ is already filled when description_ reads it;
// the moved-from parameter is not used again.
RnntDecoderError::RnntDecoderError(Kind kind, std::string name)
    : kind_(kind), name_(std::move(name)), description_("RNNT decoder missing expected output: " + name_) {}

RnntDecoderError RnntDecoderError::missingOutput(std::string name) {
    return RnntDecoderError(Kind::missingOutput, std::move(name));
}

namespace {

// The multi-array output `name`, the prediction's own; missingOutput when absent.
MultiArray requiredOutput(const FeatureProvider& output, const char* name) {
    std::optional<FeatureValue> scratch;
    const FeatureValue* value = output.findFeatureValue(name, scratch);
    // A value that is present but not a multi-array is reported as missing too.
    if (value == nullptr || value->multiArrayPointer() == nullptr) throw RnntDecoderError::missingOutput(name);
    return *value->multiArrayPointer();
}

// Element 0 of "token_id" as a signed 32-bit id.
std::int32_t tokenOf(const MultiArray& tokenId) { return static_cast<std::int32_t>(tokenId.value(std::size_t{0})); }

// Float32 [1, N, 1] holding source[0, c, index] for every c, read through the source's strides.
MultiArray copyColumn(const MultiArray& source, std::int64_t index) {
    const std::int64_t features = source.shape()[1];
    MultiArray column({1, features, 1}, MultiArrayDataType::float32);
    const float* from = source.dataAs<float>();
    float* to = column.dataAs<float>();
    const std::int64_t featureStride = source.strides()[1];
    // In a contiguous [1, 8, 4] array the strides are 32, 4 and 1, so index 2 reads elements 2, 6,
    // 10 and so on up to 30. Other layouts give other strides, which is why neither step is
    // assumed.
    const std::int64_t base = index * source.strides()[2];
    for (std::int64_t c = 0; c < features; ++c) to[c] = from[base + c * featureStride];
    return column;
}

}  // namespace

RnntDecoder::RnntDecoder(std::shared_ptr<const platform::ml::Model> decoderModel,
                         std::shared_ptr<const platform::ml::Model> jointModel,
                         std::shared_ptr<const platform::ml::Model> fusedModel)
    : decoderModel_(std::move(decoderModel)),
      jointModel_(std::move(jointModel)),
      fusedModel_(std::move(fusedModel)),
      hState_(zeroState()),
      cState_(zeroState()) {}

MultiArray RnntDecoder::zeroState() {
    return EncoderCacheManager::createZeroArray({kLayers, 1, kHiddenSize}, MultiArrayDataType::float32);
}

void RnntDecoder::resetState() {
    // Both arrays are made before either member changes, so a failure while making them leaves the
    // old state whole.
    MultiArray h = zeroState();
    MultiArray c = zeroState();
    hState_ = std::move(h);
    cState_ = std::move(c);
    lastToken_ = kBlankId;
}

// The token and the two states belong together: the next step feeds all three, so they are
// replaced as a set.
void RnntDecoder::restoreState(State state) {
    hState_ = std::move(state.h);
    cState_ = std::move(state.c);
    lastToken_ = state.lastToken;
}

MultiArray RnntDecoder::targets() const {
    MultiArray targets({1, 1}, MultiArrayDataType::int32);
    targets.dataAs<std::int32_t>()[0] = lastToken_;
    return targets;
}

RnntDecoder::DecodeResult RnntDecoder::decodeWithEOU(const MultiArray& encoderOutput, std::int64_t /*timeOffset*/,
                                                     std::int64_t skipFrames, std::optional<std::int64_t> validOutLen) {
    // copyColumn relies on these conditions: it reads three dimensions, float32 data and batch
    // element 0. They are checked before a model runs, so a refused chunk does not touch the
    // state.
    if (encoderOutput.shape().size() != 3 || encoderOutput.shape()[0] < 1 ||
        encoderOutput.dataType() != MultiArrayDataType::float32) {
        throw std::invalid_argument("the encoder output must be float32 [1, D, T], not " +
                                    std::string(platform::ml::dataTypeName(encoderOutput.dataType())) + " " +
                                    platform::ml::describeShape(encoderOutput.shape()));
    }
    if (skipFrames < 0) throw std::invalid_argument("frames to skip cannot be negative");

    const std::int64_t frames = encoderOutput.shape()[2];
    // With 4 frames, a valid length of 9 becomes 4 and a negative one becomes 0. A skip of 6 is
    // then cut to 4, which leaves an empty range rather than an error.
    const std::int64_t end = validOutLen ? std::clamp<std::int64_t>(*validOutLen, 0, frames) : frames;
    const std::int64_t start = std::min(skipFrames, end);

    DecodeResult result;
    for (std::int64_t t = start; t < end; ++t) {
        const MultiArray frame = copyColumn(encoderOutput, t);
        int emitted = 0;
        // After two emissions the walk moves on to the next frame without waiting for a blank,
        // which bounds the model calls per frame.
        while (emitted < kMaxSymbolsPerStep) {
            Step step = runStep(frame);
            if (step.token == kEouId) {
                result.eouDetected = true;
                return result;
            }
            // The step's states are dropped with the blank, so the next frame is tried with the
            // same label and states.
            if (step.token == kBlankId) break;
            result.tokenIds.push_back(step.token);
            // The index counts from the start of the chunk, skipped frames included.
            result.tokenFrames.push_back(t);
            lastToken_ = step.token;
            hState_ = std::move(step.hOut);
            cState_ = std::move(step.cOut);
            ++emitted;
        }
    }
    return result;
}

RnntDecoder::Step RnntDecoder::runStep(const MultiArray& frame) const {
    return fusedModel_ ? runFusedStep(frame) : runSeparateStep(frame);
}

RnntDecoder::Step RnntDecoder::runSeparateStep(const MultiArray& frame) const {
    MultiArray targetLength({1}, MultiArrayDataType::int32);
    targetLength.dataAs<std::int32_t>()[0] = 1;
    const auto decoded = decoderModel_->prediction(DictionaryFeatureProvider({
        {"targets", targets()},
        {"target_length", targetLength},
        {"h_in", hState_},
        {"c_in", cState_},
    }));
    const MultiArray decoder = requiredOutput(*decoded, "decoder");

    // The joint takes one decoder step; a sequence output is cut to its last step.
    MultiArray decoderStep = decoder;
    // An output of rank 2, or with a last dimension of 1, goes to the joint unchanged. For [1,
    // 640, 4] column 3 is copied out as [1, 640, 1], and the type check is there because that copy
    // reads float32.
    if (decoder.shape().size() == 3 && decoder.shape()[2] >= 2) {
        if (decoder.dataType() != MultiArrayDataType::float32 || decoder.shape()[0] < 1) {
            throw std::invalid_argument("the decoder output must be float32 [1, H, U], not " +
                                        std::string(platform::ml::dataTypeName(decoder.dataType())) + " " +
                                        platform::ml::describeShape(decoder.shape()));
        }
        decoderStep = copyColumn(decoder, decoder.shape()[2] - 1);
    }

    const auto joined = jointModel_->prediction(DictionaryFeatureProvider({
        {"encoder_step", frame},
        {"decoder_step", decoderStep},
    }));
    const MultiArray tokenId = requiredOutput(*joined, "token_id");
    // Braced initialisers run left to right, so a missing h_out is reported before a missing
    // c_out. Both are required even when the token is a blank.
    Step step{tokenOf(tokenId), requiredOutput(*decoded, "h_out"), requiredOutput(*decoded, "c_out")};
    return step;
}

// Needs no target_length, and takes the token and both states from a single prediction.
RnntDecoder::Step RnntDecoder::runFusedStep(const MultiArray& frame) const {
    const auto output = fusedModel_->prediction(DictionaryFeatureProvider({
        {"targets", targets()},
        {"h_in", hState_},
        {"c_in", cState_},
        {"encoder_step", frame},
    }));
    const MultiArray tokenId = requiredOutput(*output, "token_id");
    Step step{tokenOf(tokenId), requiredOutput(*output, "h_out"), requiredOutput(*output, "c_out")};
    return step;
}

}  // namespace coravox
