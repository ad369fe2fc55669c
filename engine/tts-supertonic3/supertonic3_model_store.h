#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/file_download.h"
#include "engine/tts-supertonic3/supertonic3_config.h"
#include "platform/ml/model_configuration.h"

namespace platform::ml {
class Model;
}

namespace coravox {

// The compiled Supertonic-3 models: text encoder, duration predictor and vocoder, plus the
// vector estimator of the chosen variant. The dynamic variants load their estimator with the
// others; the bucketed one loads each length bucket on first demand and keeps it until
// unload(). A mutex guards the fields and is never held across a download or a model load.
class Supertonic3ModelStore {
public:
    using ModelPtr = std::shared_ptr<platform::ml::Model>;

    // The estimator for a latent length and the length the caller pads its latent inputs to.
    struct VectorEstimatorChoice {
        ModelPtr model = nullptr;
        std::int64_t paddedLength = 0;
    };

    // `directory` is the models root handed to the downloader (none: its default); `context`
    // carries the stop request and environment of every download. No disk or network access.
    Supertonic3ModelStore(std::optional<std::filesystem::path> directory,
                          platform::ml::ComputeUnits computeUnits = platform::ml::ComputeUnits::all,
                          Supertonic3VectorEstimator vectorEstimator = Supertonic3VectorEstimator::defaultValue(),
                          ModelHub::TransferContext context = {});

    // Makes the variant's files present, reads "tts.json" and loads the models, unless they are
    // loaded already. Throws the downloader's error, modelFileNotFound or corruptedModel; a
    // failed call leaves the store unloaded.
    void loadIfNeeded();

    // The loaded models; notInitialized while absent.
    ModelPtr textEncoder() const;
    ModelPtr durationPredictor() const;
    ModelPtr vocoder() const;

    // Dynamic variants: the loaded estimator and the length unchanged. Bucketed: the model of
    // the smallest bucket not below the length, loaded on first demand. Throws notInitialized,
    // inferenceFailed (length beyond the largest bucket), modelFileNotFound or corruptedModel.
    VectorEstimatorChoice vectorEstimator(std::int64_t latentLength);

    // The smallest bucket not below the length (lengths of 0 or less: the smallest);
    // inferenceFailed of stage "vector_estimator" beyond the largest.
    static std::int64_t bucketFor(std::int64_t latentLength);

    // The repository folder, and "unicode_indexer.json" in it; notInitialized before
    // loadIfNeeded() reached it.
    std::filesystem::path repoDir() const;
    std::filesystem::path unicodeIndexerURL() const;

    // Drops every model; the repository folder and the configuration stay.
    void unload();

    // The defaults until a loaded "tts.json" replaced them.
    Supertonic3Config config() const;

    platform::ml::ComputeUnits computeUnits() const { return computeUnits_; }
    const Supertonic3VectorEstimator& vectorEstimatorOption() const { return veOption_; }
    // cpuOnly when the store runs on the CPU only; otherwise cpuAndGPU for the dynamic
    // quantized variant, cpuAndNeuralEngine for the bucketed one, the store's units for fp16.
    platform::ml::ComputeUnits vectorEstimatorComputeUnits() const;

private:
    struct LoadedModels {
        ModelPtr textEncoder;
        ModelPtr durationPredictor;
        ModelPtr vocoder;
        ModelPtr vectorEstimator;
    };

    ModelPtr loadModel(const std::filesystem::path& folder, const std::string& name,
                       platform::ml::ComputeUnits units) const;
    bool isBucketed() const { return veOption_.kind() == Supertonic3VectorEstimator::Kind::aneBucketed; }
    static ModelPtr requireLoaded(const ModelPtr& model);

    AppLogger logger_;
    std::optional<std::filesystem::path> directory_;
    platform::ml::ComputeUnits computeUnits_;
    Supertonic3VectorEstimator veOption_;
    ModelHub::TransferContext context_;

    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> repoDirectory_;
    LoadedModels models_;
    std::map<std::int64_t, ModelPtr> bucketModels_;
    Supertonic3Config config_;
};

}  // namespace coravox
