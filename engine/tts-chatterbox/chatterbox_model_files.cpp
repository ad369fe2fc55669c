/*
 * Fetches the auxiliary files a model folder lacks and loads model bundles with a fixed choice of
 * compute units. Whether a file is fetched depends on its presence alone, so a repeated call
 * resumes after the last file written.
 */
#include "engine/tts-chatterbox/chatterbox_model_files.h"

#include <system_error>

#include "engine/hub/download/asset_downloader.h"
#include "engine/hub/download/model_hub.h"
#include "engine/hub/models/model_registry.h"
#include "platform/files/file_access.h"
#include "platform/ml/model.h"
#include "platform/ml/model_configuration.h"
#include "platform/ml/model_loader.h"

namespace coravox::ChatterboxModelFiles {

namespace fs = std::filesystem;

void fetchMissing(const fs::path& repoDirectory, Repo repo, const std::vector<std::string>& names,
                  std::string_view descriptionPrefix, const AppLogger& logger,
                  const ModelHub::TransferContext& context) {
    // An environment given in the context replaces the process's own when the URL is resolved.
    const Environment& environment = context.environment ? *context.environment : processEnvironment();
    for (const std::string& name : names) {
        const fs::path target = repoDirectory / name;
        if (platform::fileExists(target)) continue;
        // A name may contain folders, whose parents must exist before the write.
        fs::create_directories(target.parent_path());
        // Always "main": the auxiliary files do not follow the revision overrides.
        const std::string url = ModelRegistry::resolveModel(remotePath(repo), name, "main", environment);
        const std::string body = AssetDownloader::fetchData(url, std::string(descriptionPrefix) + name,
                                                            ModelHub::session(), logger, context.stop);
        // The atomic write is what lets the check above trust presence: an interrupted write
        // leaves no partial file under the final name to be skipped next time.
        platform::writeFileAtomically(target, body);
    }
}

std::shared_ptr<platform::ml::Model> loadOnCpuAndGPU(const fs::path& bundle) {
    platform::ml::ModelConfiguration configuration;
    configuration.computeUnits = platform::ml::ComputeUnits::cpuAndGPU;
    return platform::ml::loadModel(bundle, configuration);
}

}  // namespace coravox::ChatterboxModelFiles
