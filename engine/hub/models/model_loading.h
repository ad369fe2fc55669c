#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/core/repo.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"
#include "platform/ml/model.h"
#include "platform/ml/model_configuration.h"

// The load side of the model hub: the cache checked, what is missing downloaded, the models
// loaded; a load that fails for a reason a download can cure deletes the folder and tries once
// more, and a second failure gets the size diagnosis in the log.
namespace coravox::ModelHub {

// Runs `load` on a cache holding `requiredFiles`; throws the second failure (or the first one
// that a re-download cannot cure). `load` may run twice.
template <class Result>
Result loadWithRecovery(Repo repo, const std::filesystem::path& directory, const std::set<std::string>& requiredFiles,
                        const std::optional<std::string>& variant, const DownloadConfig& config,
                        const ProgressHandler& progressHandler, const std::function<Result()>& load,
                        const TransferContext& context = {});

// The non-template body of loadWithRecovery.
void loadWithRecoveryErased(Repo repo, const std::filesystem::path& directory,
                            const std::set<std::string>& requiredFiles, const std::optional<std::string>& variant,
                            const DownloadConfig& config, const ProgressHandler& progressHandler,
                            const std::function<void()>& load, const TransferContext& context);

template <class Result>
Result loadWithRecovery(Repo repo, const std::filesystem::path& directory, const std::set<std::string>& requiredFiles,
                        const std::optional<std::string>& variant, const DownloadConfig& config,
                        const ProgressHandler& progressHandler, const std::function<Result()>& load,
                        const TransferContext& context) {
    std::optional<Result> result;
    loadWithRecoveryErased(repo, directory, requiredFiles, variant, config, progressHandler,
                           [&] { result.emplace(load()); }, context);
    return std::move(*result);
}

using LoadedModels = std::map<std::string, std::shared_ptr<platform::ml::Model>>;

// Loads the compiled models (".mlmodelc" folders of the repository folder) in list order, each
// timed, downloading what is missing first; one recovery pass as loadWithRecovery.
LoadedModels loadModels(Repo repo, const std::vector<std::string>& modelNames, const std::filesystem::path& directory,
                        platform::ml::ComputeUnits computeUnits, const std::optional<std::string>& variant = std::nullopt,
                        const DownloadConfig& config = {}, const ProgressHandler& progressHandler = {},
                        const TransferContext& context = {});

// Logs whether the cache holds files shorter than the hub publishes or is intact; never throws,
// changes nothing, silent in offline mode.
void diagnoseLoadFailure(Repo repo, const std::filesystem::path& directory, const std::set<std::string>& names,
                         const TransferContext& context = {});

}  // namespace coravox::ModelHub
