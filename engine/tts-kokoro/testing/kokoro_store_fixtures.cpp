/*
 * Prepares Kokoro model stores for tests without real models, by placing ready-made v3 parts
 * straight into a store, by laying out a legacy folder on disk, or by publishing the same legacy
 * files on a loopback hub. The legacy fixture writes the files a variant requires and then
 * registers a loader for each stage under its bundle path. When such a loader runs, it calls the
 * current hook and then returns the stage's model from one shared toy set.
 */
#include "engine/tts-kokoro/testing/kokoro_store_fixtures.h"

#include <cstring>
#include <fstream>
#include <unordered_map>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/foundation/core/repo.h"
#include "engine/hub/models/model_names.h"
#include "engine/tts-frontend/kokoro_ane_types.h"
#include "engine/tts-kokoro/kokoro_ane_synthesis_result.h"
#include "engine/tts-kokoro/testing/kokoro_stage_bundles.h"
#include "engine/tts-kokoro/testing/kokoro_v3_model_set.h"
#include "engine/tts-kokoro/v3/kokoro_ane_v3_pipeline.h"

namespace coravox {

// Reads the counter under the store's own mutex, so a test can poll it while other threads are
// loading.
std::size_t KokoroAneModelStoreTestAccess::joinedLoads(const KokoroAneModelStore& store) {
    std::lock_guard lock(store.mutex_);
    return store.joinedLoads_;
}

// Puts the store in the state of a finished v3 load. Everything that can fail while being built,
// such as the vocabulary parse, comes before the lock, so an exception there leaves the store
// unchanged. The fields are then set under one lock, and code holding the mutex cannot see half of
// them.
void KokoroAneModelStoreTestAccess::commitV3(KokoroAneModelStore& store,
                                             const kokorov3test::ToyKokoroV3Install& install) {
    auto pipeline = std::make_shared<KokoroAneV3Pipeline>(install.baseDirectory(), install.fastDirectory(),
                                                          install.decoderDirectory());
    const std::string bytes = kokorotest::kokoroV3VoicePack(1.0f);
    // The division rounds down and the copy length comes from the vector, so the copy stays within
    // both buffers. Copying the bytes avoids reading floats through a char pointer that may be
    // misaligned.
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    KokoroAneVocab vocab(nlohmann::json::parse(kokorotest::kokoroStoreVocabJSON()).get<std::unordered_map<std::string, std::int32_t>>());
    std::lock_guard lock(store.mutex_);
    store.v3Pipeline_ = std::move(pipeline);
    store.vocab_ = std::move(vocab);
    store.voicePacks_.insert_or_assign(std::string(defaultVoice(store.variant_)), KokoroAneVoicePack(std::move(values)));
    store.repoDirectory_ = install.baseDirectory().parent_path();
}

}  // namespace coravox

namespace coravox::kokorotest {

namespace {

namespace fs = std::filesystem;

// Binary mode keeps voice pack bytes from being altered by newline translation, and truncation
// replaces an earlier file. If the file cannot be opened, the stream is in a failed state and the
// function throws.
void writeStoreFile(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

ModelNames::NameSet storeRequiredNames(KokoroAneVariant variant) {
    switch (variant) {
        case KokoroAneVariant::mandarin: return ModelNames::KokoroAne::requiredModelsZh();
        case KokoroAneVariant::japanese: return ModelNames::KokoroAne::requiredModelsJa();
        default: return ModelNames::KokoroAne::requiredModels();
    }
}

}  // namespace

// Maps a to z to 1 to 26 and one two-byte UTF-8 character to 27. Each letter entry ends with a
// comma, so the last entry must stay outside the loop to keep the JSON valid.
std::string kokoroStoreVocabJSON() {
    std::string json = "{";
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        json += "\"" + std::string(1, letter) + "\":" + std::to_string(letter - 'a' + 1) + ",";
    }
    return json + "\"\xc9\xbe\":27}";
}

KokoroLegacyStoreFolder::KokoroLegacyStoreFolder(const fs::path& modelsRoot, KokoroAneVariant variant,
                                                 testsupport::SyntheticModelRegistry& registry,
                                                 ToyKokoroStageOptions options)
    : variant_(variant),
      folder_(modelsRoot / folderName(repo(variant))),
      models_(std::make_shared<ToyKokoroStageModels>(std::move(options))),
      hooks_(std::make_shared<Hooks>()) {
    for (const std::string& name : storeRequiredNames(variant)) {
        // Must come before the suffix test, or a stage bundle whose name ends in .mlmodelc would
        // get just an empty folder. The last branch treats any remaining name as a voice pack, so
        // a new kind of required file needs its own branch.
        if (ModelNames::KokoroAne::requiredCoreMLModels().contains(name)) {
            writeStageBundle(folder_, name, true);
        } else if (name.ends_with(".mlmodelc")) {
            fs::create_directories(folder_ / name);
        } else if (name == "vocab.json") {
            writeStoreFile(folder_ / name, kokoroStoreVocabJSON());
        } else {
            writeStoreFile(folder_ / name, kokoroV3VoicePack(1.0f));
        }
    }
    for (const KokoroAneStage stage : allCases<KokoroAneStage>()) {
        // The loader captures the shared pointers and not the fixture itself, so it stays valid in
        // the registry after the fixture is gone.
        registry.add(bundle(stage), [models = models_, hooks = hooks_, stage](const platform::ml::ModelConfiguration&) {
            std::function<void(KokoroAneStage)> hook;
            {
                // The hook is copied under the lock and called after its release, so a hook that
                // blocks one stage does not hold up other loads or a call to onLoad.
                std::lock_guard lock(hooks->mutex);
                hook = hooks->hook;
            }
            // Runs before the model is handed over: a hook that blocks delays this load, and one
            // that throws makes the loader throw.
            if (hook) hook(stage);
            return models->model(stage);
        });
    }
}

fs::path KokoroLegacyStoreFolder::bundle(KokoroAneStage stage) const { return folder_ / std::string(bundleName(stage)); }

// Depending on the variant, a voice v is at voices/v.bin or directly at v.bin. The path is
// computed without checking that the file exists.
fs::path KokoroLegacyStoreFolder::defaultVoiceFile() const {
    const std::string voice(defaultVoice(variant_));
    return useVoicesSubdir(variant_) ? folder_ / "voices" / (voice + ".bin") : folder_ / (voice + ".bin");
}

// Replaces the hook for loaders that have not yet copied it; an empty function turns it off.
void KokoroLegacyStoreFolder::onLoad(std::function<void(KokoroAneStage)> hook) {
    std::lock_guard lock(hooks_->mutex);
    hooks_->hook = std::move(hook);
}

// Mirrors the constructor's layout under the last component of the local folder. Names in `except`
// are left out, which lets a test leave the hub incomplete.
void KokoroLegacyStoreFolder::publish(testsupport::LoopbackModelHub& hub, const std::set<std::string>& except) const {
    const std::string subPath = folder_.filename().string();
    for (const std::string& name : storeRequiredNames(variant_)) {
        if (except.contains(name)) continue;
        if (ModelNames::KokoroAne::requiredCoreMLModels().contains(name)) {
            publishStageBundle(hub, subPath, name, true);
        } else if (name == "vocab.json") {
            hub.addFile(kKokoroRepo, "main", testsupport::HubFile::of(subPath + "/" + name, kokoroStoreVocabJSON()));
        } else if (!name.ends_with(".mlmodelc")) {
            hub.addFile(kKokoroRepo, "main", testsupport::HubFile::of(subPath + "/" + name, kokoroV3VoicePack(1.0f)));
        }
    }
}

}  // namespace coravox::kokorotest
