#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>

#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/file_download.h"
#include "engine/tts-kokoro/kokoro_ane_vocab.h"
#include "engine/tts-kokoro/ruradir/ruradir_types.h"
#include "platform/ml/model.h"
#include "platform/ml/model_configuration.h"

namespace coravox {

// "cpuOnly", "cpuAndGPU", "all", "cpuAndNeuralEngine"; "unknown" for any other value.
std::string_view ruradirComputeUnitName(platform::ml::ComputeUnits units);

// The two loaded models of a variant.
struct RuradirModels {
    std::shared_ptr<platform::ml::Model> text;
    std::shared_ptr<platform::ml::Model> acoustic;
};

// Finds or downloads one variant's folder, loads its text and acoustic models with the chosen
// compute units and reads its phoneme vocabulary. Thread-safe; the lock is never held across the
// download or a model load, so other calls see the store unloaded meanwhile.
class RuradirModelStore {
public:
    // `directory`: the folder that holds model repositories; none means "Models" in the synthesis
    // cache folder. `context` is what the hub download is given (tests point it at their hub).
    RuradirModelStore(RuradirVariant variant, std::optional<std::filesystem::path> directory,
                      platform::ml::ComputeUnits computeUnits, ModelHub::TransferContext context = {});

    RuradirModelStore(const RuradirModelStore&) = delete;
    RuradirModelStore& operator=(const RuradirModelStore&) = delete;

    // Returns at once when loaded. Throws RuradirError, or the file system's error when the default
    // models folder cannot be made. `stop`, when it can be requested, replaces the context's for the
    // download.
    void loadIfNeeded(std::stop_token stop = {});

    // RuradirError::notInitialized unless both models are loaded.
    RuradirModels models() const;
    // RuradirError::notInitialized unless the vocabulary is loaded.
    KokoroAneVocab vocabulary() const;
    void unload();

    RuradirVariant variant() const { return variant_; }
    platform::ml::ComputeUnits computeUnits() const { return computeUnits_; }

private:
    const AppLogger logger_;
    const RuradirVariant variant_;
    const std::optional<std::filesystem::path> directory_;
    const platform::ml::ComputeUnits computeUnits_;
    const ModelHub::TransferContext context_;

    mutable std::mutex mutex_;
    RuradirModels loaded_;
    std::optional<KokoroAneVocab> vocab_;
};

}  // namespace coravox
