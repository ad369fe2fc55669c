#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tts-neutts/testing/neutts_speaker_fixture.h"
#include "tests/support/loopback_model_hub.h"
#include "tests/support/synthetic_model.h"

// A complete NeuTTS-2E repository for tests, on disk or on a loopback hub. The three model
// bundles are folders holding "coremldata.bin" with the text "synthetic" (nothing reads them;
// loads are served by synthetic models registered at the bundle paths). "tokenizer.json" is the
// hand-made tokenizer fixture, and "samples/<speaker>.json" the speaker reference fixture of each
// built-in speaker.
//
// The default models carry the feature names of the real ones and trivial values:
//   prefill: in "input_ids" int32 [1, prefillLength] and "input_len" int32 [1]; out
//            "logits_last" float32 [vocabSize], all 0, and "kv_k" / "kv_v" float32
//            [layerCount × kvValuesPerLayer], all 0;
//   decode:  in "input_ids" int32 [1, 1] and "cur_len" int32 [1]; state "kv_k_<i>" / "kv_v_<i>"
//            float16 [kvValuesPerLayer] for i in 0 … layerCount − 1; out "logits" float32
//            [vocabSize], all 0;
//   codec:   in "codes" int32 [1, m] for m in 1 … 2000; out "audio" float32 [m], all 0.
namespace coravox::neuttstest {

inline constexpr std::string_view kRepository = "Quarnel/neutts-2e-coreml";
inline constexpr std::string_view kRepoFolder = "neutts-2e";

// Sizes of the default models, far smaller than the real ones.
struct NeuTtsToyShape {
    int prefillLength = 16;
    int layerCount = 2;
    int kvValuesPerLayer = 64;
    int vocabSize = 32;
};

// The model each bundle location serves; an empty factory takes the default model.
struct NeuTtsToyFactories {
    testsupport::SyntheticModelRegistry::Factory prefill = {};
    testsupport::SyntheticModelRegistry::Factory decode = {};
    testsupport::SyntheticModelRegistry::Factory codec = {};
};

// What a laid-out or published repository holds; the default is everything.
struct NeuTtsToyContents {
    bool models = true;
    bool tokenizer = true;
    // The speakers whose reference file is present, of "emily", "paul", "sophie", "steven".
    std::vector<std::string> speakers = {"emily", "paul", "sophie", "steven"};
};

// The default models, each a new synthetic model with the loader's configuration.
testsupport::SyntheticModelRegistry::Factory defaultPrefill(const NeuTtsToyShape& shape = {});
testsupport::SyntheticModelRegistry::Factory defaultDecode(const NeuTtsToyShape& shape = {});
testsupport::SyntheticModelRegistry::Factory defaultCodec();

// The bytes of the tokenizer fixture (the speaker files come from speakerReferenceJson of the
// speaker fixture).
std::string tokenizerJson();

// Writes cacheDirectory/"neutts-2e" with `contents`; returns that repository folder.
std::filesystem::path writeToyRepo(const std::filesystem::path& cacheDirectory,
                                   const NeuTtsToyContents& contents = {});

// Serves the three bundle locations of `repoDirectory` from `factories` (defaults for the empty
// ones) while `registry` lives.
void registerToyModels(testsupport::SyntheticModelRegistry& registry, const std::filesystem::path& repoDirectory,
                       const NeuTtsToyFactories& factories = {}, const NeuTtsToyShape& shape = {});

// Publishes `contents` at revision "main" of the repository; returns the repository paths.
std::vector<std::string> publishToyRepo(testsupport::LoopbackModelHub& hub, const NeuTtsToyContents& contents = {});

// A repository folder laid out under `cacheDirectory` with its models registered, in one step.
class NeuTtsToyRepo {
public:
    explicit NeuTtsToyRepo(const std::filesystem::path& cacheDirectory, const NeuTtsToyFactories& factories = {},
                           const NeuTtsToyContents& contents = {}, const NeuTtsToyShape& shape = {});

    const std::filesystem::path& cacheDirectory() const { return cacheDirectory_; }
    const std::filesystem::path& repoDirectory() const { return repoDirectory_; }
    std::filesystem::path prefillPath() const;
    std::filesystem::path decodePath() const;
    std::filesystem::path codecPath() const;
    testsupport::SyntheticModelRegistry& registry() { return registry_; }

private:
    std::filesystem::path cacheDirectory_;
    std::filesystem::path repoDirectory_;
    testsupport::SyntheticModelRegistry registry_;
};

}  // namespace coravox::neuttstest
