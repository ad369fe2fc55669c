#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"
#include "platform/files/data_directory.h"
#include "platform/ml/model.h"
#include "platform/ml/model_configuration.h"

namespace coravox {

// The two networks of the CAM++ speaker embedder: the preprocessor ("CamPlusPreprocessor",
// "waveform" [1, N] float32 in the 16-bit sample range to "features") and the embedding network
// ("CamPlusPlus", "feats" to "embedding"). Copies share the models; the static operations keep
// nothing between calls.
struct CampPlusModels {
    using ModelHandle = std::shared_ptr<platform::ml::Model>;

    ModelHandle preprocessor;
    ModelHandle model;

    // Both networks from the engine's model cache, fetching what is missing; a load that fails
    // makes the hub clear the folder and try once more. Errors of the hub, of loading and
    // ModelsDirectoryError (no per-user data folder) pass on.
    static CampPlusModels downloadAndLoad(const ProgressHandler& progressHandler = {},
                                          const ModelHub::TransferContext& context = {});
    // Makes both compiled networks present in the cache's "campplus" folder and returns that
    // folder; `force` removes the folder first (a failed removal is ignored). Does not check
    // afterwards that the files arrived: load names a missing one.
    static std::filesystem::path download(bool force, const ProgressHandler& progressHandler = {},
                                          const ModelHub::TransferContext& context = {});
    // Opens both networks from a folder that already holds them; no network, nothing changed.
    static CampPlusModels load(const std::filesystem::path& from);
    // Whether both compiled bundles are in the folder, complete (none of them needs a download).
    static bool modelsExist(const std::filesystem::path& at) noexcept;

    // The models root: the data folder, then "Coravox" and "Models". Without a per-user data
    // folder MLModelConfigurationUtils::ModelsDirectoryError: the shared temporary folder is never
    // used, since another user could plant models there.
    static std::filesystem::path defaultCacheRoot(
        const std::optional<std::filesystem::path>& dataFolder = platform::applicationSupportDirectory());
    // root / "campplus".
    static std::filesystem::path modelFolder(const std::filesystem::path& root);
    // The preprocessor runs on the CPU only, the embedding network on the CPU and the GPU;
    // nothing else is set.
    static platform::ml::ModelConfiguration preprocessorConfiguration();
    static platform::ml::ModelConfiguration modelConfiguration();
    // The bundle `name` (no extension) of the folder: the compiled ".mlmodelc" when it exists,
    // else the ".mlpackage" compiled for this load only; ASRError::processingFailed("CAM++ model
    // not found: " + name) when neither exists. Compile and open errors pass on.
    static ModelHandle loadModel(std::string_view name, const std::filesystem::path& folder,
                                 const platform::ml::ModelConfiguration& configuration);
};

// Turns one whole 16 kHz recording into a unit-length CAM++ voice print: one prediction of each
// network, no chunking and no length limits. Two prints compare by their dot product (cosine).
//
// Safe from any thread: an instance serialises its embeddings with its own mutex, so two calls
// never run at once and later callers wait their turn. The models never change after creation
// and nothing is carried from one embedding to the next.
class CampPlusEmbedder {
public:
    // The length of the published network's prints; embed returns whatever the network gives.
    static constexpr int embeddingDim = 192;

    explicit CampPlusEmbedder(CampPlusModels models);
    virtual ~CampPlusEmbedder() = default;
    CampPlusEmbedder(const CampPlusEmbedder&) = delete;
    CampPlusEmbedder& operator=(const CampPlusEmbedder&) = delete;

    // An embedder over CampPlusModels::downloadAndLoad; its errors pass on.
    static std::shared_ptr<CampPlusEmbedder> load(const ProgressHandler& progressHandler = {},
                                                  const ModelHub::TransferContext& context = {});

    // The whole file converted to 16 kHz mono first; the converter's errors pass on.
    virtual std::vector<float> embed(const std::filesystem::path& audioURL);
    // Samples already 16 kHz mono float (the 16-bit range is ±1). Model errors pass on; a missing
    // "features" or "embedding" array is ASRError::processingFailed.
    virtual std::vector<float> embed(std::span<const float> audio);

    // The dot product over the shorter length; 0 when either is empty. Prints of embed are unit
    // length, so this is their cosine similarity.
    static float cosine(std::span<const float> a, std::span<const float> b);

    const CampPlusModels& models() const { return models_; }

private:
    std::vector<float> embedLocked(std::span<const float> audio) const;

    const CampPlusModels models_;
    std::mutex embedMutex_;
};

}  // namespace coravox
