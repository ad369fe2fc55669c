#pragma once

#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/system/app_logger.h"
#include "platform/files/file_access.h"
#include "platform/ml/ml_error.h"
#include "platform/ml/model_loader.h"
#include "platform/ml/model_configuration.h"

namespace coravox {

// Loads one compiled model of a synthesizer family from its repository folder. Nothing at
// folder/name is the family's Error::modelFileNotFound(name); a model no backend on this system
// opens passes through as the model layer's MLError(unsupportedModel), since downloading it
// again cannot help; any other failed load is Error::corruptedModel(name, cause). With a logger,
// a success is logged as "Loaded <name>".
template <class Error>
std::shared_ptr<platform::ml::Model> loadSynthesizerModel(const std::filesystem::path& folder, std::string_view name,
                                                          const platform::ml::ModelConfiguration& configuration,
                                                          const AppLogger* logger = nullptr) {
    const std::filesystem::path location = folder / name;
    if (!platform::fileExists(location)) throw Error::modelFileNotFound(std::string(name));
    std::shared_ptr<platform::ml::Model> model;
    try {
        model = platform::ml::loadModel(location, configuration);
    } catch (const platform::ml::MLError& error) {
        if (error.kind() == platform::ml::MLError::Kind::unsupportedModel) throw;
        throw Error::corruptedModel(std::string(name), describeError(std::current_exception()));
    } catch (...) {
        throw Error::corruptedModel(std::string(name), describeError(std::current_exception()));
    }
    if (logger) logger->info("Loaded " + std::string(name));
    return model;
}

}  // namespace coravox
