/*
 * Builds and advances the per-layer key/value cache that the transformer models read and extend. A
 * state starts empty or from a voice snapshot, then takes in the voice prompt if there was no
 * snapshot, and last the text embeddings. Each model run follows one cycle: check the room, feed
 * the caches and counters, predict, and replace the state's arrays by the outputs, which the next
 * run needs as its inputs. The cache comes in two forms, stacked (keys and values in one array) or
 * separate, and whether vCaches is set tells them apart throughout.
 */
#include "engine/tts-pocket/pocket_tts_kv_cache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/tts-pocket/pocket_tts_arrays.h"
#include "engine/tts-pocket/pocket_tts_config.h"
#include "engine/tts-pocket/pocket_tts_records.h"

namespace coravox::PocketTtsSynthesizer {

namespace {

using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureMap;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// 1024 floats, the product of the last two cache dimensions. Snapshot lengths and the offset of
// the stacked value half are counted in this unit.
constexpr std::int64_t kPocketRowValues = 16 * 64;  // one position of one tensor
constexpr std::int64_t kPocketCapacity = PocketTtsConstants::kvCacheMaxLen;

[[noreturn]] void pocketCacheFail(std::string message) {
    throw PocketTTSError::processingFailed(std::move(message));
}

// Makes a new array on each call, so no two layers share a counter.
MultiArray pocketPositionArray(float value) {
    MultiArray array({1}, MultiArrayDataType::float32);
    array.dataAs<float>()[0] = value;
    return array;
}

// Element 0 as a float truncated toward zero; a value no signed 64-bit count can hold is refused.
std::int64_t pocketReadPosition(const MultiArray& array) {
    if (array.count() == 0) pocketCacheFail("PocketTTS KV cache position counter is empty");
    const float value = static_cast<float>(array.value(0));
    // 2^63 is exactly representable; every float below it in magnitude truncates into range.
    constexpr float kLimit = 9223372036854775808.0f;
    // Converting a float outside the target's range to an integer is undefined in C++, so the
    // check must come before the cast. The limits differ because -2^63 is itself a valid 64-bit
    // value while 2^63 is not.
    if (!std::isfinite(value) || value >= kLimit || value < -kLimit) {
        pocketCacheFail("PocketTTS KV cache position is not a finite count");
    }
    return static_cast<std::int64_t>(value);
}

// Turns an absent output into an error that names the model, the kind of output and the key.
MultiArray pocketRequireOutput(const platform::ml::FeatureProvider& result, const std::string& key,
                               const std::string& modelName, const char* what) {
    auto array = result.multiArrayValue(key);
    if (!array) pocketCacheFail("Missing " + modelName + " " + what + " output: " + key);
    return *std::move(array);
}

}  // namespace

// With the capacity of 512, a stacked layer holds 2 * 512 * 1024 floats in one array and a
// separate layer half of that in each of two. A layer count of zero or less gives a state without
// counters, which cachePosition refuses.
KVCacheState emptyKVState(std::int64_t layerCount, bool separateValueCaches) {
    KVCacheState state;
    // Set before the loop, so the form is recorded even when there are no layers.
    if (separateValueCaches) state.vCaches.emplace();
    for (std::int64_t i = 0; i < layerCount; ++i) {
        if (separateValueCaches) {
            state.caches.emplace_back(MultiArray({1, kPocketCapacity, 16, 64}, MultiArrayDataType::float32));
            state.vCaches->emplace_back(MultiArray({1, kPocketCapacity, 16, 64}, MultiArrayDataType::float32));
        } else {
            state.caches.emplace_back(MultiArray({2, 1, kPocketCapacity, 16, 64}, MultiArrayDataType::float32));
        }
        state.positions.push_back(pocketPositionArray(0.0f));
    }
    return state;
}

// Each snapshot layer is one flat list, all keys followed by all values, packed to the snapshot's
// length and not to the model's capacity. The halves are therefore copied apart into arrays of
// full capacity. A length of 100 needs 2 * 100 * 1024 = 204800 floats per layer, and any other
// size is refused.
KVCacheState kvState(const PocketTtsVoiceCacheSnapshot& snapshot, std::int64_t layerCount,
                     bool separateValueCaches) {
    const auto snapshotLayers = static_cast<std::int64_t>(snapshot.layers.size());
    if (snapshotLayers != layerCount) {
        pocketCacheFail("voice snapshot layer count " + std::to_string(snapshotLayers) + " != model layer count " +
                        std::to_string(layerCount));
    }
    const std::int64_t length = snapshot.cacheSeqLen;
    if (length > kPocketCapacity) {
        pocketCacheFail("voice snapshot seqLen " + std::to_string(length) + " exceeds model capacity " +
                        std::to_string(kPocketCapacity));
    }
    const std::int64_t half = length * kPocketRowValues;
    KVCacheState state;
    if (separateValueCaches) state.vCaches.emplace();
    for (std::int64_t i = 0; i < layerCount; ++i) {
        const auto& layer = snapshot.layers[static_cast<std::size_t>(i)];
        const auto count = static_cast<std::int64_t>(layer.cache.size());
        if (count != 2 * half) {
            pocketCacheFail("voice snapshot layer " + std::to_string(i) + " has " + std::to_string(count) +
                            " floats, expected " + std::to_string(2 * half));
        }
        const float* keys = layer.cache.data();
        const float* values = keys + half;
        const auto bytes = static_cast<std::size_t>(half) * sizeof(float);
        if (separateValueCaches) {
            MultiArray keyCache({1, kPocketCapacity, 16, 64}, MultiArrayDataType::float32);
            MultiArray valueCache({1, kPocketCapacity, 16, 64}, MultiArrayDataType::float32);
            // An empty vector may give a null data pointer, which memcpy must not receive even for
            // zero bytes.
            if (bytes > 0) {
                std::memcpy(keyCache.dataAs<float>(), keys, bytes);
                std::memcpy(valueCache.dataAs<float>(), values, bytes);
            }
            state.caches.push_back(std::move(keyCache));
            state.vCaches->push_back(std::move(valueCache));
        } else {
            MultiArray cache({2, 1, kPocketCapacity, 16, 64}, MultiArrayDataType::float32);
            if (bytes > 0) {
                std::memcpy(cache.dataAs<float>(), keys, bytes);
                // The value half starts after the full capacity of the key half, at 512 * 1024 =
                // 524288 floats, however short the snapshot is. Using the packed offset here would
                // put values among the keys.
                std::memcpy(cache.dataAs<float>() + kPocketCapacity * kPocketRowValues, values, bytes);
            }
            state.caches.push_back(std::move(cache));
        }
        // The counter comes from the layer's own offset and not from the snapshot's length; layers
        // that disagree are caught by the next cachePosition call.
        state.positions.push_back(pocketPositionArray(static_cast<float>(layer.offset)));
    }
    return state;
}

// A plain copy of the struct would share its arrays with the original, so each one is copied
// through copyArray. The form is kept: vCaches stays unset if the source has none.
KVCacheState copyKVState(const KVCacheState& state) {
    KVCacheState copy;
    copy.caches.reserve(state.caches.size());
    for (const auto& array : state.caches) copy.caches.push_back(PocketTtsArrays::copyArray(array));
    if (state.vCaches) {
        copy.vCaches.emplace();
        copy.vCaches->reserve(state.vCaches->size());
        for (const auto& array : *state.vCaches) copy.vCaches->push_back(PocketTtsArrays::copyArray(array));
    }
    copy.positions.reserve(state.positions.size());
    for (const auto& array : state.positions) copy.positions.push_back(PocketTtsArrays::copyArray(array));
    return copy;
}

// Returns the position common to the layers. It compares truncated values, so 40.0 and 40.5 count
// as equal.
std::int64_t cachePosition(const std::vector<MultiArray>& positions) {
    if (positions.empty()) pocketCacheFail("PocketTTS KV cache state has no position counters");
    const std::int64_t position = pocketReadPosition(positions.front());
    for (std::size_t i = 1; i < positions.size(); ++i) {
        if (pocketReadPosition(positions[i]) != position) {
            pocketCacheFail("PocketTTS KV cache layer positions are inconsistent");
        }
    }
    return position;
}

void ensureKVCapacity(std::int64_t position, std::int64_t additional) {
    // Testing the position first keeps the subtraction between 0 and the capacity, and subtracting
    // avoids the overflow that position + additional could cause. At position 511 one more passes
    // (1 > 512 - 511 is false); at 512 only a request for 0 does.
    if (position > kPocketCapacity || position < 0 || additional < 0 || additional > kPocketCapacity - position) {
        pocketCacheFail("PocketTTS KV cache capacity exceeded: position " + std::to_string(position) +
                        ", requested " + std::to_string(additional) + " additional position(s), capacity " +
                        std::to_string(kPocketCapacity));
    }
}

// Input names are built from the layer index and do not come from the layer keys, which name
// outputs: layer 0 is cache0, or k_cache0 and v_cache0, with position0.
void addKVInputs(FeatureMap& inputs, const KVCacheState& state, std::int64_t layerCount) {
    const auto layers = static_cast<std::size_t>(layerCount < 0 ? 0 : layerCount);
    const bool separate = state.vCaches.has_value();
    // Checked before the first insertion, so a refusal leaves the inputs untouched. Layers beyond
    // the model's count are left out without an error.
    if (state.caches.size() < layers || state.positions.size() < layers ||
        (separate && state.vCaches->size() < layers)) {
        pocketCacheFail("PocketTTS KV cache holds fewer layers than the model's " + std::to_string(layers));
    }
    for (std::size_t i = 0; i < layers; ++i) {
        const std::string index = std::to_string(i);
        if (separate) {
            inputs.insert_or_assign("k_cache" + index, state.caches[i]);
            inputs.insert_or_assign("v_cache" + index, (*state.vCaches)[i]);
        } else {
            inputs.insert_or_assign("cache" + index, state.caches[i]);
        }
        inputs.insert_or_assign("position" + index, state.positions[i]);
    }
}

// Takes over the outputs layer by layer. A layer's cache and position are both fetched before
// either is stored, but a missing output in layer 2 throws after layers 0 and 1 have been
// replaced.
void applyKVOutputs(const platform::ml::FeatureProvider& result, KVCacheState& state,
                    const PocketTtsLayerKeys& layerKeys, const std::string& modelName) {
    for (std::size_t i = 0; i < layerKeys.cacheKeys.size(); ++i) {
        MultiArray cache = pocketRequireOutput(result, layerKeys.cacheKeys[i], modelName, "cache");
        if (i >= layerKeys.positionKeys.size()) {
            pocketCacheFail("Missing " + modelName + " position output: layer " + std::to_string(i));
        }
        MultiArray position = pocketRequireOutput(result, layerKeys.positionKeys[i], modelName, "position");
        // Layers are handled in ascending order, so when the state is shorter than the keys the
        // appended entry lands exactly at index i.
        if (i < state.caches.size()) state.caches[i] = std::move(cache);
        else state.caches.push_back(std::move(cache));
        if (i < state.positions.size()) state.positions[i] = std::move(position);
        else state.positions.push_back(std::move(position));
        if (layerKeys.vCacheKeys) {
            if (i >= layerKeys.vCacheKeys->size()) {
                pocketCacheFail("Missing " + modelName + " v-cache output: layer " + std::to_string(i));
            }
            MultiArray values = pocketRequireOutput(result, (*layerKeys.vCacheKeys)[i], modelName, "v-cache");
            // The output must be present whenever the keys name it, but a state in stacked form
            // has no place for it and drops it.
            if (state.vCaches) {
                if (i < state.vCaches->size()) (*state.vCaches)[i] = std::move(values);
                else state.vCaches->push_back(std::move(values));
            }
        }
    }
}

MultiArray conditioningRow(std::span<const float> values, std::int64_t offset, std::int64_t count) {
    const auto size = static_cast<std::int64_t>(values.size());
    // Comparing count with size - offset avoids an overflowing sum. For 2048 values, offset 1024
    // with count 1024 fits, and offset 1025 with the same count is refused.
    if (offset < 0 || count < 0 || offset > size || count > size - offset) {
        pocketCacheFail("PocketTTS conditioning row " + std::to_string(offset) + " + " + std::to_string(count) +
                        " lies outside " + std::to_string(size) + " values");
    }
    MultiArray row({1, 1, count}, MultiArrayDataType::float32);
    if (count > 0) {
        std::memcpy(row.dataAs<float>(), values.data() + offset, static_cast<std::size_t>(count) * sizeof(float));
    }
    return row;
}

void runCondStep(const MultiArray& conditioning, KVCacheState& state, const platform::ml::Model& model,
                 const PocketTtsLayerKeys& layerKeys) {
    // Done before the prediction, so a full cache or disagreeing layers cost no model run and
    // leave the state unchanged.
    ensureKVCapacity(cachePosition(state.positions), 1);
    FeatureMap inputs;
    inputs.insert_or_assign("conditioning", conditioning);
    addKVInputs(inputs, state, static_cast<std::int64_t>(layerKeys.cacheKeys.size()));
    const auto result = model.prediction(DictionaryFeatureProvider(std::move(inputs)));
    applyKVOutputs(*result, state, layerKeys, "cond_step");
}

// Feeds the tokens in batches of at most kBatch rows. With kBatch + 3 tokens there are two runs,
// the second with 3 valid rows. A token count below 1 does nothing.
void runCondPrefill(std::span<const float> embeddings, std::int64_t tokenCount, KVCacheState& state,
                    const platform::ml::Model& model, const PocketTtsLayerKeys& layerKeys) {
    if (tokenCount < 1) return;
    // The room for all tokens is checked once, so a sequence that is too long is refused before
    // its first batch.
    ensureKVCapacity(cachePosition(state.positions), tokenCount);
    constexpr std::int64_t kBatch = PocketTtsConstants::condPrefillMaxTokens;
    const auto available = static_cast<std::int64_t>(embeddings.size());
    for (std::int64_t done = 0; done < tokenCount;) {
        const std::int64_t rows = std::min(tokenCount - done, kBatch);
        // The input keeps the full batch shape even for a shorter last batch; valid_len tells the
        // model how many rows count.
        MultiArray conditioning({1, kBatch, PocketTtsConstants::transformerDim}, MultiArrayDataType::float32);
        const std::int64_t start = done * PocketTtsConstants::transformerDim;
        // Limits the copy to the floats that exist. If start lies past the end, the difference is
        // negative, and the lower bound of 0 keeps it from becoming a huge size in the cast.
        const std::int64_t copied =
            std::max<std::int64_t>(0, std::min(available - start, rows * PocketTtsConstants::transformerDim));
        if (copied > 0) {
            std::memcpy(conditioning.dataAs<float>(), embeddings.data() + start,
                        static_cast<std::size_t>(copied) * sizeof(float));
        }
        FeatureMap inputs;
        inputs.insert_or_assign("conditioning", conditioning);
        inputs.insert_or_assign("valid_len", pocketPositionArray(static_cast<float>(rows)));
        addKVInputs(inputs, state, static_cast<std::int64_t>(layerKeys.cacheKeys.size()));
        const auto result = model.prediction(DictionaryFeatureProvider(std::move(inputs)));
        // Must precede the next round, which feeds the caches and counters that this call stores.
        applyKVOutputs(*result, state, layerKeys, "cond_prefill");
        done += rows;
    }
}

// Conditions the state on the begin row followed by promptLength voice rows, so both paths use
// promptLength + 1 positions. The state is taken by value and handed back; a prompt length below 1
// returns it as it came, before the begin row is asked for.
KVCacheState conditionVoicePrompt(KVCacheState state, std::span<const float> audioPrompt, std::int64_t promptLength,
                                  const std::optional<std::vector<float>>& bosBeforeVoice,
                                  const platform::ml::Model& condModel, const PocketTtsLayerKeys& condLayerKeys,
                                  const platform::ml::Model* prefillModel,
                                  const std::optional<PocketTtsLayerKeys>& prefillLayerKeys, bool useCondPrefill) {
    if (promptLength < 1) return state;
    if (!bosBeforeVoice) {
        pocketCacheFail(
            "PocketTTS v1 cloned-voice prefill requires bos_before_voice constant. Re-download the language pack "
            "to get constants_bin/bos_before_voice.bin (added in the Coravox #592 fix).");
    }
    const std::vector<float>& bos = *bosBeforeVoice;
    if (static_cast<std::int64_t>(bos.size()) != PocketTtsConstants::transformerDim) {
        pocketCacheFail("bos_before_voice has " + std::to_string(bos.size()) + " floats, expected 1024");
    }
    // The prompt is measured in whole rows by division, so promptLength is not multiplied before
    // it is known to fit: 2500 floats hold 2 rows, and a length of 3 is refused.
    constexpr std::int64_t row = PocketTtsConstants::transformerDim;
    // A short prompt is refused before anything runs rather than conditioned in part.
    if (promptLength > static_cast<std::int64_t>(audioPrompt.size()) / row) {
        pocketCacheFail("PocketTTS voice prompt has " + std::to_string(audioPrompt.size()) +
                        " floats, expected at least " + std::to_string(promptLength * row));
    }
    // The batched path needs the flag, the keys and the model together; if one is absent, the rows
    // go through the one-token model instead.
    if (useCondPrefill && prefillLayerKeys && prefillModel) {
        std::vector<float> sequence;
        sequence.reserve(static_cast<std::size_t>((promptLength + 1) * row));
        sequence.insert(sequence.end(), bos.begin(), bos.end());
        sequence.insert(sequence.end(), audioPrompt.begin(), audioPrompt.begin() + promptLength * row);
        runCondPrefill(sequence, promptLength + 1, state, *prefillModel, *prefillLayerKeys);
        return state;
    }
    // The begin row must come first, in the same order as in the joined sequence above, because
    // each step writes at the next position.
    runCondStep(conditioningRow(bos, 0, row), state, condModel, condLayerKeys);
    for (std::int64_t i = 0; i < promptLength; ++i) {
        runCondStep(conditioningRow(audioPrompt, i * row, row), state, condModel, condLayerKeys);
    }
    return state;
}

// The voice goes in before the text. A snapshot already holds the conditioned voice, so no prompt
// is run for it. Layer count and cache form come from the one-token model's keys, and the state is
// then also fed to the batched model, which must agree in both.
KVCacheState prefillKVCache(const PocketTtsVoiceData& voiceData, const std::vector<std::vector<float>>& textEmbeddings,
                            const std::optional<std::vector<float>>& bosBeforeVoice,
                            const platform::ml::Model& condModel, const PocketTtsLayerKeys& condLayerKeys,
                            const platform::ml::Model* prefillModel,
                            const std::optional<PocketTtsLayerKeys>& prefillLayerKeys, bool useCondPrefill) {
    const auto layerCount = static_cast<std::int64_t>(condLayerKeys.cacheKeys.size());
    const bool separate = condLayerKeys.vCacheKeys.has_value();
    KVCacheState state =
        voiceData.cacheSnapshot
            ? kvState(*voiceData.cacheSnapshot, layerCount, separate)
            : conditionVoicePrompt(emptyKVState(layerCount, separate), voiceData.audioPrompt,
                                   voiceData.promptLength, bosBeforeVoice, condModel, condLayerKeys, prefillModel,
                                   prefillLayerKeys, useCondPrefill);
    // Without text the other branch is taken, where the loop has nothing to do.
    if (useCondPrefill && prefillLayerKeys && prefillModel && !textEmbeddings.empty()) {
        std::size_t total = 0;
        for (const auto& row : textEmbeddings) total += row.size();
        std::vector<float> joined;
        joined.reserve(total);
        for (const auto& row : textEmbeddings) joined.insert(joined.end(), row.begin(), row.end());
        // Passes the number of rows, not of floats. The joined list is cut at multiples of
        // transformerDim, so each embedding has to be exactly that long to stay aligned.
        runCondPrefill(joined, static_cast<std::int64_t>(textEmbeddings.size()), state, *prefillModel,
                       *prefillLayerKeys);
    } else {
        for (const auto& row : textEmbeddings) {
            runCondStep(conditioningRow(row, 0, PocketTtsConstants::transformerDim), state, condModel, condLayerKeys);
        }
    }
    // With zero layers and no text no earlier check has run, and front() on an empty vector is
    // undefined.
    if (state.positions.empty()) pocketCacheFail("PocketTTS KV cache state has no position counters");
    logger().info("KV cache prefilled to position " + std::to_string(pocketReadPosition(state.positions.front())));
    return state;
}

}  // namespace coravox::PocketTtsSynthesizer
