#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "engine/foundation/core/repo.h"
#include "platform/ml/model.h"
#include "platform/ml/model_configuration.h"

namespace coravox::MLModelConfigurationUtils {

// A configuration with the given compute units and low-precision accumulation
// on the GPU allowed; nothing else set.
platform::ml::ModelConfiguration defaultConfiguration(platform::ml::ComputeUnits computeUnits);

// No per-user data folder to keep the models in.
class ModelsDirectoryError : public std::runtime_error {
public:
    ModelsDirectoryError();
};

// The application-support folder ($XDG_DATA_HOME, else ~/.local/share), then
// "Coravox", "Models" and, with a repository, its folder name. Creates nothing.
// Without a data folder ModelsDirectoryError: models never go to a folder that
// other users can write, such as the temporary folder.
std::filesystem::path defaultModelsDirectory(std::optional<Repo> repo = std::nullopt);
// The same below the given data folder (none: ModelsDirectoryError).
std::filesystem::path modelsDirectoryIn(const std::optional<std::filesystem::path>& dataFolder,
                                        std::optional<Repo> repo = std::nullopt);

// The model `name` in `folder`: its compiled bundle (".mlmodelc") when there is one, else its
// package (".mlpackage") compiled for this load only (the compiled copy goes where the platform
// keeps compiled models, never into the folder); null when the folder holds neither. Load and
// compile errors pass through.
std::shared_ptr<platform::ml::Model> loadCompiledOrPackage(const std::filesystem::path& folder, std::string_view name,
                                                           const platform::ml::ModelConfiguration& configuration);

}  // namespace coravox::MLModelConfigurationUtils
