#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/file_download.h"
#include "platform/ml/model_configuration.h"

namespace platform::ml {
class Model;
}

namespace coravox {

// The compiled StyleTTS2 models: the eight defaults, loaded together by loadIfNeeded(), and the
// length-bucketed BERT and diffusion-sampler models, loaded on first demand and kept until
// unload(). A mutex stands for a serial executor; it is never held while the downloader runs,
// so two overlapping loads both download and load, and the later one stays.
class StyleTTS2ModelStore {
public:
    using ModelPtr = std::shared_ptr<platform::ml::Model>;

    // `directory` is the models root handed to the downloader (none: its default); `context`
    // carries the stop request and environment of every download.
    StyleTTS2ModelStore(std::optional<std::filesystem::path> directory, platform::ml::ComputeUnits computeUnits,
                        ModelHub::TransferContext context = {});

    // Makes the default set present and loads the eight models, unless they are loaded already.
    // Throws the downloader's error, modelFileNotFound or corruptedModel.
    void loadIfNeeded();

    // The loaded default models; notInitialized while absent.
    ModelPtr textEncoder() const;
    ModelPtr bert() const;
    ModelPtr refEncoder() const;
    ModelPtr fusedDiffusionSampler() const;
    ModelPtr durationPredictor() const;
    ModelPtr fusedF0nHarSource() const;
    ModelPtr decoderPre() const;
    ModelPtr decoderUpsample() const;

    // The default model for at most 57 tokens, otherwise the model of the count's bucket,
    // fetched and loaded on first demand. Throws notInitialized, noBucketAvailable, the
    // downloader's error, modelFileNotFound or corruptedModel.
    ModelPtr bertModel(std::int64_t tokenCount);
    ModelPtr samplerModel(std::int64_t tokenCount);

    // The smallest bucket size not below the count; noBucketAvailable above the largest.
    static std::int64_t resolveBucket(std::int64_t tokenCount);

    // The folder of the compiled models; notInitialized before loadIfNeeded() reached it.
    std::filesystem::path repoDir() const;

    // Drops every model; the folder, the root and the compute units stay.
    void unload();

    // cpuOnly when the store was asked for cpuOnly, otherwise the model's own units.
    platform::ml::ModelConfiguration configuration(platform::ml::ComputeUnits preferred) const;

private:
    struct DefaultModels {
        ModelPtr textEncoder;
        ModelPtr bert;
        ModelPtr refEncoder;
        ModelPtr fusedDiffusionSampler;
        ModelPtr durationPredictor;
        ModelPtr fusedF0nHarSource;
        ModelPtr decoderPre;
        ModelPtr decoderUpsample;
    };
    enum class BucketKind { bert, sampler };

    ModelPtr bucketModel(BucketKind kind, std::int64_t tokenCount);
    ModelPtr loadModel(const std::filesystem::path& folder, std::string_view name,
                       const platform::ml::ModelConfiguration& configuration) const;
    static ModelPtr requireLoaded(const ModelPtr& model);

    AppLogger logger_;
    std::optional<std::filesystem::path> directory_;
    platform::ml::ComputeUnits computeUnits_;
    ModelHub::TransferContext context_;

    mutable std::mutex mutex_;
    DefaultModels defaults_;
    std::map<std::int64_t, ModelPtr> bucketBertModels_;
    std::map<std::int64_t, ModelPtr> bucketSamplerModels_;
    std::optional<std::filesystem::path> repoDirectory_;
};

}  // namespace coravox
