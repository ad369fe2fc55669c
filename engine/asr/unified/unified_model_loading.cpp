/*
 * Chooses compute units for the unified models and opens the encoder with them. loadEncoder passes
 * the caller's request through encoderConfiguration before loading, and adds a log entry when an
 * int8 load fails; the small-model configuration and the folder lookup stand on their own.
 */
#include "engine/asr/unified/unified_model_loading.h"

#include <exception>
#include <string>

#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/core/repo.h"
#include "engine/foundation/ml/ml_model_configuration_utils.h"
#include "platform/ml/model_loader.h"

namespace coravox::UnifiedModelLoading {

using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;

ModelConfiguration defaultConfiguration() {
    return MLModelConfigurationUtils::defaultConfiguration(ComputeUnits::cpuAndNeuralEngine);
}

ModelConfiguration smallModelConfiguration() {
    // Starts from a plain configuration, not from defaultConfiguration(), so none of that one's
    // settings carry over.
    ModelConfiguration configuration;
    configuration.computeUnits = ComputeUnits::cpuOnly;
    return configuration;
}

ModelConfiguration encoderConfiguration(UnifiedEncoderPrecision precision, const ModelConfiguration& requested) {
    // Both conditions must hold: int8 with cpuOnly is left alone, and so is fp16 with all.
    if (precision == UnifiedEncoderPrecision::int8 && requested.computeUnits == ComputeUnits::all) {
        // A fresh object, so other settings of the request are dropped in this case.
        ModelConfiguration configuration;
        configuration.computeUnits = ComputeUnits::cpuAndNeuralEngine;
        return configuration;
    }
    return requested;
}

std::shared_ptr<platform::ml::Model> loadEncoder(const std::filesystem::path& location,
                                                 UnifiedEncoderPrecision precision,
                                                 const ModelConfiguration& requested, const AppLogger& logger) {
    try {
        return platform::ml::loadModel(location, encoderConfiguration(precision, requested));
    } catch (...) {
        if (precision == UnifiedEncoderPrecision::int8) {
            logger.error(std::string(int8EncoderFailureMessage) + describeError(std::current_exception()));
        }
        // Rethrows the current exception with its type intact, so callers can still catch it by
        // that type.
        throw;
    }
}

std::filesystem::path modelFolder(const std::filesystem::path& root) {
    return root / std::string(folderName(Repo::parakeetUnified));
}

}  // namespace coravox::UnifiedModelLoading
