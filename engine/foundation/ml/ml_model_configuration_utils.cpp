/*
 * Prepares what is needed to load a model: its configuration, the folder it lives in, and the
 * choice between a compiled bundle and a package. The folder functions only compose paths and
 * leave the disk alone; loadCompiledOrPackage is the one that looks at files.
 */
#include "engine/foundation/ml/ml_model_configuration_utils.h"

#include <string>
#include <system_error>

#include "platform/files/data_directory.h"
#include "platform/ml/model_loader.h"

namespace coravox::MLModelConfigurationUtils {

platform::ml::ModelConfiguration defaultConfiguration(platform::ml::ComputeUnits computeUnits) {
    platform::ml::ModelConfiguration configuration;
    configuration.allowLowPrecisionAccumulationOnGPU = true;
    configuration.computeUnits = computeUnits;
    return configuration;
}

ModelsDirectoryError::ModelsDirectoryError()
    : std::runtime_error(
          "No folder for the models: neither XDG_DATA_HOME nor a home folder is known, and the shared temporary "
          "folder is not used because other users can write to it.") {}

std::filesystem::path modelsDirectoryIn(const std::optional<std::filesystem::path>& dataFolder,
                                        std::optional<Repo> repo) {
    // Another user could plant or swap models in a shared folder, so there is no stand-in.
    if (!dataFolder) throw ModelsDirectoryError();
    std::filesystem::path directory = *dataFolder / "Coravox" / "Models";
    // The folder name may itself hold a slash, in which case the repository sits several levels
    // below "Models".
    if (repo) directory /= std::string(folderName(*repo));
    return directory;
}

std::filesystem::path defaultModelsDirectory(std::optional<Repo> repo) {
    return modelsDirectoryIn(platform::applicationSupportDirectory(), repo);
}

std::shared_ptr<platform::ml::Model> loadCompiledOrPackage(const std::filesystem::path& folder, std::string_view name,
                                                           const platform::ml::ModelConfiguration& configuration) {
    // With an error code, exists reports false instead of throwing when the path cannot be
    // examined, so such a file is treated as absent.
    std::error_code error;
    // The extension is appended to the text rather than set with replace_extension, which would
    // cut a name at its last dot: "a.b" must become "a.b.mlmodelc".
    const std::filesystem::path compiled = folder / (std::string(name) + ".mlmodelc");
    // Checked first because a compiled bundle skips the compile step that a package goes through
    // on each call.
    if (std::filesystem::exists(compiled, error)) return platform::ml::loadModel(compiled, configuration);
    const std::filesystem::path package = folder / (std::string(name) + ".mlpackage");
    if (std::filesystem::exists(package, error)) {
        return platform::ml::loadModel(platform::ml::compileModel(package), configuration);
    }
    return nullptr;
}

}  // namespace coravox::MLModelConfigurationUtils
