#pragma once

#include <filesystem>
#include <optional>

#include "engine/hub/repo.h"
#include "platform/ml/model_configuration.h"

namespace coravox::MLModelConfigurationUtils {

// A configuration with the given compute units and low-precision accumulation
// on the GPU allowed; nothing else set.
platform::ml::ModelConfiguration defaultConfiguration(platform::ml::ComputeUnits computeUnits);

// The application-support folder ($XDG_DATA_HOME, else ~/.local/share), then
// "Coravox", "Models" and, with a repository, its folder name. Creates nothing.
// Without a home folder the system's temporary folder stands in.
std::filesystem::path defaultModelsDirectory(std::optional<Repo> repo = std::nullopt);

}  // namespace coravox::MLModelConfigurationUtils
