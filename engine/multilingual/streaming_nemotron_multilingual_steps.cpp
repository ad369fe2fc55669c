// The four ways to run one greedy transducer step on the multilingual models: the fused model
// fed the projected frame, the fused arg-max model, the fused model, and the bare prediction
// network followed by the joint.
//
// A backed output ("logits", "token_id", "decoder_out") is the same array at the next prediction,
// so each step takes what it needs from it before that prediction runs; "h_out" and "c_out" are
// never backed and are handed to the caller as they are.

#include <cmath>
#include <limits>

#include "engine/foundation/core/asr_error.h"
#include "engine/multilingual/streaming_nemotron_multilingual_asr_manager.h"
#include "platform/ml/feature_provider.h"

namespace coravox {

using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureMap;
using platform::ml::FeatureProvider;
using platform::ml::FeatureValue;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::PredictionOptions;

namespace {

constexpr const char* kDecoderFailed = "Decoder failed";

// The stored options of a model, or the caller's fresh default ones for this prediction alone.
const PredictionOptions& stepOptions(const std::optional<PredictionOptions>& stored, const PredictionOptions& fresh,
                                     bool useStored = true) {
    return stored && useStored ? *stored : fresh;
}

std::int32_t saturatedInt32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

// "token", "token_length", "h_in" and "c_in", plus the frame under its own name.
FeatureMap stepInputs(const MultiArray& token, const MultiArray& tokenLength, const MultiArray& h,
                      const MultiArray& c, std::string_view frameName, const MultiArray& frame) {
    FeatureMap inputs;
    inputs.emplace("token", token);
    inputs.emplace("token_length", tokenLength);
    inputs.emplace("h_in", h);
    inputs.emplace("c_in", c);
    if (!frameName.empty()) inputs.emplace(std::string(frameName), frame);
    return inputs;
}

// The fused models that return logits: one prediction, then the biased choice from its scores.
// An empty "logits" has no token to choose and counts as a missing output.
struct LogitsStepOutputs {
    MultiArray logits;
    MultiArray hOut;
    MultiArray cOut;
};

LogitsStepOutputs readLogitsStep(const FeatureProvider& result, const char* failure) {
    auto logits = result.multiArrayValue("logits");
    if (!logits || logits->count() == 0) throw ASRError::processingFailed(failure);
    auto hOut = result.multiArrayValue("h_out");
    if (!hOut) throw ASRError::processingFailed(failure);
    auto cOut = result.multiArrayValue("c_out");
    if (!cOut) throw ASRError::processingFailed(failure);
    return {std::move(*logits), std::move(*hOut), std::move(*cOut)};
}

}  // namespace

StreamingNemotronMultilingualAsrManager::StepResult StreamingNemotronMultilingualAsrManager::decoderJointNoEncProjStepLocked(
    const MultiArray& token, const MultiArray& tokenLength, const MultiArray& h, const MultiArray& c,
    const MultiArray& encoderProjColumn, const StepFailures& failures) {
    const auto model = decoderJointNoEncProj_;
    if (!model) throw ASRError::processingFailed(failures.decoderJointNoEncProj);
    const DictionaryFeatureProvider provider(stepInputs(token, tokenLength, h, c, "encoder_proj", encoderProjColumn));
    const PredictionOptions fresh;
    const auto result = model->prediction(provider, stepOptions(decoderJointNoEncProjPredictionOptions_, fresh));
    auto outputs = readLogitsStep(*result, failures.decoderJointNoEncProj);
    const std::int64_t chosen = biasedArgmaxLocked(outputs.logits);
    return StepResult{chosen, std::move(outputs.hOut), std::move(outputs.cOut)};
}

StreamingNemotronMultilingualAsrManager::StepResult StreamingNemotronMultilingualAsrManager::decoderJointArgmaxStepLocked(
    const MultiArray& token, const MultiArray& tokenLength, const MultiArray& h, const MultiArray& c,
    const MultiArray& encoderColumn, const StepFailures& failures) {
    const auto model = decoderJointArgmax_;
    if (!model) throw ASRError::processingFailed(failures.decoderJointArgmax);
    const DictionaryFeatureProvider provider(stepInputs(token, tokenLength, h, c, "encoder", encoderColumn));
    const PredictionOptions fresh;
    const auto result = model->prediction(provider, stepOptions(decoderJointArgmaxPredictionOptions_, fresh));
    const auto tokenId = result->multiArrayValue("token_id");
    if (!tokenId || tokenId->count() == 0) throw ASRError::processingFailed(failures.decoderJointArgmax);
    auto hOut = result->multiArrayValue("h_out");
    if (!hOut) throw ASRError::processingFailed(failures.decoderJointArgmax);
    auto cOut = result->multiArrayValue("c_out");
    if (!cOut) throw ASRError::processingFailed(failures.decoderJointArgmax);
    // Read now: a backed "token_id" holds the next step's choice once that step has run.
    const std::int32_t chosen = tokenId->dataType() == MultiArrayDataType::int32
                                    ? tokenId->dataAs<std::int32_t>()[0]
                                    : saturatedInt32(tokenId->value(std::size_t{0}));
    return StepResult{chosen, std::move(*hOut), std::move(*cOut)};
}

StreamingNemotronMultilingualAsrManager::StepResult StreamingNemotronMultilingualAsrManager::decoderJointStepLocked(
    const MultiArray& token, const MultiArray& tokenLength, const MultiArray& h, const MultiArray& c,
    const MultiArray& encoderColumn, const StepFailures& failures) {
    const auto model = decoderJoint_;
    if (!model) throw ASRError::processingFailed(failures.decoderJoint);
    const DictionaryFeatureProvider provider(stepInputs(token, tokenLength, h, c, "encoder", encoderColumn));
    const PredictionOptions fresh;
    const auto result = model->prediction(provider, stepOptions(decoderJointPredictionOptions_, fresh));
    auto outputs = readLogitsStep(*result, failures.decoderJoint);
    const std::int64_t chosen = biasedArgmaxLocked(outputs.logits);
    return StepResult{chosen, std::move(outputs.hOut), std::move(outputs.cOut)};
}

StreamingNemotronMultilingualAsrManager::StepResult StreamingNemotronMultilingualAsrManager::bareDecoderJointStepLocked(
    const MultiArray& token, const MultiArray& tokenLength, const MultiArray& h, const MultiArray& c,
    const MultiArray& encoderColumn, const StepFailures& failures) {
    // Both taken before either runs: a model swapped meanwhile serves from the next step on.
    const auto decoder = decoder_;
    const auto joint = joint_;
    if (!decoder) throw ASRError::processingFailed(failures.decoder);
    if (!joint) throw ASRError::processingFailed(failures.joint);

    const DictionaryFeatureProvider decoderInputs(stepInputs(token, tokenLength, h, c, {}, h));
    const PredictionOptions freshDecoderOptions;
    const auto decoded = decoder->prediction(
        decoderInputs, stepOptions(decoderPredictionOptions_, freshDecoderOptions, failures.storedBareOptions));
    const auto decoderOut = decoded->multiArrayValue("decoder_out");
    if (!decoderOut) throw ASRError::processingFailed(failures.decoder);
    auto hOut = decoded->multiArrayValue("h_out");
    if (!hOut) throw ASRError::processingFailed(failures.decoder);
    auto cOut = decoded->multiArrayValue("c_out");
    if (!cOut) throw ASRError::processingFailed(failures.decoder);

    // A copy: a backed "decoder_out" is overwritten by the next decoder prediction.
    FeatureMap jointFeatures;
    jointFeatures.emplace("encoder", encoderColumn);
    jointFeatures.emplace("decoder", firstColumn(*decoderOut));
    const DictionaryFeatureProvider jointInputs(std::move(jointFeatures));
    const PredictionOptions freshJointOptions;
    const auto joined = joint->prediction(
        jointInputs, stepOptions(jointPredictionOptions_, freshJointOptions, failures.storedBareOptions));
    const auto logits = joined->multiArrayValue("logits");
    if (!logits || logits->count() == 0) throw ASRError::processingFailed(failures.joint);
    const std::int64_t chosen = biasedArgmaxLocked(*logits);
    return StepResult{chosen, std::move(*hOut), std::move(*cOut)};
}

// The path is chosen again at every step, from the models as they are now.
StreamingNemotronMultilingualAsrManager::StepResult StreamingNemotronMultilingualAsrManager::decodeStepLocked(
    const MultiArray& token, const MultiArray& tokenLength, const MultiArray& h, const MultiArray& c,
    const MultiArray& encoderColumn, const MultiArray* encoderProjColumn, const StepFailures& failures) {
    if (decoderJointNoEncProj_ && encoderProjColumn) {
        return decoderJointNoEncProjStepLocked(token, tokenLength, h, c, *encoderProjColumn, failures);
    }
    if (decoderJointArgmax_ && !vocabularyBiasActiveLocked()) {
        return decoderJointArgmaxStepLocked(token, tokenLength, h, c, encoderColumn, failures);
    }
    if (decoderJoint_) return decoderJointStepLocked(token, tokenLength, h, c, encoderColumn, failures);
    if (decoder_ && joint_) return bareDecoderJointStepLocked(token, tokenLength, h, c, encoderColumn, failures);
    throw ASRError::processingFailed("No decode path: need a fused decoder_joint (B1/B3/B2) or bare decoder+joint");
}

MultiArray StreamingNemotronMultilingualAsrManager::firstColumn(const MultiArray& of) {
    const auto& shape = of.shape();
    // Element i of the column is "decoder_out" at (0, i, 0): without three axes, or with no
    // position 0 on an axis but the second, there is no such column.
    if (shape.size() < 3) throw ASRError::processingFailed(kDecoderFailed);
    for (std::size_t axis = 0; axis < shape.size(); ++axis) {
        if (axis != 1 && shape[axis] < 1) throw ASRError::processingFailed(kDecoderFailed);
    }
    const std::int64_t width = shape[1];
    const std::int64_t stride = of.strides()[1];
    MultiArray column({1, width, 1}, MultiArrayDataType::float32);
    float* into = column.dataAs<float>();
    if (of.dataType() == MultiArrayDataType::float32) {
        const float* from = of.dataAs<float>();
        for (std::int64_t i = 0; i < width; ++i) into[i] = from[i * stride];
    } else {
        std::vector<std::int64_t> index(shape.size(), 0);
        for (std::int64_t i = 0; i < width; ++i) {
            index[1] = i;
            into[i] = static_cast<float>(of.value(std::span<const std::int64_t>(index)));
        }
    }
    return column;
}

}  // namespace coravox
