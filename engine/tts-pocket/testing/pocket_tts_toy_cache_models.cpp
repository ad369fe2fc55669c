#include "engine/tts-pocket/testing/pocket_tts_toy_cache_models.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "platform/ml/float16.h"

namespace coravox::pockettest {

namespace {

using platform::ml::FeatureDescription;
using platform::ml::FeatureProvider;
using platform::ml::ModelState;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::PredictionContext;

// Selects the inputs, the position advance and whether the hidden row and logit are produced.
enum class ToyCacheRun { condStep, condPrefill, flowLMStep };

// Input names of one layer; valueInput is empty in the stacked form, where one array holds both
// keys and values.
struct ToyCacheLayerNames {
    std::string cacheInput;
    std::optional<std::string> valueInput;
    std::string positionInput;
};

ToyCacheLayerNames toyCacheInputs(bool separate, std::size_t i) {
    const std::string index = std::to_string(i);
    if (separate) return {"k_cache" + index, "v_cache" + index, "position" + index};
    return {"cache" + index, std::nullopt, "position" + index};
}

// The stacked form has a leading axis of 2 for keys and values; the separate form drops it and
// uses two arrays of this shape.
MultiArray::Shape toyCacheShape(bool separate) {
    if (separate) return {1, 512, 16, 64};
    return {2, 1, 512, 16, 64};
}

// Reads the first element and cuts it toward zero, so 2.9 gives 2. An empty array, NaN or infinity
// gives 0, since converting a non-finite value to an integer is undefined.
std::int64_t toyTruncated(const MultiArray& array) {
    const double value = array.count() > 0 ? array.value(0) : 0.0;
    if (!std::isfinite(value)) return 0;
    return static_cast<std::int64_t>(value);
}

// The cache output for one cache input: the input itself, or a float16 or strided copy of it.
void toyEchoCache(const MultiArray& input, const std::string& outputName, const ToyCacheModelOptions& options,
                  PredictionContext& output) {
    const MultiArrayDataType type = options.float16Caches ? MultiArrayDataType::float16 : input.dataType();
    // With no layout or type change asked for, the same array goes back out, so a test can check
    // identity and no cache is copied. A float16 input also takes this path when float16Caches is
    // set.
    if (!options.spacedCaches && type == input.dataType()) {
        output.setOutput(outputName, input);
        return;
    }
    MultiArray copy = options.spacedCaches ? testsupport::spacedArray(input.shape(), type)
                                           : output.makeOutput(outputName, input.shape(), type);
    // The bulk conversion walks raw pointers, so both arrays must be contiguous and of exactly
    // these types; strided copies and other type pairs go element by element through flat indices.
    if (copy.isContiguous() && input.isContiguous() && type == MultiArrayDataType::float16 &&
        input.dataType() == MultiArrayDataType::float32) {
        platform::ml::convertFloat32ToFloat16(input.dataAs<float>(), copy.dataAs<platform::ml::Float16>(),
                                              input.count());
    } else {
        for (std::size_t i = 0; i < input.count(); ++i) copy.setValue(i, input.value(i));
    }
    output.setOutput(outputName, copy);
}

// State kept between the predictions of one model. The mutex guards the other fields, and
// lastPosition is layer 0's position output from the latest call, empty before the first.
struct ToyStepTracker {
    std::mutex mutex;
    std::int64_t calls = 0;
    std::int64_t chunkStep = 0;
    std::optional<MultiArray> lastPosition;
};

// The description and the evaluation both take their output names from the same keys, so the two
// agree, also on a missing output. Cache inputs are described as float32 even when float16Caches
// makes the outputs float16, so a caller that feeds caches back meets the type change.
std::shared_ptr<testsupport::SyntheticModel> makeToyCacheModel(const ToyCacheModelOptions& options, ToyCacheRun run) {
    const bool flowLM = run == ToyCacheRun::flowLMStep;
    const PocketTtsLayerKeys keys = toyCacheLayerKeys(options, flowLM);
    const bool separate = options.separateValueCaches;
    const MultiArrayDataType cacheType = options.float16Caches ? MultiArrayDataType::float16 : MultiArrayDataType::float32;
    // Refers to the caller's options, which is enough while the description is built. The
    // evaluation outlives this call, so it captures a copy and has its own missingName.
    const auto missing = [&](const std::string& name) { return options.missingOutput && *options.missingOutput == name; };

    std::vector<FeatureDescription> inputs;
    std::vector<FeatureDescription> outputs;
    if (run == ToyCacheRun::condStep) {
        inputs.push_back(platform::ml::multiArrayFeature("conditioning", {1, 1, 1024}, MultiArrayDataType::float32));
    } else if (run == ToyCacheRun::condPrefill) {
        inputs.push_back(platform::ml::multiArrayFeature("conditioning", {1, 256, 1024}, MultiArrayDataType::float32));
        inputs.push_back(platform::ml::multiArrayFeature("valid_len", {1}, MultiArrayDataType::float32));
    } else {
        inputs.push_back(platform::ml::multiArrayFeature("sequence", {1, 1, 32}, MultiArrayDataType::float32));
        if (!separate) inputs.push_back(platform::ml::multiArrayFeature("bos_emb", {32}, MultiArrayDataType::float32));
    }
    // The number of cache keys is the layer count here and in the evaluation, so leaving out an
    // output drops only that output and not the layer's inputs.
    for (std::size_t i = 0; i < keys.cacheKeys.size(); ++i) {
        const ToyCacheLayerNames names = toyCacheInputs(separate, i);
        inputs.push_back(platform::ml::multiArrayFeature(names.cacheInput, toyCacheShape(separate),
                                                         MultiArrayDataType::float32));
        if (names.valueInput) {
            inputs.push_back(platform::ml::multiArrayFeature(*names.valueInput, toyCacheShape(separate),
                                                             MultiArrayDataType::float32));
        }
        inputs.push_back(platform::ml::multiArrayFeature(names.positionInput, {1}, MultiArrayDataType::float32));
        if (!missing(keys.cacheKeys[i])) {
            outputs.push_back(platform::ml::multiArrayFeature(keys.cacheKeys[i], toyCacheShape(separate), cacheType));
        }
        if (keys.vCacheKeys && !missing((*keys.vCacheKeys)[i])) {
            outputs.push_back(
                platform::ml::multiArrayFeature((*keys.vCacheKeys)[i], toyCacheShape(separate), cacheType));
        }
        if (!missing(keys.positionKeys[i])) {
            outputs.push_back(platform::ml::multiArrayFeature(keys.positionKeys[i], {1}, MultiArrayDataType::float32));
        }
    }
    if (flowLM) {
        if (!missing(*keys.transformerOut)) {
            outputs.push_back(
                platform::ml::multiArrayFeature(*keys.transformerOut, {1, 1, 1024}, MultiArrayDataType::float32));
        }
        if (!missing(*keys.eosLogit)) {
            outputs.push_back(platform::ml::multiArrayFeature(*keys.eosLogit, {1, 1, 1}, MultiArrayDataType::float32));
        }
    }

    // Held through a shared pointer because the evaluation is a copyable function object: its
    // copies must go on counting in the same tracker.
    auto tracker = std::make_shared<ToyStepTracker>();
    auto evaluate = [options, keys, run, separate, tracker](const FeatureProvider& input, ModelState*,
                                                            PredictionContext& output) {
        const auto missingName = [&](const std::string& name) {
            return options.missingOutput && *options.missingOutput == name;
        };
        // One step moves each position by 1, while a prefill moves it by valid_len: position 5
        // with a valid_len of 3 comes back as 8.
        std::int64_t advance = 1;
        std::optional<std::int64_t> validLen;
        if (run == ToyCacheRun::condPrefill) {
            validLen = toyTruncated(testsupport::inputArray(input, "valid_len"));
            advance = *validLen;
        }
        // Both stay tied to layer 0, the only layer used to detect a new cache.
        // firstOutputPosition stays empty if that layer's position output is the missing one.
        std::optional<MultiArray> firstPosition;
        std::optional<MultiArray> firstOutputPosition;
        for (std::size_t i = 0; i < keys.cacheKeys.size(); ++i) {
            const ToyCacheLayerNames names = toyCacheInputs(separate, i);
            if (!missingName(keys.cacheKeys[i])) {
                toyEchoCache(testsupport::inputArray(input, names.cacheInput), keys.cacheKeys[i], options, output);
            }
            if (keys.vCacheKeys && names.valueInput && !missingName((*keys.vCacheKeys)[i])) {
                toyEchoCache(testsupport::inputArray(input, *names.valueInput), (*keys.vCacheKeys)[i], options,
                             output);
            }
            const MultiArray position = testsupport::inputArray(input, names.positionInput);
            if (i == 0) firstPosition = position;
            if (!missingName(keys.positionKeys[i])) {
                MultiArray next = output.makeOutput(keys.positionKeys[i], {1}, MultiArrayDataType::float32);
                // A fresh array for each call, so the input position is not changed in place and
                // the returned array has an identity the tracker can recognise.
                next.dataAs<float>()[0] = static_cast<float>(position.value(0)) + static_cast<float>(advance);
                output.setOutput(keys.positionKeys[i], next);
                if (i == 0) firstOutputPosition = next;
            }
        }

        ToyCacheCall call;
        if (options.log) {
            call.inputNames = input.featureNames();
            call.position = firstPosition ? toyTruncated(*firstPosition) : 0;
            call.validLen = validLen;
        }
        // The conditioning runs end here. In the stacked form their keys have no transformerOut or
        // eosLogit, so the code below must not dereference them.
        if (run != ToyCacheRun::flowLMStep) {
            if (options.log) {
                const MultiArray conditioning = testsupport::inputArray(input, "conditioning");
                const std::int64_t rows = validLen ? *validLen : 1;
                // Stops at 256 rows, the size of the described input, though the position still
                // advances by the full valid_len. For 3 rows it reads flat indices 0, 1024 and
                // 2048; a valid_len of 0 or less records no rows.
                for (std::int64_t r = 0; r < rows && r < 256; ++r) {
                    call.rowHeads.push_back(static_cast<float>(conditioning.value(static_cast<std::size_t>(r) * 1024)));
                }
                options.log->add(std::move(call));
            }
            return;
        }

        ToyStepInfo info;
        {
            // The lock covers only the counters and is released before the eosLogit script runs,
            // so the script is not called while the mutex is held.
            std::lock_guard lock(tracker->mutex);
            info.callIndex = tracker->calls++;
            // Compares the arrays themselves and not their values: a new cache that happens to
            // start at the same position still begins a new chunk.
            const bool sameCache = firstPosition && tracker->lastPosition &&
                                   tracker->lastPosition->isSameArray(*firstPosition);
            // The first call gives 0, feeding back its position output gives 1 and then 2, and a
            // fresh position array gives 0 again, while callIndex goes on to 3.
            tracker->chunkStep = sameCache ? tracker->chunkStep + 1 : 0;
            info.chunkStep = tracker->chunkStep;
            info.position = firstPosition ? toyTruncated(*firstPosition) : 0;
        }
        const MultiArray sequence = testsupport::inputArray(input, "sequence");
        if (!missingName(*keys.transformerOut)) {
            MultiArray hidden = output.makeOutput(*keys.transformerOut, {1, 1, 1024}, MultiArrayDataType::float32);
            float* values = hidden.dataAs<float>();
            values[0] = static_cast<float>(info.chunkStep);
            // Shifted by one because element 0 holds the chunk step: sequence value 0 lands in
            // element 1 and value 31 in element 32.
            for (std::size_t i = 0; i < 32 && i < sequence.count(); ++i) {
                values[i + 1] = static_cast<float>(sequence.value(i));
            }
            output.setOutput(*keys.transformerOut, hidden);
        }
        if (!missingName(*keys.eosLogit)) {
            MultiArray eos = output.makeOutput(*keys.eosLogit, {1, 1, 1}, MultiArrayDataType::float32);
            eos.dataAs<float>()[0] = options.eosLogit ? options.eosLogit(info) : -10.0f;
            output.setOutput(*keys.eosLogit, eos);
        }
        {
            // The position array this call returned: the caller feeds it back while it stays on one cache.
            std::lock_guard lock(tracker->mutex);
            // Stored even when empty. If layer 0's position output is left out, nothing can match
            // on the next call and the chunk step stays 0.
            tracker->lastPosition = firstOutputPosition;
        }
        if (options.log) {
            call.rowHeads.push_back(static_cast<float>(sequence.value(0)));
            options.log->add(std::move(call));
        }
    };
    return std::make_shared<testsupport::SyntheticModel>(testsupport::describedModel(std::move(inputs), std::move(outputs)),
                                                         std::move(evaluate));
}

}  // namespace

void ToyCacheLog::add(ToyCacheCall call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

// Returns a copy made under the lock, so the caller can go through it while models keep adding
// calls.
std::vector<ToyCacheCall> ToyCacheLog::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::size_t ToyCacheLog::size() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
}

void ToyCacheLog::clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

PocketTtsLayerKeys toyCacheLayerKeys(const ToyCacheModelOptions& options, bool flowLM) {
    // The separate form takes its names from PocketTtsLayerKeys; the stacked names are built
    // below.
    if (options.separateValueCaches) return PocketTtsLayerKeys::named(options.layers, flowLM);
    PocketTtsLayerKeys keys;
    for (std::int64_t i = 0; i < options.layers; ++i) {
        // Cache names use odd numbers and position names plain ones: layer 2 gives
        // "new_cache_5_out" and "new_position_2".
        keys.cacheKeys.push_back("new_cache_" + std::to_string(2 * i + 1) + "_out");
        keys.positionKeys.push_back("new_position_" + std::to_string(i));
    }
    if (flowLM) {
        keys.transformerOut = "transformer_out";
        keys.eosLogit = "eos_logit";
    }
    return keys;
}

std::shared_ptr<testsupport::SyntheticModel> makeToyCondStepModel(const ToyCacheModelOptions& options) {
    return makeToyCacheModel(options, ToyCacheRun::condStep);
}

std::shared_ptr<testsupport::SyntheticModel> makeToyCondPrefillModel(const ToyCacheModelOptions& options) {
    return makeToyCacheModel(options, ToyCacheRun::condPrefill);
}

std::shared_ptr<testsupport::SyntheticModel> makeToyFlowLMStepModel(const ToyCacheModelOptions& options) {
    return makeToyCacheModel(options, ToyCacheRun::flowLMStep);
}

std::function<float(const ToyStepInfo&)> toyEosAtChunkStep(std::int64_t step, float logit) {
    // Compares the step within the chunk, so the logit comes up again in each chunk that reaches
    // this step.
    return [step, logit](const ToyStepInfo& info) { return info.chunkStep == step ? logit : -10.0f; };
}

}  // namespace coravox::pockettest
