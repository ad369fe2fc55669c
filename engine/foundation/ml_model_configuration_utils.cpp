#include "engine/foundation/ml_model_configuration_utils.h"

#include "platform/files/data_directory.h"

namespace coravox::MLModelConfigurationUtils {

platform::ml::ModelConfiguration defaultConfiguration(platform::ml::ComputeUnits computeUnits) {
    platform::ml::ModelConfiguration configuration;
    configuration.allowLowPrecisionAccumulationOnGPU = true;
    configuration.computeUnits = computeUnits;
    return configuration;
}

std::filesystem::path defaultModelsDirectory(std::optional<Repo> repo) {
    // Without a home folder the models go to the temporary folder rather than nowhere.
    std::filesystem::path directory =
        platform::applicationSupportDirectory().value_or(std::filesystem::temp_directory_path()) / "Coravox" / "Models";
    if (repo) directory /= std::string(folderName(*repo));
    return directory;
}

}  // namespace coravox::MLModelConfigurationUtils
