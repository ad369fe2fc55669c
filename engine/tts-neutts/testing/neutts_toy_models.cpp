/*
 * Builds three synthetic models for prefill, decode and codec, whose outputs are scripted or
 * computed by formula instead of learned. Each constructor pairs a description of the inputs,
 * outputs and states with a function that runs on every prediction, and wraps both in a
 * SyntheticModel. That function reads its inputs, notes them in a mutex-guarded record and then
 * fills the requested outputs. The record is shared between the toy object and its model, so the
 * accessors return copies of what the runs have noted so far. The options are copied into the
 * function at construction, so later changes to the caller's struct have no effect.
 */
#include "engine/tts-neutts/testing/neutts_toy_models.h"

#include <string>
#include <utility>

#include "platform/ml/float16.h"
#include "platform/ml/model_description.h"

namespace coravox::neuttstest {

namespace {

using platform::ml::DimensionRange;
using platform::ml::FeatureDescription;
using platform::ml::Float16;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

std::int64_t neuTtsToyLayerSize(const NeuTtsGeometry& geometry) {
    return geometry.kvValuesPerLayer();
}

// `count` values of `type` from `valueAt`, as a [1, count] array (or `shape` when given).
template <class ValueAt>
MultiArray neuTtsToyFilled(MultiArray array, std::int64_t count, ValueAt valueAt) {
    // Float32 and float16 arrays that are contiguous are filled through a raw pointer; every other
    // type or layout drops out of the switch to the element-wise loop at the end. The caller has
    // to size the array for at least count elements, because the raw loops check no bounds.
    switch (array.dataType()) {
        case MultiArrayDataType::float32: {
            // Index i equals the memory offset only without gaps between elements. Writing a
            // spaced array this way would put values into the gaps, so it takes the setValue loop
            // instead.
            if (array.isContiguous()) {
                float* out = array.dataAs<float>();
                for (std::int64_t i = 0; i < count; ++i) out[i] = valueAt(i);
                return array;
            }
            break;
        }
        case MultiArrayDataType::float16: {
            if (array.isContiguous()) {
                Float16* out = array.dataAs<Float16>();
                for (std::int64_t i = 0; i < count; ++i) out[i] = platform::ml::float32ToFloat16(valueAt(i));
                return array;
            }
            break;
        }
        default:
            break;
    }
    for (std::int64_t i = 0; i < count; ++i) array.setValue(static_cast<std::size_t>(i), valueAt(i));
    return array;
}

// Resizing fits whatever the script returns to the vocabulary: with vocab 64, a script returning 3
// scores gets 61 zeros appended, and one returning 70 loses its last 6. An unset script gives all
// zeros, so a script need only list scores up to the last token it cares about.
std::vector<float> neuTtsToyScores(const NeuTtsScoreScript& script, std::int64_t vocab, std::int64_t position,
                                   std::int64_t token) {
    std::vector<float> scores = script ? script(position, token) : std::vector<float>{};
    scores.resize(static_cast<std::size_t>(vocab), 0.0f);
    return scores;
}

}  // namespace

// Layer 3, element 6 gives 3 + 0.25 × 2 + 0.125 = 3.625, or -3.625 for the values tensor. The
// added 0.125 keeps every result away from zero, so the sign always tells keys from values and a
// cell left at zero stands out. Results are multiples of 1/8 no larger than 63.875, which fit the
// 11 significant bits of a half float. Layers 64 apart get the same numbers.
float kvValue(std::int64_t layer, std::int64_t element, bool values) {
    const float v = static_cast<float>(layer % 64) + 0.25f * static_cast<float>(element % 4) + 0.125f;
    return values ? -v : v;
}

// ---- prefill ----

struct NeuTtsToyPrefill::Record {
    // Guards both vectors. A run appends to each under one lock, so the same index in both belongs
    // to the same run.
    mutable std::mutex mutex;
    std::vector<std::vector<std::int64_t>> ids;
    std::vector<std::int64_t> lengths;
};

NeuTtsToyPrefill::NeuTtsToyPrefill(const NeuTtsGeometry& geometry, NeuTtsToyPrefillOptions options)
    : record_(std::make_shared<Record>()) {
    // The cache outputs are described with an empty shape because the options decide whether a run
    // returns the full five dimensions or a flat array.
    std::vector<FeatureDescription> outputs = {
        platform::ml::multiArrayFeature("logits_last", {1, options.vocabSize}, options.logitsType),
        platform::ml::multiArrayFeature("kv_k", {}, options.kvType)};
    if (options.produceKvV) outputs.push_back(platform::ml::multiArrayFeature("kv_v", {}, options.kvType));
    auto description = testsupport::describedModel(
        {platform::ml::multiArrayFeature("input_ids", {1, geometry.prefillLength}, MultiArrayDataType::int32),
         platform::ml::multiArrayFeature("input_len", {1}, MultiArrayDataType::int32)},
        std::move(outputs));
    const std::int64_t layerSize = neuTtsToyLayerSize(geometry);
    const std::int64_t layers = geometry.layerCount;
    // The function captures this shared pointer rather than the toy object, so a model that is
    // still held elsewhere can go on recording after the toy is destroyed.
    auto record = record_;
    model_ = std::make_shared<testsupport::SyntheticModel>(
        std::move(description), [record, options, layerSize, layers, geometry](
                                    const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
                                    platform::ml::PredictionContext& output) {
            const MultiArray ids = testsupport::inputArray(input, "input_ids");
            const auto length = static_cast<std::int64_t>(testsupport::inputArray(input, "input_len").value(0));
            std::vector<std::int64_t> fed(ids.count());
            for (std::size_t i = 0; i < fed.size(); ++i) fed[i] = static_cast<std::int64_t>(ids.value(i));
            {
                // The lock covers only the recording and is released before the script is called,
                // so a script may itself call fedIds() or fedLengths() without deadlocking.
                std::lock_guard lock(record->mutex);
                record->ids.push_back(fed);
                record->lengths.push_back(length);
            }
            // The prompt length stands in for the position, and -1 marks that no single token was
            // fed.
            const std::vector<float> scores = neuTtsToyScores(options.scores, options.vocabSize, length, -1);
            output.setOutput("logits_last",
                             neuTtsToyFilled(MultiArray({1, options.vocabSize}, options.logitsType), options.vocabSize,
                                             [&](std::int64_t i) { return scores[static_cast<std::size_t>(i)]; }));
            // With 2 layers of 64 values and 10 missing, 118 values are produced, cut from the end
            // of the last layer. Asking for more missing values than exist gives 0, not a negative
            // size.
            const std::int64_t count = std::max<std::int64_t>(0, layers * layerSize - options.kvMissingValues);
            for (const bool values : {false, true}) {
                if (values && !options.produceKvV) continue;
                // Strided wins over short when both are set, and count already includes the
                // shortfall. A short cache has to be flat, since its count no longer fills the
                // five-dimensional shape. The full shape relies on kvValuesPerLayer() being
                // kvHeads × maxContext × headDim.
                MultiArray array =
                    options.kvStrided ? testsupport::spacedArray({count}, options.kvType)
                    : options.kvMissingValues > 0
                        ? MultiArray({count}, options.kvType)
                        : MultiArray({layers, 1, geometry.kvHeads, geometry.maxContext, geometry.headDim}, options.kvType);
                output.setOutput(values ? "kv_v" : "kv_k",
                                 neuTtsToyFilled(std::move(array), count, [&](std::int64_t i) {
                                     // Splits the flat index into layer and element: with 64
                                     // values per layer, i = 70 is element 6 of layer 1, so "kv_k"
                                     // gets 1.625 and "kv_v" gets -1.625.
                                     return kvValue(i / layerSize, i % layerSize, values);
                                 }));
            }
        });
}

std::vector<std::vector<std::int64_t>> NeuTtsToyPrefill::fedIds() const {
    std::lock_guard lock(record_->mutex);
    return record_->ids;
}

std::vector<std::int64_t> NeuTtsToyPrefill::fedLengths() const {
    std::lock_guard lock(record_->mutex);
    return record_->lengths;
}

// ---- decode ----

struct NeuTtsToyDecode::Record {
    mutable std::mutex mutex;
    std::vector<std::int64_t> tokens;
    std::vector<std::int64_t> positions;
    std::vector<NeuTtsStateRead> reads;
};

NeuTtsToyDecode::NeuTtsToyDecode(const NeuTtsGeometry& geometry, NeuTtsToyDecodeOptions options)
    : record_(std::make_shared<Record>()) {
    const MultiArray::Shape stateShape = {1, geometry.kvHeads, geometry.maxContext, geometry.headDim};
    auto description = testsupport::describedModel(
        {platform::ml::multiArrayFeature("input_ids", {1, 1}, MultiArrayDataType::int32),
         platform::ml::multiArrayFeature("cur_len", {1}, MultiArrayDataType::int32)},
        options.produceLogits
            ? std::vector<FeatureDescription>{platform::ml::multiArrayFeature("logits", {1, 1, options.vocabSize},
                                                                              options.logitsType)}
            : std::vector<FeatureDescription>{});
    // Declares one key and one value state per layer. The names must match those the run function
    // builds below when it looks the tensors up.
    for (std::int64_t l = 0; l < geometry.layerCount; ++l) {
        for (const char* prefix : {"kv_k_", "kv_v_"}) {
            FeatureDescription state =
                platform::ml::stateFeature(prefix + std::to_string(l), stateShape, MultiArrayDataType::float16);
            description.stateDescriptionsByName.emplace(state.name, state);
        }
    }
    const std::int64_t layers = geometry.layerCount;
    auto record = record_;
    model_ = std::make_shared<testsupport::SyntheticModel>(
        std::move(description), [record, options, layers](const platform::ml::FeatureProvider& input,
                                                          platform::ml::ModelState* state,
                                                          platform::ml::PredictionContext& output) {
            const auto token = static_cast<std::int64_t>(testsupport::inputArray(input, "input_ids").value(0));
            const auto position = static_cast<std::int64_t>(testsupport::inputArray(input, "cur_len").value(0));
            NeuTtsStateRead read;
            // Without a state the read stays empty but is still recorded, which keeps the three
            // record vectors the same length.
            if (state) {
                for (std::int64_t l = 0; l < layers; ++l) {
                    for (const bool values : {false, true}) {
                        const MultiArray tensor = state->multiArray((values ? "kv_v_" : "kv_k_") + std::to_string(l));
                        // Reading data[0] and data[count - 1] through the raw pointer takes the
                        // state to be contiguous, float16 and not empty.
                        const Float16* data = tensor.dataAs<Float16>();
                        (values ? read.firstValues : read.firstKeys).push_back(platform::ml::float16ToFloat32(data[0]));
                        (values ? read.lastValues : read.lastKeys)
                            .push_back(platform::ml::float16ToFloat32(data[tensor.count() - 1]));
                        // The first and last elements are read either way; the option only skips
                        // the walk over the whole tensor. Summing in double keeps totals of
                        // kvValue data exact, as they are multiples of 1/8.
                        if (options.sumStates) {
                            double sum = 0;
                            for (std::size_t i = 0; i < tensor.count(); ++i) {
                                sum += platform::ml::float16ToFloat32(data[i]);
                            }
                            (values ? read.valueSums : read.keySums).push_back(sum);
                        }
                    }
                }
                // Must come after the reads, or the step would record its own mark instead of what
                // it found. The next step on the same state then sees this token as firstKeys[0].
                // Half precision holds every integer up to 2048 exactly; larger tokens may be
                // rounded.
                MultiArray first = state->multiArray("kv_k_0");
                first.dataAs<Float16>()[0] = platform::ml::float32ToFloat16(static_cast<float>(token));
            }
            {
                // Recording comes before the early return below, so steps are counted even when no
                // logits are produced. Index i of tokens, positions and reads describes the same
                // step.
                std::lock_guard lock(record->mutex);
                record->tokens.push_back(token);
                record->positions.push_back(position);
                record->reads.push_back(std::move(read));
            }
            if (!options.produceLogits) return;
            const std::vector<float> scores = neuTtsToyScores(options.scores, options.vocabSize, position, token);
            output.setOutput("logits",
                             neuTtsToyFilled(MultiArray({1, 1, options.vocabSize}, options.logitsType),
                                             options.vocabSize,
                                             [&](std::int64_t i) { return scores[static_cast<std::size_t>(i)]; }));
        });
}

std::vector<std::int64_t> NeuTtsToyDecode::fedTokens() const {
    std::lock_guard lock(record_->mutex);
    return record_->tokens;
}

std::vector<std::int64_t> NeuTtsToyDecode::fedPositions() const {
    std::lock_guard lock(record_->mutex);
    return record_->positions;
}

std::vector<NeuTtsStateRead> NeuTtsToyDecode::stateReads() const {
    std::lock_guard lock(record_->mutex);
    return record_->reads;
}

// ---- codec ----

struct NeuTtsToyCodec::Record {
    mutable std::mutex mutex;
    std::vector<std::vector<std::int64_t>> codes;
};

NeuTtsToyCodec::NeuTtsToyCodec(const NeuTtsGeometry& geometry, NeuTtsToyCodecOptions options)
    : record_(std::make_shared<Record>()) {
    // The codes length is flexible from 1 to maxCodecCodes, while the audio shape is left empty
    // because its length follows from the codes of each run.
    auto description = testsupport::describedModel(
        {platform::ml::flexibleMultiArrayFeature(
            "codes", {DimensionRange{1, 1}, DimensionRange{1, geometry.maxCodecCodes}}, MultiArrayDataType::int32)},
        options.produceAudio
            ? std::vector<FeatureDescription>{platform::ml::multiArrayFeature("audio", {}, options.audioType)}
            : std::vector<FeatureDescription>{});
    auto record = record_;
    model_ = std::make_shared<testsupport::SyntheticModel>(
        std::move(description), [record, options](const platform::ml::FeatureProvider& input,
                                                  platform::ml::ModelState*, platform::ml::PredictionContext& output) {
            const MultiArray codesIn = testsupport::inputArray(input, "codes");
            std::vector<std::int64_t> codes(codesIn.count());
            for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<std::int64_t>(codesIn.value(i));
            {
                std::lock_guard lock(record->mutex);
                record->codes.push_back(codes);
            }
            if (!options.produceAudio) return;
            // Three codes with a hop length of 4 give 12 samples, and sample 7 holds the code at
            // index 7 / 4 = 1. A test can thus tell from any sample which code it came from.
            const auto count = static_cast<std::int64_t>(codes.size()) * options.hopLength;
            output.setOutput("audio", neuTtsToyFilled(MultiArray({1, 1, count}, options.audioType), count,
                                                      [&](std::int64_t i) {
                                                          return static_cast<float>(
                                                              codes[static_cast<std::size_t>(i / options.hopLength)]);
                                                      }));
        });
}

std::vector<std::vector<std::int64_t>> NeuTtsToyCodec::fedCodes() const {
    std::lock_guard lock(record_->mutex);
    return record_->codes;
}

}  // namespace coravox::neuttstest
