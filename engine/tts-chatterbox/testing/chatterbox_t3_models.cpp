/*
 * Builds a linked prefill and decode model whose logits follow a token script and whose inputs are
 * recorded for later inspection. Both evaluate lambdas share one mutex-guarded record with the
 * owning object. The link runs through that record: a decode run takes the input length of the
 * latest prefill from it to work out which script step it is on. A prefill should therefore run
 * before the decode runs that belong to it.
 */
#include "engine/tts-chatterbox/testing/chatterbox_t3_models.h"

#include <mutex>
#include <utility>

#include "engine/tts-chatterbox/chatterbox_constants.h"
#include "platform/ml/float16.h"
#include "platform/ml/model_description.h"

namespace coravox::chatterboxtest {

namespace {

using platform::ml::FeatureDescription;
using platform::ml::Float16;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

constexpr std::int64_t chatterboxT3Vocab = ChatterboxConstants::outputVocabSize;
// Row length of "align_attn"; attention keys at or beyond it are ignored.
constexpr std::int64_t chatterboxT3Keys = 1024;

// Takes the list by value and returns the shortened copy. A name that matches no output leaves the
// list whole, so a misspelt name goes unnoticed.
std::vector<FeatureDescription> chatterboxT3Without(std::vector<FeatureDescription> outputs, const std::string& name) {
    std::erase_if(outputs, [&name](const FeatureDescription& d) { return d.name == name; });
    return outputs;
}

// Only a count of exactly two vocabularies gets the two-row shape; any other count becomes a flat
// vector of that length.
MultiArray::Shape chatterboxT3LogitShape(std::int64_t count) {
    return count == 2 * chatterboxT3Vocab ? MultiArray::Shape{2, chatterboxT3Vocab} : MultiArray::Shape{count};
}

void chatterboxT3Logits(platform::ml::PredictionContext& output, std::int64_t count, std::int64_t token) {
    MultiArray logits = output.makeOutput("logits", chatterboxT3LogitShape(count), MultiArrayDataType::float32);
    // The index is flat, so a token below the vocabulary size lands in row 0, the conditional row.
    // The range check lets a script return -1 for no favourite, and drops tokens that a shortened
    // output has no room for.
    if (token >= 0 && token < count) logits.dataAs<float>()[token] = 100.0f;
    output.setOutput("logits", logits);
}

void chatterboxT3Attention(platform::ml::PredictionContext& output, std::int64_t queries,
                           std::optional<std::int64_t> key) {
    MultiArray attention = output.makeOutput("align_attn", {3, queries, chatterboxT3Keys}, MultiArrayDataType::float32);
    if (key && *key >= 0 && *key < chatterboxT3Keys) {
        float* data = attention.dataAs<float>();
        // Heads and queries are walked as one run of rows. With two queries there are 6 rows, and
        // key 5 sets elements 5, 1029, 2053 and so on up to 5125.
        for (std::int64_t row = 0; row < 3 * queries; ++row) data[row * chatterboxT3Keys + *key] = 1.0f;
    }
    output.setOutput("align_attn", attention);
}

std::vector<float> chatterboxT3Floats(const MultiArray& array) { return array.floatValues(); }

}  // namespace

ChatterboxTokenScript scriptedTokens(std::vector<std::int64_t> tokens) {
    return [tokens = std::move(tokens)](std::int64_t step) {
        // Steps outside the list, negative ones included, yield the stop token, so an empty list
        // stops at step 0.
        return step >= 0 && step < static_cast<std::int64_t>(tokens.size()) ? tokens[static_cast<std::size_t>(step)]
                                                                             : ChatterboxConstants::stopSpeechToken;
    };
}

ChatterboxTokenScript alternatingTokens(std::int64_t a, std::int64_t b) {
    return [a, b](std::int64_t step) { return step % 2 == 0 ? a : b; };
}

float kvValue(std::int64_t layer, std::int64_t element, bool values) {
    // For layer 3, element 6 this gives 3 + 0.5 + 0.125 = 3.625. The 0.125 keeps the value off
    // zero, so the negated "kv_v" value always differs from the "kv_k" one. The largest magnitude,
    // 63.875, is a multiple of 1/8 that fits half precision exactly. Values repeat every 4
    // elements and every 64 layers, so tests cannot tell such positions apart.
    const float v = static_cast<float>(layer % 64) + 0.25f * static_cast<float>(element % 4) + 0.125f;
    return values ? -v : v;
}

// Held by shared pointer in the owner and in both lambdas, so a model that outlives the
// ChatterboxT3Models object can still record its runs. The mutex guards both lists.
struct ChatterboxT3Models::Record {
    mutable std::mutex mutex;
    std::vector<ChatterboxPrefillRun> prefills;
    std::vector<ChatterboxDecodeRun> decodes;
};

ChatterboxT3Models::ChatterboxT3Models(const ChatterboxGeometry& geometry, ChatterboxT3Options options)
    : record_(std::make_shared<Record>()) {
    const std::int64_t layers = geometry.layerCount;
    const std::int64_t perLayer = geometry.kvValuesPerLayer;
    auto record = record_;

    // The omitted output is removed from the description here and skipped again in the lambda; the
    // two must agree, or the model would declare an output it does not deliver.
    auto prefillDescription = testsupport::describedModel(
        {platform::ml::multiArrayFeature("inputs_embeds", {2, geometry.prefillLength, geometry.hiddenSize},
                                         MultiArrayDataType::float32),
         platform::ml::multiArrayFeature("input_length", {1}, MultiArrayDataType::int32)},
        chatterboxT3Without(
            {platform::ml::multiArrayFeature("logits", chatterboxT3LogitShape(options.prefillLogits),
                                             MultiArrayDataType::float32),
             platform::ml::multiArrayFeature("align_attn", {3, 2, chatterboxT3Keys}, MultiArrayDataType::float32),
             platform::ml::multiArrayFeature("kv_k", {layers * perLayer}, options.kvType),
             platform::ml::multiArrayFeature("kv_v", {layers * perLayer}, options.kvType)},
            options.prefillMissing));
    // Captures sizes and options by value, since `geometry` is a reference that need not live as
    // long as the model.
    prefill_ = std::make_shared<testsupport::SyntheticModel>(
        std::move(prefillDescription), [record, options, layers, perLayer](const platform::ml::FeatureProvider& input,
                                                                           platform::ml::ModelState*,
                                                                           platform::ml::PredictionContext& output) {
            ChatterboxPrefillRun run;
            run.embeddings = chatterboxT3Floats(testsupport::inputArray(input, "inputs_embeds"));
            run.inputLength = static_cast<std::int64_t>(testsupport::inputArray(input, "input_length").value(0));
            {
                // The lock covers only the append, so the script and the tensor filling run
                // without it.
                std::lock_guard lock(record->mutex);
                record->prefills.push_back(run);
            }
            const std::string& missing = options.prefillMissing;
            if (missing != "logits") {
                // The prefill is step 0 of the script. Without a script, -1 leaves the logits
                // without a favourite.
                chatterboxT3Logits(output, options.prefillLogits, options.script ? options.script(0) : -1);
            }
            if (missing != "align_attn") chatterboxT3Attention(output, 2, options.attentionKey);
            for (const bool values : {false, true}) {
                const char* name = values ? "kv_v" : "kv_k";
                if (missing == name) continue;
                MultiArray cache = output.makeOutput(name, {layers * perLayer}, options.kvType);
                for (std::int64_t l = 0; l < layers; ++l) {
                    // Layers lie back to back: with 16 values per layer, layer 1 starts at element
                    // 16.
                    const std::int64_t base = l * perLayer;
                    // The element type must match the one the array was made with, so the raw
                    // pointer is chosen by kvType; every type other than float16 is written as
                    // float32.
                    if (options.kvType == MultiArrayDataType::float16) {
                        Float16* data = cache.dataAs<Float16>() + base;
                        for (std::int64_t j = 0; j < perLayer; ++j) {
                            data[j] = platform::ml::float32ToFloat16(kvValue(l, j, values));
                        }
                    } else {
                        float* data = cache.dataAs<float>() + base;
                        for (std::int64_t j = 0; j < perLayer; ++j) data[j] = kvValue(l, j, values);
                    }
                }
                output.setOutput(name, cache);
            }
        });

    auto decodeDescription = testsupport::describedModel(
        {platform::ml::multiArrayFeature("inputs_embeds", {2, 1, geometry.hiddenSize}, MultiArrayDataType::float32),
         platform::ml::multiArrayFeature("cur_len", {1}, MultiArrayDataType::int32)},
        chatterboxT3Without(
            {platform::ml::multiArrayFeature("logits", chatterboxT3LogitShape(options.decodeLogits),
                                             MultiArrayDataType::float32),
             platform::ml::multiArrayFeature("align_attn", {3, 1, chatterboxT3Keys}, MultiArrayDataType::float32)},
            options.decodeMissing));
    // These states are float16 whatever kvType says, so a float32 prefill cache has to be
    // converted before it is stored in them.
    std::vector<FeatureDescription> states;
    for (std::int64_t l = 0; l < layers; ++l) {
        for (const char* prefix : {"kv_k_", "kv_v_"}) {
            states.push_back(platform::ml::stateFeature(prefix + std::to_string(l), {perLayer},
                                                        MultiArrayDataType::float16));
        }
    }
    decodeDescription.stateDescriptionsByName = platform::ml::describe(std::move(states));
    decode_ = std::make_shared<testsupport::SyntheticModel>(
        std::move(decodeDescription), [record, options, layers](const platform::ml::FeatureProvider& input,
                                                                platform::ml::ModelState* state,
                                                                platform::ml::PredictionContext& output) {
            ChatterboxDecodeRun run;
            run.embeddings = chatterboxT3Floats(testsupport::inputArray(input, "inputs_embeds"));
            run.curLen = static_cast<std::int64_t>(testsupport::inputArray(input, "cur_len").value(0));
            // A run without a state is still recorded, with its four key and value lists left
            // empty.
            if (state) {
                for (std::int64_t l = 0; l < layers; ++l) {
                    for (const bool values : {false, true}) {
                        // Layers are visited in ascending order, so index l of each recorded list
                        // belongs to layer l. Only the two ends of a buffer are kept, enough to
                        // show where a copied layer begins and finishes.
                        const MultiArray buffer = state->multiArray((values ? "kv_v_" : "kv_k_") + std::to_string(l));
                        const Float16* data = buffer.dataAs<Float16>();
                        (values ? run.firstValues : run.firstKeys).push_back(platform::ml::float16ToFloat32(data[0]));
                        (values ? run.lastValues : run.lastKeys)
                            .push_back(platform::ml::float16ToFloat32(data[buffer.count() - 1]));
                    }
                }
            }
            std::int64_t prefillLength = 0;
            {
                std::lock_guard lock(record->mutex);
                // The newest prefill counts, so a second prefill restarts the script for the
                // decode runs after it. With no prefill recorded the length stays 0.
                if (!record->prefills.empty()) prefillLength = record->prefills.back().inputLength;
                record->decodes.push_back(run);
            }
            const std::string& missing = options.decodeMissing;
            // The first decode run has cur_len equal to the prefill length: with length 10,
            // cur_len 10 is step 1 and cur_len 11 is step 2. The step follows the position given,
            // not the number of runs, so repeating a position repeats its token.
            const std::int64_t step = run.curLen - prefillLength + 1;
            if (missing != "logits") {
                chatterboxT3Logits(output, options.decodeLogits, options.script ? options.script(step) : -1);
            }
            if (missing != "align_attn") chatterboxT3Attention(output, 1, options.attentionKey);
        });
}

// Returns a copy made under the lock, so the caller can read it while further runs are being
// recorded.
std::vector<ChatterboxPrefillRun> ChatterboxT3Models::prefillRuns() const {
    std::lock_guard lock(record_->mutex);
    return record_->prefills;
}

std::vector<ChatterboxDecodeRun> ChatterboxT3Models::decodeRuns() const {
    std::lock_guard lock(record_->mutex);
    return record_->decodes;
}

}  // namespace coravox::chatterboxtest
