#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/foundation/core/engine_enums.h"
#include "engine/tts-chatterbox/chatterbox_geometry.h"
#include "tests/support/loopback_model_hub.h"
#include "tests/support/synthetic_model.h"

// Complete Chatterbox repositories (multilingual and nano) for tests, on disk or on a loopback
// hub. The model bundles are folders holding "coremldata.bin" with the text "synthetic" (nothing
// reads them; loads are served by synthetic models registered at the bundle paths). The tables
// and the voice are safetensors files written here for a small geometry with deterministic
// values; the tokenizer files are small hand-made fixtures whose ids all lie inside the text
// table.
//
// Tables (hidden size H, every value float32):
//   multilingual: "text_emb" [2454, H], "speech_emb" [8194, H], "text_pos_emb" [256, H],
//                 "speech_pos_emb" [1024, H];
//   nano:         "text_emb" [50276, H], "speech_emb" [6563, H];
//   value (r, c) = ((r × 31 + c × 7 + k) mod 97 − 48) / 256, k the table's index in this list.
// Voice (both families): "t3_cond_emb" [1, C, H], "prompt_feat" [1, 2P, 80], "prompt_token"
//   int32 [1, P] holding 1 … P, "embedding" [1, 192]; values from the same rule.
//
// The default models carry the feature names of the real ones and trivial values (M the mel
// bucket, N the token bucket, K = layerCount × kvValuesPerLayer, all from the geometry):
//   multilingual prefill: in "inputs_embeds" [2, prefillLength, H], "input_length" int32 [1];
//       out "logits" [2, 8194], 0 but 20 at `speechToken` in both rows; "align_attn"
//       [3, 2, maxContext], 0; "kv_k" / "kv_v" [K], 0;
//   multilingual decode: in "inputs_embeds" [2, 1, H], "cur_len" int32 [1]; state "kv_k_<i>" /
//       "kv_v_<i>" float16 [kvValuesPerLayer]; out "logits" [2, 8194], 0 but 20 at 6562 (the
//       stop token) in both rows; "align_attn" [3, 1, maxContext], 0;
//   nano prefill: in "inputs_embeds" [1, prefillLength, H], "input_len" int32 [1]; out "logits"
//       [6563], 0 but 20 at `speechToken`; "kv_k" / "kv_v" [K], 0;
//   nano decode: in "inputs_embeds" [1, 1, H], "cur_len" int32 [1]; the same states; out
//       "logits" [6563], 0 but 20 at 6562;
//   flow (both): in "tokens" int32 [1, N], "token_len" / "prompt_len" int32 [1], "prompt_feat"
//       [1, M, 80], "embedding" [1, 192], "z" [1, 80, M]; out "mel" [1, 80, M], 0.25 everywhere;
//   vocoder (both): in "mel" [1, 80, M], "phase_vec" [1, 9, 1], "noise" [1, 9, M × 480]; out
//       "audio" [M × 480], 0.5 everywhere.
// The nano extended pair uses the extended capacity's buckets.
namespace coravox::chatterboxtest {

inline constexpr std::string_view kChatterboxRepository = "Quarnel/chatterbox-multilingual-coreml";
inline constexpr std::string_view kChatterboxNanoRepository = "Quarnel/chatterbox-nano-coreml";
inline constexpr std::string_view kChatterboxRepoFolder = "chatterbox-multilingual";
inline constexpr std::string_view kChatterboxNanoRepoFolder = "chatterbox-nano";

// Small geometries the toy models and tables are made for: hidden 8, prefill 64, context 128,
// 24 new tokens, 2 layers of 16 values, buckets 20 / 40 (nano extended: 40 / 80).
ChatterboxGeometry chatterboxToyGeometry();
ChatterboxNanoGeometry chatterboxNanoToyGeometry(ChatterboxNanoOutputCapacity capacity);

struct ChatterboxToyShape {
    ChatterboxGeometry geometry = chatterboxToyGeometry();
    std::int64_t promptTokens = 3;      // P
    std::int64_t conditioningRows = 4;  // C
    std::int32_t speechToken = 100;     // the token the default prefill favours
    std::int64_t textRows = 0;          // rows of "text_emb"; 0: the family's 2454
};

struct ChatterboxNanoToyShape {
    ChatterboxNanoGeometry standard = chatterboxNanoToyGeometry(ChatterboxNanoOutputCapacity::standard);
    ChatterboxNanoGeometry extended = chatterboxNanoToyGeometry(ChatterboxNanoOutputCapacity::extended);
    std::int64_t promptTokens = 3;
    std::int64_t conditioningRows = 4;
    std::int32_t speechToken = 100;
    std::int64_t textRows = 0;  // rows of "text_emb"; 0: the family's 50276

    const ChatterboxNanoGeometry& geometry(ChatterboxNanoOutputCapacity capacity) const {
        return capacity == ChatterboxNanoOutputCapacity::extended ? extended : standard;
    }
};

// The model each bundle location serves; an empty factory takes the default model.
struct ChatterboxToyFactories {
    testsupport::SyntheticModelRegistry::Factory prefill = {};
    testsupport::SyntheticModelRegistry::Factory decode = {};
    testsupport::SyntheticModelRegistry::Factory flow = {};
    testsupport::SyntheticModelRegistry::Factory vocoder = {};
};

struct ChatterboxNanoToyFactories {
    testsupport::SyntheticModelRegistry::Factory prefill = {};
    testsupport::SyntheticModelRegistry::Factory decode = {};
    testsupport::SyntheticModelRegistry::Factory flow = {};
    testsupport::SyntheticModelRegistry::Factory vocoder = {};
    testsupport::SyntheticModelRegistry::Factory flowExtended = {};
    testsupport::SyntheticModelRegistry::Factory vocoderExtended = {};
};

// The repository-relative items a laid-out or published repository holds: bundle names and
// auxiliary file names. The defaults are everything (nano: both pairs).
std::vector<std::string> chatterboxToyItems();
std::vector<std::string> chatterboxNanoToyItems();

// The bytes of one auxiliary file (a name of the family's auxFiles list).
std::string chatterboxToyAuxFile(std::string_view name, const ChatterboxToyShape& shape = {});
std::string chatterboxNanoToyAuxFile(std::string_view name, const ChatterboxNanoToyShape& shape = {});

// The default models, each a new synthetic model with the loader's configuration.
testsupport::SyntheticModelRegistry::Factory chatterboxDefaultPrefill(const ChatterboxToyShape& shape = {});
testsupport::SyntheticModelRegistry::Factory chatterboxDefaultDecode(const ChatterboxToyShape& shape = {});
testsupport::SyntheticModelRegistry::Factory chatterboxNanoDefaultPrefill(const ChatterboxNanoToyShape& shape = {});
testsupport::SyntheticModelRegistry::Factory chatterboxNanoDefaultDecode(const ChatterboxNanoToyShape& shape = {});
// Flow and vocoder of either family for a token bucket and a mel bucket.
testsupport::SyntheticModelRegistry::Factory chatterboxDefaultFlow(std::int64_t tokenBucket, std::int64_t melBucket);
testsupport::SyntheticModelRegistry::Factory chatterboxDefaultVocoder(std::int64_t melBucket);

// Writes modelsDirectory/<repo folder> with `items`; returns that repository folder.
std::filesystem::path writeChatterboxToyRepo(const std::filesystem::path& modelsDirectory,
                                             const std::vector<std::string>& items = chatterboxToyItems(),
                                             const ChatterboxToyShape& shape = {});
std::filesystem::path writeChatterboxNanoToyRepo(const std::filesystem::path& modelsDirectory,
                                                 const std::vector<std::string>& items = chatterboxNanoToyItems(),
                                                 const ChatterboxNanoToyShape& shape = {});

// Serves every bundle location of `repoDirectory` from `factories` (defaults for the empty
// ones) while `registry` lives.
void registerChatterboxToyModels(testsupport::SyntheticModelRegistry& registry,
                                 const std::filesystem::path& repoDirectory,
                                 const ChatterboxToyFactories& factories = {}, const ChatterboxToyShape& shape = {});
void registerChatterboxNanoToyModels(testsupport::SyntheticModelRegistry& registry,
                                     const std::filesystem::path& repoDirectory,
                                     const ChatterboxNanoToyFactories& factories = {},
                                     const ChatterboxNanoToyShape& shape = {});

// Publishes `items` at revision "main" of the family's repository; returns the hub paths.
std::vector<std::string> publishChatterboxToyRepo(testsupport::LoopbackModelHub& hub,
                                                  const std::vector<std::string>& items = chatterboxToyItems(),
                                                  const ChatterboxToyShape& shape = {});
std::vector<std::string> publishChatterboxNanoToyRepo(testsupport::LoopbackModelHub& hub,
                                                      const std::vector<std::string>& items = chatterboxNanoToyItems(),
                                                      const ChatterboxNanoToyShape& shape = {});

// A repository folder laid out under a models folder with its models registered, in one step.
class ChatterboxToyRepoFolder {
public:
    const std::filesystem::path& modelsDirectory() const { return modelsDirectory_; }
    const std::filesystem::path& repoDirectory() const { return repoDirectory_; }
    testsupport::SyntheticModelRegistry& registry() { return registry_; }

protected:
    explicit ChatterboxToyRepoFolder(std::filesystem::path modelsDirectory)
        : modelsDirectory_(std::move(modelsDirectory)) {}

    std::filesystem::path modelsDirectory_;
    std::filesystem::path repoDirectory_;
    testsupport::SyntheticModelRegistry registry_;
};

class ChatterboxToyRepo : public ChatterboxToyRepoFolder {
public:
    explicit ChatterboxToyRepo(const std::filesystem::path& modelsDirectory,
                               const ChatterboxToyFactories& factories = {},
                               const std::vector<std::string>& items = chatterboxToyItems(),
                               const ChatterboxToyShape& shape = {});
};

class ChatterboxNanoToyRepo : public ChatterboxToyRepoFolder {
public:
    explicit ChatterboxNanoToyRepo(const std::filesystem::path& modelsDirectory,
                                   const ChatterboxNanoToyFactories& factories = {},
                                   const std::vector<std::string>& items = chatterboxNanoToyItems(),
                                   const ChatterboxNanoToyShape& shape = {});
};

}  // namespace coravox::chatterboxtest
