#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/tts-pocket/pocket_tts_constants_bundle.h"
#include "engine/tts-pocket/pocket_tts_model_keys.h"
#include "platform/ml/feature_provider.h"
#include "platform/ml/model.h"
#include "platform/ml/multi_array.h"

namespace coravox::PocketTtsSynthesizer {

// The flow language model's attention cache as it travels through model inputs and outputs.
// Copies of this value share their arrays; copyKVState makes independent ones.
struct KVCacheState {
    // Per layer: keys and values stacked [2, 1, 512, 16, 64], or keys alone [1, 512, 16, 64]
    // when vCaches is present.
    std::vector<platform::ml::MultiArray> caches = {};
    // Per layer the values [1, 512, 16, 64], for models that keep them apart from the keys.
    std::optional<std::vector<platform::ml::MultiArray>> vCaches = std::nullopt;
    // Per layer a [1] array: how many positions are filled, as a float.
    std::vector<platform::ml::MultiArray> positions = {};
};

// Zero caches and positions for `layerCount` layers, float32.
KVCacheState emptyKVState(std::int64_t layerCount, bool separateValueCaches);

// A cache restored from a voice's stored snapshot; throws processingFailed when the snapshot does
// not fit the model (layer count, length above 512, a layer of the wrong size).
KVCacheState kvState(const PocketTtsVoiceCacheSnapshot& snapshot, std::int64_t layerCount,
                     bool separateValueCaches);

// Independent arrays of the same shapes and types: one block copy per dense array, element by
// element through the strides otherwise.
KVCacheState copyKVState(const KVCacheState& state);

// The common position of all layers, element 0 read as float and truncated toward zero. Throws
// processingFailed for an empty list, layers that disagree, or a value that is not finite or
// does not fit a signed 64-bit integer.
std::int64_t cachePosition(const std::vector<platform::ml::MultiArray>& positions);

// Throws processingFailed unless 0 <= position <= 512, additional >= 0 and
// position + additional <= 512.
void ensureKVCapacity(std::int64_t position, std::int64_t additional);

// "cache<i>" and "position<i>", or "k_cache<i>", "v_cache<i>" and "position<i>" when the cache
// keeps values apart, for layers 0 ... layerCount - 1.
void addKVInputs(platform::ml::FeatureMap& inputs, const KVCacheState& state, std::int64_t layerCount);

// Adopts the updated caches and positions of a prediction result, layer by layer; throws
// processingFailed naming the model and the first missing output (earlier layers stay adopted).
void applyKVOutputs(const platform::ml::FeatureProvider& result, KVCacheState& state,
                    const PocketTtsLayerKeys& layerKeys, const std::string& modelName);

// A float32 [1, 1, count] array of values[offset ... offset + count - 1]; a range reaching
// beyond the list throws processingFailed.
platform::ml::MultiArray conditioningRow(std::span<const float> values, std::int64_t offset, std::int64_t count);

// One "cond_step" prediction: one embedding row into the cache.
void runCondStep(const platform::ml::MultiArray& conditioning, KVCacheState& state, const platform::ml::Model& model,
                 const PocketTtsLayerKeys& layerKeys);

// tokenCount rows of 1024 values through "cond_prefill" predictions of at most 256 rows each;
// the capacity is checked once for all rows before the first prediction.
void runCondPrefill(std::span<const float> embeddings, std::int64_t tokenCount, KVCacheState& state,
                    const platform::ml::Model& model, const PocketTtsLayerKeys& layerKeys);

// A cloned voice's start embedding and promptLength rows of its audio prompt, into `state`.
// The prefill model is used when useCondPrefill is set and both it and its keys are given.
KVCacheState conditionVoicePrompt(KVCacheState state, std::span<const float> audioPrompt, std::int64_t promptLength,
                                  const std::optional<std::vector<float>>& bosBeforeVoice,
                                  const platform::ml::Model& condModel, const PocketTtsLayerKeys& condLayerKeys,
                                  const platform::ml::Model* prefillModel,
                                  const std::optional<PocketTtsLayerKeys>& prefillLayerKeys, bool useCondPrefill);

// A fresh cache for one chunk: the voice (snapshot, or start embedding and prompt), then the
// text embedding rows.
KVCacheState prefillKVCache(const PocketTtsVoiceData& voiceData, const std::vector<std::vector<float>>& textEmbeddings,
                            const std::optional<std::vector<float>>& bosBeforeVoice,
                            const platform::ml::Model& condModel, const PocketTtsLayerKeys& condLayerKeys,
                            const platform::ml::Model* prefillModel,
                            const std::optional<PocketTtsLayerKeys>& prefillLayerKeys, bool useCondPrefill);

}  // namespace coravox::PocketTtsSynthesizer
