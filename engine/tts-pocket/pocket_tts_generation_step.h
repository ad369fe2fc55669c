#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/tts-pocket/pocket_tts_kv_cache.h"
#include "engine/tts-pocket/pocket_tts_model_keys.h"
#include "platform/ml/model.h"
#include "platform/ml/multi_array.h"

namespace coravox::PocketTtsSynthesizer {

// Streaming state of the Mimi decoder: per state input, by input name, the array fed on the
// next call. Copies share the arrays; a decode replaces entries instead of writing into them.
struct MimiState {
    std::map<std::string, platform::ml::MultiArray> tensors = {};
};

// One flow-LM step: checks the cache room for one position, feeds "sequence" (and "bos_emb"
// for the stacked-cache export, whose keys have no vCacheKeys) with the cache, adopts the new
// cache and returns the transformer output (not copied) and element 0 of the EOS output.
// An EOS output without elements counts as missing. Throws PocketTTSError::processingFailed,
// the cache's errors and the model's.
std::pair<platform::ml::MultiArray, float> runFlowLMStep(const platform::ml::MultiArray& sequence,
                                                         const platform::ml::MultiArray& bosEmb,
                                                         KVCacheState& state, const platform::ml::Model& model,
                                                         const PocketTtsLayerKeys& layerKeys);

// A new [1, n] float32 array with the first n values of `source` in linear order (strides and
// half precision honoured). A negative n throws; a source of fewer values throws
// PocketTTSError::processingFailed naming `output` and both counts.
platform::ml::MultiArray rowArray(const platform::ml::MultiArray& source, std::int64_t count,
                                  std::string_view output);

// The initial state from repoDir/constants_bin/mimi_init_state/<input>.bin (little-endian
// float32, exactly one value per element); a missing file or one of another size gives zeros,
// a shape with a 0 dimension is stored as made. Throws file-read errors.
MimiState initialMimiState(const std::filesystem::path& repoDir, const PocketTtsMimiKeys& keys);

// One Mimi frame: feeds "latent" ([1, 32]) and the state, replaces the state entries by the
// paired outputs and returns samplesPerFrame samples. A latent of another length or an audio
// output of fewer samples throws PocketTTSError::processingFailed with both counts, as does a
// missing output; the model's errors pass through.
std::vector<float> decodeMimi(const std::vector<float>& latent, MimiState& state,
                              const platform::ml::Model& model, const PocketTtsMimiKeys& keys);

// The first n values of `array` in linear order as 32-bit floats (n ≤ 0 gives an empty list).
// An array of fewer values throws PocketTTSError::processingFailed naming `output` and both counts.
std::vector<float> readFloats(const platform::ml::MultiArray& array, std::int64_t count, std::string_view output);

}  // namespace coravox::PocketTtsSynthesizer
