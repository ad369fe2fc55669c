#include "engine/foundation/ml_model_configuration_utils.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace coravox::MLModelConfigurationUtils {

namespace {

std::filesystem::path applicationSupportDirectory() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data && std::filesystem::path(data).is_absolute()) {
        return data;
    }
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) home = entry->pw_dir;
    }
    if (home && *home) return std::filesystem::path(home) / ".local" / "share";
    return std::filesystem::temp_directory_path();
}

}  // namespace

platform::ml::ModelConfiguration defaultConfiguration(platform::ml::ComputeUnits computeUnits) {
    platform::ml::ModelConfiguration configuration;
    configuration.allowLowPrecisionAccumulationOnGPU = true;
    configuration.computeUnits = computeUnits;
    return configuration;
}

std::filesystem::path defaultModelsDirectory(std::optional<Repo> repo) {
    std::filesystem::path directory = applicationSupportDirectory() / "Coravox" / "Models";
    if (repo) directory /= std::string(folderName(*repo));
    return directory;
}

}  // namespace coravox::MLModelConfigurationUtils
