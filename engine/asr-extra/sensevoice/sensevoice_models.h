#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "engine/foundation/core/engine_enums.h"
#include "engine/foundation/text/token_language_filter.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"
#include "platform/files/data_directory.h"
#include "platform/ml/model.h"
#include "platform/ml/model_configuration.h"

namespace coravox {

// SenseVoiceEncoderPrecision and its raw values ("fp16", "int8", "fp32") are declared with the
// engine's other raw-value enumerations; here are its facts.
// "SenseVoiceSmall", "SenseVoiceSmall_int8" or "SenseVoiceSmall_fp32".
std::string_view encoderBundleName(SenseVoiceEncoderPrecision precision);
// CPU and Neural Engine for fp16 and int8; every unit for fp32.
platform::ml::ComputeUnits encoderComputeUnits(SenseVoiceEncoderPrecision precision);

// The SenseVoice Small model set: the preprocessor (waveform to feature frames), the CTC encoder
// of one precision (feature frames to per-frame token logits) and the token table. Copies share
// the two models. The operations are independent and keep nothing between calls.
struct SenseVoiceModels {
    using ModelHandle = std::shared_ptr<platform::ml::Model>;
    using Vocabulary = TokenVocabulary;

    ModelHandle preprocessor;
    ModelHandle encoder;
    Vocabulary vocabulary;

    // The set of the precision from the engine's model cache, downloading what is missing; a load
    // that fails makes the hub clear the folder and try once more. Errors of the hub, of loading
    // and ModelsDirectoryError (no per-user data folder) pass on.
    static SenseVoiceModels downloadAndLoad(SenseVoiceEncoderPrecision precision,
                                            const ProgressHandler& progressHandler = {},
                                            const ModelHub::TransferContext& context = {});
    // Makes the precision's files present in the cache's "sensevoice-small" folder and returns
    // that folder; `force` removes the folder first (a failed removal is ignored).
    static std::filesystem::path download(SenseVoiceEncoderPrecision precision, bool force,
                                          const ProgressHandler& progressHandler = {},
                                          const ModelHub::TransferContext& context = {});
    // Loads from a folder that already holds the files; no network, nothing changed on disk.
    static SenseVoiceModels load(const std::filesystem::path& from, SenseVoiceEncoderPrecision precision);
    // Whether none of the precision's required files needs a download in the folder.
    static bool modelsExist(const std::filesystem::path& at, SenseVoiceEncoderPrecision precision) noexcept;

    // The models root: the data folder, then "Coravox" and "Models". Without a per-user data
    // folder MLModelConfigurationUtils::ModelsDirectoryError: the shared temporary folder is never
    // used, since another user could plant models there.
    static std::filesystem::path defaultCacheDirectory(
        const std::optional<std::filesystem::path>& dataFolder = platform::applicationSupportDirectory());
    // root / "sensevoice-small".
    static std::filesystem::path repositoryFolder(const std::filesystem::path& root);
    // The preprocessor's bundle, the precision's encoder bundle and "vocab.json".
    static std::set<std::string> requiredFiles(SenseVoiceEncoderPrecision precision);
    // The preprocessor runs on the CPU only; the encoder on encoderComputeUnits. Nothing else set.
    static platform::ml::ModelConfiguration preprocessorConfiguration();
    static platform::ml::ModelConfiguration encoderConfiguration(SenseVoiceEncoderPrecision precision);
    // The bundle `name` (no extension) of the folder: the compiled ".mlmodelc" when it exists,
    // else the ".mlpackage" compiled first; ASRError::processingFailed("SenseVoice model not
    // found: " + name) when neither exists. Compile and load errors pass on.
    static ModelHandle loadModel(std::string_view name, const std::filesystem::path& in,
                                 const platform::ml::ModelConfiguration& configuration);
    // The folder's "vocab.json": an array of strings (position = id) or an object of strings
    // with decimal keys (other keys skipped). Read errors pass on; any other document is
    // ASRError::processingFailed("Failed to parse vocab.json (expected array or dict)").
    static Vocabulary loadVocabulary(const std::filesystem::path& from);
};

}  // namespace coravox
