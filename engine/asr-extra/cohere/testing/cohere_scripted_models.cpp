/*
 * Builds two synthetic models whose prediction callbacks record what they were fed and answer with
 * tensors that carry recognisable marks. Each constructor assembles a model description from its
 * options and then installs a callback that follows the same options. Callback and wrapper share a
 * mutex-guarded call log through a shared pointer, so the log lives as long as either of them. A
 * decoder step first checks the marks left by earlier steps, then logs the call, asks the script
 * for scores and finally writes the caches for the next step.
 */
#include "engine/asr-extra/cohere/testing/cohere_scripted_models.h"

#include <cstring>
#include <string>

#include "platform/ml/model_description.h"

namespace coravox::coheretest {

namespace cohere_scripted_local {

using platform::ml::DimensionRange;
using platform::ml::FeatureDescription;
using platform::ml::FeatureType;
using platform::ml::flexibleMultiArrayFeature;
using platform::ml::ModelDescription;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::multiArrayFeature;
using testsupport::inputArray;

constexpr std::int64_t kCohereLayers = 8;
// The third dimension is the token position. Its 108 is repeated as a literal in the self mask
// shapes and in the callback's loops and bounds, so these have to change together.
const MultiArray::Shape kCohereCacheShape{1, 8, 108, 128};

// A multi-array input with no declared shape or type.
FeatureDescription cohereUntypedArray(std::string name) {
    FeatureDescription description;
    description.name = std::move(name);
    description.type = FeatureType::multiArray;
    return description;
}

// Without a type the cache is declared with neither shape nor type. The decoder's constructor
// passes an optional type for k_cache_0 alone, so the other caches are declared in full.
FeatureDescription cohereCacheFeature(const std::string& name, const std::optional<MultiArrayDataType>& type) {
    if (!type) return cohereUntypedArray(name);
    return multiArrayFeature(name, kCohereCacheShape, *type);
}

// Exact comparison works for the mask values even in float16: values between 8192 and 16384 are 8
// apart there, and 10000 is a multiple of 8.
std::int64_t cohereCount(const MultiArray& array, double value) {
    std::int64_t count = 0;
    for (std::size_t i = 0; i < array.count(); ++i) count += array.value(i) == value ? 1 : 0;
    return count;
}

// Stops at the first nonzero element, so 0, 0, -10000, 0 gives 2 where cohereCount() of zeros
// gives 3. An all-zero array gives its full element count.
std::int64_t cohereLeadingZeros(const MultiArray& array) {
    std::size_t i = 0;
    while (i < array.count() && array.value(i) == 0.0) ++i;
    return static_cast<std::int64_t>(i);
}

// The elements of `from` into `to` of the same shape; a byte copy when the layouts agree.
void cohereCopyInto(const MultiArray& from, MultiArray& to) {
    if (from.dataType() == to.dataType() && from.isContiguous() && to.isContiguous()) {
        std::memcpy(to.mutableBytes().data(), from.bytes().data(), from.bytes().size());
        return;
    }
    // Going element by element converts between types and copes with layouts that are not
    // contiguous.
    for (std::size_t i = 0; i < from.count(); ++i) to.setValue(i, from.value(i));
}

}  // namespace cohere_scripted_local

using namespace cohere_scripted_local;

ScriptedCohereEncoder::ScriptedCohereEncoder(ScriptedEncoderOptions options) : shared_(std::make_shared<Shared>()) {
    ModelDescription description;
    // The callback writes under this same name, so a model without "hidden_states" still matches
    // its own description.
    const std::string outputName = options.omitHiddenStates ? "encoder_output" : "hidden_states";
    description.inputDescriptionsByName = platform::ml::describe({
        multiArrayFeature("input_features", {1, 128, 3500}, MultiArrayDataType::float32),
        multiArrayFeature("feature_length", {1}, MultiArrayDataType::int32),
    });
    const MultiArray::Shape hiddenShape =
        options.flatHiddenStates ? MultiArray::Shape{options.seqLen} : MultiArray::Shape{1, options.seqLen, kHidden};
    description.outputDescriptionsByName =
        platform::ml::describe({multiArrayFeature(outputName, hiddenShape, MultiArrayDataType::float32)});
    // The callback captures this copy instead of `this`, so it stays valid when the model outlives
    // the wrapper.
    auto shared = shared_;
    const std::int64_t seqLen = options.seqLen;
    model_ = std::make_shared<testsupport::SyntheticModel>(
        description, [shared, seqLen, outputName, hiddenShape](const auto& input, auto*,
                                                               platform::ml::PredictionContext& output) {
            const MultiArray features = inputArray(input, "input_features");
            EncoderCall call;
            call.featureLength = static_cast<std::int32_t>(inputArray(input, "feature_length").value(0));
            const float* data = features.dataAs<float>();
            // In row-major order the first 3500 of the 128 · 3500 values are band 0. They are read
            // as raw floats, which relies on a float32 input, and copied because the log outlasts
            // the prediction.
            call.firstBand.assign(data, data + 3500);
            std::size_t index = 0;
            {
                std::lock_guard lock(shared->mutex);
                // The index is taken under the same lock as the append; otherwise two concurrent
                // predictions could claim the same call number.
                index = shared->calls.size();
                shared->calls.push_back(std::move(call));
            }
            MultiArray hidden = output.makeOutput(outputName, hiddenShape, MultiArrayDataType::float32);
            // The flat shape has no element (0, t, 0), so the rank test in the condition skips the
            // marks for it.
            for (std::int64_t t = 0; t < seqLen && hiddenShape.size() == 3; ++t) {
                hidden.setValue({0, t, 0}, static_cast<double>(t));
                hidden.setValue({0, t, 1}, shared->calls[index].featureLength);
                hidden.setValue({0, t, 2}, static_cast<double>(index));
            }
            output.setOutput(outputName, hidden);
        });
}

testsupport::SyntheticModelRegistry::Factory ScriptedCohereEncoder::factory() const {
    // The configuration is ignored and one model instance is handed out for every load, so all
    // predictions end up in the one log that calls() reads.
    auto model = model_;
    return [model](const platform::ml::ModelConfiguration&) { return model; };
}

std::vector<EncoderCall> ScriptedCohereEncoder::calls() const {
    // Returns a copy made under the lock, so later predictions do not alter what the caller holds.
    std::lock_guard lock(shared_->mutex);
    return shared_->calls;
}

ScriptedCohereDecoder::ScriptedCohereDecoder(Script script, ScriptedDecoderOptions options)
    : shared_(std::make_shared<Shared>()) {
    ModelDescription description;
    std::vector<FeatureDescription> inputs{
        multiArrayFeature("input_id", {1, 1}, MultiArrayDataType::int32),
        multiArrayFeature("position_id", {1, 1}, MultiArrayDataType::int32),
        cohereUntypedArray("encoder_hidden_states"),
        cohereUntypedArray("cross_attention_mask"),
    };
    // With no cacheType the self mask and the remaining caches fall back to float16, leaving
    // k_cache_0 as the one cache without a constraint.
    const MultiArrayDataType declared = options.cacheType.value_or(MultiArrayDataType::float16);
    if (options.staticSelfMask) {
        inputs.push_back(multiArrayFeature("attention_mask", {1, 1, 1, 108}, declared));
    } else {
        // The last dimension may run from 1 to 108, which lets the mask grow by one position per
        // step.
        inputs.push_back(flexibleMultiArrayFeature("attention_mask", {{1, 1}, {1, 1}, {1, 1}, {1, 108}}, declared));
    }
    std::vector<FeatureDescription> outputs;
    const std::string logitsName = options.omitLogits ? "scores" : "logits";
    outputs.push_back(multiArrayFeature(logitsName, {1, 1, options.vocabSize}, options.logitsType));
    if (options.declareCaches) {
        for (std::int64_t layer = 0; layer < kCohereLayers; ++layer) {
            const std::string n = std::to_string(layer);
            inputs.push_back(cohereCacheFeature("k_cache_" + n, layer == 0 ? options.cacheType : declared));
            inputs.push_back(cohereCacheFeature("v_cache_" + n, declared));
            outputs.push_back(multiArrayFeature("k_cache_" + n + "_out", kCohereCacheShape, declared));
            // An empty optional compares unequal to every layer number, so by default no output is
            // left out.
            if (options.omitCacheLayer != layer) {
                outputs.push_back(multiArrayFeature("v_cache_" + n + "_out", kCohereCacheShape, declared));
            }
        }
    }
    description.inputDescriptionsByName = platform::ml::describe(std::move(inputs));
    description.outputDescriptionsByName = platform::ml::describe(std::move(outputs));

    auto shared = shared_;
    model_ = std::make_shared<testsupport::SyntheticModel>(
        description,
        [shared, script = std::move(script), options, logitsName, declared](
            const auto& input, auto*, platform::ml::PredictionContext& output) {
            DecoderCall call;
            call.inputId = static_cast<std::int32_t>(inputArray(input, "input_id").value(0));
            call.positionId = static_cast<std::int32_t>(inputArray(input, "position_id").value(0));
            const MultiArray hidden = inputArray(input, "encoder_hidden_states");
            call.encoderSeqLen = hidden.shape().size() > 1 ? hidden.shape()[1] : 0;
            // Element 2 of frame 0 is the call index the encoder wrote, which ties this step to
            // one encoder run. Hidden states of another rank keep the default of -1.
            if (hidden.shape().size() == 3 && hidden.count() > 2) {
                call.encoderCall = static_cast<std::int64_t>(hidden.value({0, 0, 2}));
            }
            const MultiArray cross = inputArray(input, "cross_attention_mask");
            call.maskType = cross.dataType();
            call.crossValid = cohereLeadingZeros(cross);
            call.crossMaskedAt = cohereCount(cross, -10000.0);
            const MultiArray self = inputArray(input, "attention_mask");
            call.selfMaskShape = self.shape();
            call.selfValid = cohereCount(self, 0.0);
            call.selfMaskedAt = cohereCount(self, -10000.0);
            // The step comes from the fed position, not from the number of calls, so one model can
            // serve several sequences that each start at position 0.
            const std::int64_t step = call.positionId;
            if (options.declareCaches) {
                call.cacheType = inputArray(input, "k_cache_0").dataType();
                bool carried = true;
                for (std::int64_t layer = 0; layer < kCohereLayers; ++layer) {
                    const MultiArray k = inputArray(input, "k_cache_" + std::to_string(layer));
                    for (std::int64_t p = 0; p < 108; ++p) {
                        const double mark = k.value({0, 0, p, 0});
                        const double layerMark = k.value({0, 0, p, 1});
                        // At step 2, positions 0 and 1 must hold 1 and 2 beside their layer
                        // number, and positions 2 to 107 must hold zeros. Storing position + 1
                        // keeps position 0 distinct from an unused slot, and the layer number
                        // exposes caches that were swapped between layers.
                        carried = carried && (p < step ? mark == static_cast<double>(p + 1) &&
                                                             layerMark == static_cast<double>(layer)
                                                       : mark == 0.0 && layerMark == 0.0);
                    }
                }
                call.cachesCarried = carried;
                const MultiArray v = inputArray(input, "v_cache_0");
                // The second bound keeps the read inside the cache once the step passes its 108
                // positions.
                for (std::int64_t p = 0; p < step && p < 108; ++p) {
                    call.cachedIds.push_back(static_cast<std::int32_t>(v.value({0, 0, p, 0})));
                }
            }
            {
                // The lock covers just the append. The script runs after it is released, so a
                // script may call calls() without deadlocking and finds its own step already
                // logged.
                std::lock_guard lock(shared->mutex);
                shared->calls.push_back(call);
            }

            const std::vector<float> scores = script(call);
            MultiArray logits = output.makeOutput(logitsName, {1, 1, options.vocabSize}, options.logitsType);
            // Bounded by both sizes: surplus scores are dropped, and a short answer leaves the
            // remaining logits unwritten.
            for (std::int64_t i = 0; i < options.vocabSize && i < static_cast<std::int64_t>(scores.size()); ++i) {
                logits.setValue(static_cast<std::size_t>(i), scores[static_cast<std::size_t>(i)]);
            }
            output.setOutput(logitsName, logits);
            if (!options.declareCaches) return;
            for (std::int64_t layer = 0; layer < kCohereLayers; ++layer) {
                const std::string n = std::to_string(layer);
                const MultiArray kIn = inputArray(input, "k_cache_" + n);
                MultiArray kOut = output.makeOutput("k_cache_" + n + "_out", kCohereCacheShape, declared);
                // The whole input cache is copied before the new mark is set, which is how marks
                // of earlier steps travel on. The copy also converts when an unconstrained
                // k_cache_0 arrives in a type other than the declared one.
                cohereCopyInto(kIn, kOut);
                if (step < 108) {
                    kOut.setValue({0, 0, step, 0}, static_cast<double>(step + 1));
                    kOut.setValue({0, 0, step, 1}, static_cast<double>(layer));
                }
                output.setOutput("k_cache_" + n + "_out", kOut);
                // This output was not declared for the layer, so it must not be written either;
                // its key cache above still is.
                if (options.omitCacheLayer == layer) continue;
                const MultiArray vIn = inputArray(input, "v_cache_" + n);
                MultiArray vOut = output.makeOutput("v_cache_" + n + "_out", kCohereCacheShape, declared);
                cohereCopyInto(vIn, vOut);
                // An id of 5000 is stored as 904. cachedIds later returns this reduced value, so
                // comparisons with larger ids need the same modulo.
                if (step < 108) vOut.setValue({0, 0, step, 0}, static_cast<double>(call.inputId % 1024));
                output.setOutput("v_cache_" + n + "_out", vOut);
            }
        });
}

testsupport::SyntheticModelRegistry::Factory ScriptedCohereDecoder::factory() const {
    auto model = model_;
    return [model](const platform::ml::ModelConfiguration&) { return model; };
}

std::vector<DecoderCall> ScriptedCohereDecoder::calls() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->calls;
}

std::vector<float> ScriptedCohereDecoder::oneHot(std::int64_t vocabSize, std::int32_t id) {
    std::vector<float> scores(static_cast<std::size_t>(vocabSize), 0.0f);
    // An id outside the vocabulary gives all zeros instead of an error, so no token stands out.
    if (id >= 0 && id < vocabSize) scores[static_cast<std::size_t>(id)] = 1.0f;
    return scores;
}

ScriptedCohereDecoder::Script ScriptedCohereDecoder::emitting(std::int64_t vocabSize, std::vector<std::int32_t> ids) {
    return [vocabSize, ids = std::move(ids)](const DecoderCall& call) {
        // Tested before the subtraction below, which would otherwise wrap to a huge index for
        // positions under 9. With ids 7 and 12, position 9 answers 7, position 10 answers 12 and
        // later ones answer 3.
        if (call.positionId < 9) return oneHot(vocabSize, 0);
        const auto index = static_cast<std::size_t>(call.positionId - 9);
        return oneHot(vocabSize, index < ids.size() ? ids[index] : 3);
    };
}

}  // namespace coravox::coheretest
