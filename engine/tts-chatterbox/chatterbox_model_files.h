#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/core/repo.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/file_download.h"

namespace platform::ml {
class Model;
}

// The file handling both Chatterbox model sets share: the auxiliary fetches and the model loads.
namespace coravox::ChatterboxModelFiles {

// Fetches, one after another, each of `names` missing from repoDirectory from
// "<base URL>/<repository id after overrides>/resolve/main/<name>" with the description
// descriptionPrefix + name, written atomically. Throws ModelRegistry::Error::invalidURL, the
// fetch's error or the file system's; files written before a failure stay.
void fetchMissing(const std::filesystem::path& repoDirectory, Repo repo, const std::vector<std::string>& names,
                  std::string_view descriptionPrefix, const AppLogger& logger,
                  const ModelHub::TransferContext& context);

// A bundle loaded on CPU and GPU, never the Neural Engine.
std::shared_ptr<platform::ml::Model> loadOnCpuAndGPU(const std::filesystem::path& bundle);

}  // namespace coravox::ChatterboxModelFiles
