#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "engine/foundation/core/engine_enums.h"
#include "tests/support/loopback_model_hub.h"
#include "engine/tts-kokoro/testing/toy_kokoro_stage_models.h"
#include "tests/support/synthetic_model.h"

// A legacy Kokoro model folder for store tests. The seven stage bundles are folders on disk with
// a flexible "model.mil" (so the cache migration leaves them) whose loads the registry answers
// with the models of one ToyKokoroStageModels (see its header for what each tensor carries);
// "vocab.json" maps the letters "a" to "z" to the ids 1 to 26 (and "ɾ" to 27); the default voice
// pack is the binary 510 × 256 float32 pack of kokoroV3VoicePack(1). Other required names
// (the Mandarin g2pW bundle) are empty folders.
namespace coravox::kokorotest {

// The "vocab.json" text the fixture writes; 27 entries.
std::string kokoroStoreVocabJSON();

class KokoroLegacyStoreFolder {
public:
    // Writes the variant's folder below `modelsRoot` and registers the seven bundles.
    KokoroLegacyStoreFolder(const std::filesystem::path& modelsRoot, KokoroAneVariant variant,
                            testsupport::SyntheticModelRegistry& registry, ToyKokoroStageOptions options = {});

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path bundle(KokoroAneStage stage) const;
    std::filesystem::path defaultVoiceFile() const;
    const ToyKokoroStageModels& models() const { return *models_; }

    // Runs inside every bundle load, before the model is handed out; a throw fails that load.
    void onLoad(std::function<void(KokoroAneStage)> hook);

    // Publishes the folder's files on the hub's Kokoro repository (what ensureModels downloads),
    // but for the required names in `except`.
    void publish(testsupport::LoopbackModelHub& hub, const std::set<std::string>& except = {}) const;

private:
    struct Hooks {
        std::mutex mutex;
        std::function<void(KokoroAneStage)> hook;
    };

    KokoroAneVariant variant_;
    std::filesystem::path folder_;
    std::shared_ptr<ToyKokoroStageModels> models_;
    std::shared_ptr<Hooks> hooks_;
};

}  // namespace coravox::kokorotest
