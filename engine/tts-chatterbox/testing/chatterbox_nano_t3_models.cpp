/*
 * Builds two synthetic networks whose predictions are closures: one answers a whole prompt with
 * logits and key/value caches, the other answers a single step with logits while reading the state
 * buffers it is handed. Each constructor first declares the features, then gives the model a
 * closure that stores the inputs in a Record and writes the outputs. Wrapper and closure share
 * that Record, so the accessors see runs made through model() as they happen. Recording and
 * reading both take the Record's mutex, and the accessors return copies.
 */
#include "engine/tts-chatterbox/testing/chatterbox_nano_t3_models.h"

#include <limits>
#include <mutex>
#include <utility>

#include "engine/tts-chatterbox/nano/chatterbox_nano_constants.h"
#include "platform/ml/float16.h"
#include "platform/ml/model_description.h"

namespace coravox::chatterboxtest {

using platform::ml::FeatureDescription;
using platform::ml::FeatureProvider;
using platform::ml::Float16;
using platform::ml::ModelState;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::PredictionContext;

namespace {

constexpr std::int64_t chatterboxNanoToyVocab = ChatterboxNanoConstants::outputVocabSize;

// The script's logits padded with −∞, as a float16 or float32 [1, 1, vocab] output.
MultiArray chatterboxNanoToyLogits(const NanoLogitsScript& script, std::int64_t position, std::span<const float> fed,
                                   MultiArrayDataType type) {
    // An empty std::function throws when called, so the script is tested first.
    std::vector<float> values =
        script ? script(position, fed) : nanoPeakLogits(ChatterboxNanoConstants::stopSpeechToken);
    // Index is token id, so a script that returns 3 values scores tokens 0 to 2 and the other 6560
    // become −∞. A longer result is cut to the vocabulary.
    values.resize(static_cast<std::size_t>(chatterboxNanoToyVocab), -std::numeric_limits<float>::infinity());
    MultiArray array({1, 1, chatterboxNanoToyVocab}, type);
    // Half precision has an encoding for −∞, so the padding survives the conversion, while finite
    // script values may be rounded. Any type but float16 is written as float, so the type must be
    // one of these two.
    if (type == MultiArrayDataType::float16) {
        platform::ml::convertFloat32ToFloat16(values.data(), array.dataAs<Float16>(), values.size());
    } else {
        std::copy(values.begin(), values.end(), array.dataAs<float>());
    }
    return array;
}

std::vector<float> chatterboxNanoToyFloats(const MultiArray& array) { return array.floatValues(); }

}  // namespace

std::vector<float> nanoPeakLogits(std::int64_t token) {
    std::vector<float> logits(static_cast<std::size_t>(chatterboxNanoToyVocab),
                              -std::numeric_limits<float>::infinity());
    // at() throws for a token outside the vocabulary. A negative one is caught too, as the cast
    // turns it into a huge index.
    logits.at(static_cast<std::size_t>(token)) = 0.0f;
    return logits;
}

float nanoKvValue(std::int64_t layer, std::int64_t element, bool values) {
    // Layer 2, element 5 gives 2 + 0.25 × 1 + 0.125 = 2.375, and −2.375 for the values. The 0.125
    // keeps the result off zero, so the sign tells keys from values even in layer 0. Results are
    // multiples of 1/8 up to 63.875, which half precision holds exactly. The pattern repeats every
    // 64 layers and every 4 elements, so layers 0 and 64 look alike.
    const float v = static_cast<float>(layer % 64) + 0.25f * static_cast<float>(element % 4) + 0.125f;
    return values ? -v : v;
}

// ---- prefill ----

struct NanoT3Prefill::Record {
    // Guards both vectors. One lock covers both appends, so entry i of each belongs to the same
    // run.
    mutable std::mutex mutex;
    std::vector<std::vector<float>> embeddings;
    std::vector<std::int64_t> lengths;
};

NanoT3Prefill::NanoT3Prefill(const ChatterboxNanoGeometry& geometry, NanoPrefillOptions options)
    : record_(std::make_shared<Record>()) {
    const std::int64_t layers = geometry.layerCount;
    const std::int64_t perLayer = geometry.kvValuesPerLayer;
    std::vector<FeatureDescription> outputs;
    // A left-out output is dropped here and again in the closure, so description and prediction
    // agree. A name that matches none of the three outputs leaves them all in place.
    if (options.missingOutput != "logits") {
        outputs.push_back(
            platform::ml::multiArrayFeature("logits", {1, 1, chatterboxNanoToyVocab}, options.logitsType));
    }
    for (const char* name : {"kv_k", "kv_v"}) {
        if (options.missingOutput != name) {
            outputs.push_back(platform::ml::multiArrayFeature(name, {layers, 1, perLayer}, options.kvType));
        }
    }
    auto description = testsupport::describedModel(
        {platform::ml::multiArrayFeature("inputs_embeds", {1, geometry.prefillLength, geometry.hiddenSize},
                                         MultiArrayDataType::float32),
         platform::ml::multiArrayFeature("input_len", {1}, MultiArrayDataType::int32)},
        std::move(outputs));
    // The closure captures this copy instead of `this`, so the model keeps working after the
    // wrapper is gone.
    auto record = record_;
    const std::string missing = options.missingOutput;
    model_ = std::make_shared<testsupport::SyntheticModel>(
        std::move(description),
        [record, options, layers, perLayer, missing](const FeatureProvider& input, ModelState*,
                                                      PredictionContext& output) {
            const auto length = static_cast<std::int64_t>(testsupport::inputArray(input, "input_len").value(0));
            {
                // The lock ends before the script is called, so a script may call the accessors
                // without deadlock and finds the current run already recorded. Predictions that
                // run in parallel may therefore call the script at the same time.
                std::lock_guard lock(record->mutex);
                record->embeddings.push_back(chatterboxNanoToyFloats(testsupport::inputArray(input, "inputs_embeds")));
                record->lengths.push_back(length);
            }
            if (missing != "logits") {
                output.setOutput("logits", chatterboxNanoToyLogits(options.logits, length, {}, options.logitsType));
            }
            for (const bool values : {false, true}) {
                const char* name = values ? "kv_v" : "kv_k";
                if (missing == name) continue;
                MultiArray cache = output.makeOutput(name, {layers, 1, perLayer}, options.kvType);
                const std::int64_t total = layers * perLayer;
                if (options.kvType == MultiArrayDataType::float16) {
                    Float16* out = cache.dataAs<Float16>();
                    // The flat index is split back into layer and element: with perLayer = 8, i =
                    // 19 is layer 2, element 3, which holds 2 + 0.75 + 0.125 = 2.875.
                    for (std::int64_t i = 0; i < total; ++i) {
                        out[i] = platform::ml::float32ToFloat16(nanoKvValue(i / perLayer, i % perLayer, values));
                    }
                } else {
                    float* out = cache.dataAs<float>();
                    for (std::int64_t i = 0; i < total; ++i) out[i] = nanoKvValue(i / perLayer, i % perLayer, values);
                }
                output.setOutput(name, cache);
            }
        });
}

// Each accessor locks on its own, so while predictions run, a later fedLengths() may hold more
// runs than this copy.
std::vector<std::vector<float>> NanoT3Prefill::fedEmbeddings() const {
    std::lock_guard lock(record_->mutex);
    return record_->embeddings;
}

std::vector<std::int64_t> NanoT3Prefill::fedLengths() const {
    std::lock_guard lock(record_->mutex);
    return record_->lengths;
}

// ---- decode ----

struct NanoT3Decode::Record {
    // Guards the three vectors, which grow together by one entry per step.
    mutable std::mutex mutex;
    std::vector<std::vector<float>> embeddings;
    std::vector<std::int64_t> positions;
    std::vector<NanoStateEnds> ends;
};

NanoT3Decode::NanoT3Decode(const ChatterboxNanoGeometry& geometry, NanoDecodeOptions options)
    : record_(std::make_shared<Record>()) {
    auto description = testsupport::describedModel(
        {platform::ml::multiArrayFeature("inputs_embeds", {1, 1, geometry.hiddenSize}, MultiArrayDataType::float32),
         platform::ml::multiArrayFeature("cur_len", {1}, MultiArrayDataType::int32)},
        options.produceLogits ? std::vector<FeatureDescription>{platform::ml::multiArrayFeature(
                                    "logits", {1, 1, chatterboxNanoToyVocab}, options.logitsType)}
                              : std::vector<FeatureDescription>{});
    std::vector<FeatureDescription> states;
    // Two layers give kv_k_0, kv_v_0, kv_k_1, kv_v_1. The closure rebuilds these names to look the
    // buffers up, so both places must change together.
    for (std::int64_t l = 0; l < geometry.layerCount; ++l) {
        for (const char* prefix : {"kv_k_", "kv_v_"}) {
            states.push_back(platform::ml::stateFeature(prefix + std::to_string(l), {1, geometry.kvValuesPerLayer},
                                                        MultiArrayDataType::float16));
        }
    }
    // Has to happen before the description is moved into the model below.
    description.stateDescriptionsByName = platform::ml::describe(std::move(states));
    const std::int64_t layers = geometry.layerCount;
    auto record = record_;
    model_ = std::make_shared<testsupport::SyntheticModel>(
        std::move(description),
        [record, options, layers](const FeatureProvider& input, ModelState* state, PredictionContext& output) {
            const std::vector<float> fed = chatterboxNanoToyFloats(testsupport::inputArray(input, "inputs_embeds"));
            const auto position = static_cast<std::int64_t>(testsupport::inputArray(input, "cur_len").value(0));
            NanoStateEnds ends;
            // With a null state the loop is skipped, yet an entry with four empty vectors is still
            // recorded, so stateEnds() stays aligned with fedPositions().
            for (std::int64_t l = 0; state && l < layers; ++l) {
                for (const bool values : {false, true}) {
                    // The buffers are only read, so the recorded ends show what the caller left
                    // there before this step. Each buffer needs at least one element, or count() -
                    // 1 has no valid index.
                    const MultiArray buffer = state->multiArray((values ? "kv_v_" : "kv_k_") + std::to_string(l));
                    (values ? ends.firstValues : ends.firstKeys).push_back(static_cast<float>(buffer.value(0)));
                    (values ? ends.lastValues : ends.lastKeys)
                        .push_back(static_cast<float>(buffer.value(buffer.count() - 1)));
                }
            }
            {
                std::lock_guard lock(record->mutex);
                // Copied, not moved, because the script still reads `fed` below; `ends` has no
                // later use and can be moved.
                record->embeddings.push_back(fed);
                record->positions.push_back(position);
                record->ends.push_back(std::move(ends));
            }
            // Without logits the step is still recorded.
            if (options.produceLogits) {
                output.setOutput("logits", chatterboxNanoToyLogits(options.logits, position, fed, options.logitsType));
            }
        });
}

std::vector<std::vector<float>> NanoT3Decode::fedEmbeddings() const {
    std::lock_guard lock(record_->mutex);
    return record_->embeddings;
}

std::vector<std::int64_t> NanoT3Decode::fedPositions() const {
    std::lock_guard lock(record_->mutex);
    return record_->positions;
}

std::vector<NanoStateEnds> NanoT3Decode::stateEnds() const {
    std::lock_guard lock(record_->mutex);
    return record_->ends;
}

}  // namespace coravox::chatterboxtest
