#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/foundation/core/engine_enums.h"
#include "engine/foundation/core/repo.h"
#include "engine/hub/download/file_download.h"
#include "platform/ml/model.h"
#include "platform/ml/model_configuration.h"

namespace coravox {

// CtcModelVariant and its raw values ("ctc110m", "ctc06b") are declared with the engine's other
// raw-value enumerations; here are its facts.
std::string_view displayName(CtcModelVariant variant);
Repo repo(CtcModelVariant variant);

// The separate Parakeet CTC model that vocabulary boosting scores terms on: the mel front end,
// the encoder with its CTC head and the token table. Copies share the models.
struct CtcModels {
    using ModelHandle = std::shared_ptr<platform::ml::Model>;
    // Token id to token text; its size is the blank id the spotter is given.
    using Vocabulary = std::unordered_map<std::int64_t, std::string>;

    ModelHandle melSpectrogram;  // audio samples to mel features
    ModelHandle encoder;         // mel features to per-frame log-probabilities
    platform::ml::ModelConfiguration configuration;  // what the models were requested with
    Vocabulary vocabulary;
    CtcModelVariant variant = CtcModelVariant::ctc110m;

    // CPU and Neural Engine, low-precision accumulation on the GPU allowed.
    static platform::ml::ModelConfiguration defaultConfiguration();
    // The user's data folder, then "Coravox", "Models" and the variant's folder name;
    // MLModelConfigurationUtils::ModelsDirectoryError without a data folder.
    static std::filesystem::path defaultCacheDirectory(CtcModelVariant variant);
    // Whether both compiled models and "vocab.json" exist in the folder.
    static bool modelsExist(const std::filesystem::path& folder);

    // The hub keeps a repository in the folder of its name: the folder itself (made absolute)
    // when it is named so, else the sibling of that name. Never a root.
    static std::filesystem::path repositoryFolder(const std::filesystem::path& folder, CtcModelVariant variant);

    // Brings the repository's files to repositoryFolder(folder or the default cache folder) and
    // returns that folder; with `force` that folder, and only it, is deleted first. Errors of the
    // hub and of the deletion pass on; an empty path fails with AsrModelsError::downloadFailed
    // before anything happens.
    static std::filesystem::path download(const std::optional<std::filesystem::path>& folder, CtcModelVariant variant,
                                          bool force, const ModelHub::TransferContext& context = {});
    // Both models through the hub from the folder's parent (downloading what is missing, the token
    // table included, and recovering there), the token table from the folder itself.
    static CtcModels load(const std::filesystem::path& folder, CtcModelVariant variant,
                          const ModelHub::TransferContext& context = {});
    // The model files of the folder, each compiled and loaded again when it does not load as
    // stored; no hub.
    static CtcModels loadDirect(const std::filesystem::path& folder, CtcModelVariant variant);
    // download without force, then load from the folder it returns.
    static CtcModels downloadAndLoad(const std::optional<std::filesystem::path>& folder, CtcModelVariant variant,
                                     const ModelHub::TransferContext& context = {});

    // The folder's "vocab.json": AsrModelsError::modelNotFound when missing; read and parse
    // failures pass on; a document that is not an object of strings gives an empty table.
    static Vocabulary loadVocabulary(const std::filesystem::path& folder);
    // "cpuOnly", "cpuAndGPU", "all", "cpuAndNeuralEngine" or "unknown".
    static std::string_view computeUnitsName(platform::ml::ComputeUnits units);
};

}  // namespace coravox
