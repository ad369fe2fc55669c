#pragma once

// A PocketTTS language pack on disk, complete for one placement and precision, so that
// PocketTtsResourceDownloader::ensureModels finds it in the cache and makes no request, with
// synthetic models served at its bundle locations.
//
// Files ("constants_bin" of the pack folder):
// - bos_emb.bin: 32 floats, value i = i / 32.
// - text_embed_table.bin: one row of 1024 floats per tokenizer piece; row r, column c holds
//   r + c / 1024.
// - tokenizer.model: pieces "<unk>" (id 0), "▁" (id 1) and one per printable ASCII character
//   '!' … '~' (ids 2 … 95), so a text of n such characters costs n + 1 tokens.
// - bos_before_voice.bin (unless left out): 1024 floats, value c = −c / 1024.
// - per voice "<name>.safetensors": a cache snapshot of the pack's layer count (see voiceFile in
//   pocket_tts_hub_pack.h: layer i, flat index j holds i + j / 65536; offset = voiceSeqLen).
// - 24-layer packs: speaker_proj_weight.bin and, at the repository top, encoder_recover_pinv.bin,
//   32768 floats each, value k = k / 32768.
// Bundles: a folder per model file name with "coremldata.bin" (SyntheticModelRegistry::writeBundle).
//
// Default models (replaceable per file name), all without declared inputs unless said, every
// output zero-filled float32 of its declared shape (so an end-of-speech logit of 0 ends speech at
// the first step):
// - gpu conditioning / flow language model: the outputs of layerModelOutputs (stacked caches
//   "new_cache_<2i+1>_out" [2, 1, 512, 16, 64], "new_position_<i>" [1]; the flow model adds
//   "transformer_out" [1, 1, 1024] and "eos_logit" [1, 1, 1]), which the key discovery accepts.
// - ane conditioning / flow language model: "new_k_cache<i>", "new_v_cache<i>" [1, 512, 16, 64],
//   "new_position<i>" [1]; the flow model adds "transformer_out" [1, 1, 1024] and "is_eos" [1, 1, 1].
// - flow decoder: "latent_final" [1, 32].
// - Mimi decoder: mimiDecoderDescription (input "latent" and the 24 state inputs, output "audio"
//   [1, 1, 1920] and the paired state outputs).
// - stateful bundle, functions "prefill" and "generate" (one bundle, so they share states):
//   float16 states "k_cache<i>", "v_cache<i>" of [1, 512, 16, 64] (524288 values); "prefill" has
//   no outputs, "generate" gives "latent_final" [1, 32] and "is_eos" [1, 1].

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/core/engine_enums.h"
#include "platform/ml/model_description.h"
#include "tests/support/synthetic_model.h"

namespace coravox::pockettest {

using ToyModelFactory = testsupport::SyntheticModelRegistry::Factory;

struct ToyPackOptions {
    PocketTtsLanguage language = PocketTtsLanguage::english;
    PocketTtsModelPlacement placement = PocketTtsModelPlacement::gpu;
    PocketTtsPrecision precision = PocketTtsPrecision::fp16;
    // Built-in voices written to constants_bin, by name.
    std::vector<std::string> voices = {"alba"};
    // Positions every voice snapshot holds.
    int voiceSeqLen = 1;
    // Without the file ensureModels asks the hub for it on every call (and goes on without it).
    bool bosBeforeVoice = true;
    // Per bundle file name (e.g. "flowlm_step.mlmodelc") the factory that replaces the default. The
    // stateful bundle's factory serves both functions; the configuration names the one loaded.
    std::map<std::string, ToyModelFactory> factories = {};
};

struct ToyPack {
    std::filesystem::path modelsRoot;
    // The folder ensureModels returns for the pack.
    std::filesystem::path languageRoot;
    // The bundles written and registered, in the store's load order.
    std::vector<std::string> bundles;

    std::filesystem::path bundle(std::string_view fileName) const { return languageRoot / std::string(fileName); }
};

// The model files of a placement and precision, in the store's load order (conditioning, flow
// language model, flow decoder, Mimi decoder; the stateful bundle, then the Mimi decoder).
std::vector<std::string> toyBundleNames(PocketTtsModelPlacement placement, PocketTtsPrecision precision);

// Writes the pack under `modelsRoot` (files only, nothing registered).
ToyPack writeToyPackFiles(const std::filesystem::path& modelsRoot, const ToyPackOptions& options = {});

// Writes the pack and registers a model for every bundle: the caller's factory where it gave one,
// the default otherwise. The stateful bundle is registered under its two function names only.
ToyPack makeToyPack(testsupport::SyntheticModelRegistry& registry, const std::filesystem::path& modelsRoot,
                    const ToyPackOptions& options = {});

// The default model of a bundle file name for a language; throws std::invalid_argument for a name
// no placement loads.
ToyModelFactory defaultToyFactory(std::string_view fileName, PocketTtsLanguage language);
// A model of `description` whose every output is zero-filled.
ToyModelFactory zeroOutputFactory(platform::ml::ModelDescription description);

// The descriptions behind the defaults.
platform::ml::ModelDescription aneLayerModelDescription(std::int64_t layers, bool flowLM);
platform::ml::ModelDescription flowDecoderDescription();
// `function` is "prefill" or "generate".
platform::ml::ModelDescription stateFunctionDescription(std::int64_t layers, std::string_view function);

// The file contents, for comparing what a loader read.
std::vector<float> toyBosEmbedding();
std::vector<float> toyTextEmbedTable();
std::vector<float> toyBosBeforeVoice();
std::string toyTokenizerModel();
// Pieces in the toy tokenizer (= rows of the embedding table).
std::int64_t toyTokenizerPieceCount();

}  // namespace coravox::pockettest
