#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/core/engine_enums.h"
#include "platform/ml/model.h"
#include "platform/ml/model_configuration.h"

// What both unified Parakeet recognisers do alike when they open their models.
namespace coravox::UnifiedModelLoading {

inline constexpr std::string_view int8EncoderFailureMessage =
    "int8 unified encoder failed to load. On some A-series chips (A16 verified) it cannot build an execution plan "
    "on any compute unit even from an intact download — retry with encoderPrecision: .fp16 (issue #828). "
    "Underlying error: ";

// The recognisers' configuration when the caller gives none: CPU and Neural Engine, low-precision
// accumulation on the GPU allowed.
platform::ml::ModelConfiguration defaultConfiguration();

// The decoder and the joint run per token, on the CPU only.
platform::ml::ModelConfiguration smallModelConfiguration();

// The int8 encoder cannot run on every unit, so a request for all of them becomes CPU and Neural
// Engine (nothing else set); any other request, and any fp16 request, is used as it is.
platform::ml::ModelConfiguration encoderConfiguration(UnifiedEncoderPrecision precision,
                                                      const platform::ml::ModelConfiguration& requested);

// Loads the encoder bundle with encoderConfiguration(precision, requested). A failed int8 load
// is logged at error level with int8EncoderFailureMessage and the error's description; the
// error itself passes on in either precision.
std::shared_ptr<platform::ml::Model> loadEncoder(const std::filesystem::path& location,
                                                 UnifiedEncoderPrecision precision,
                                                 const platform::ml::ModelConfiguration& requested,
                                                 const AppLogger& logger);

// Where the repository's files live under a model root: root / "parakeet-unified-en-0.6b".
std::filesystem::path modelFolder(const std::filesystem::path& root);

}  // namespace coravox::UnifiedModelLoading
