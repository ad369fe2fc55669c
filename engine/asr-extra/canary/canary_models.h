#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "engine/foundation/core/engine_enums.h"
#include "engine/foundation/text/tokenizer.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"
#include "platform/ml/model.h"
#include "platform/ml/model_configuration.h"

namespace coravox {

// A loaded Canary model set: the mel front end, the encoder, the decoder run over the whole
// token sequence, the projection head and the token table. Copies share everything.
struct CanaryModels {
    using ModelHandle = std::shared_ptr<platform::ml::Model>;

    ModelHandle preprocessor;
    ModelHandle encoder;
    ModelHandle decoder;
    ModelHandle projection;
    std::shared_ptr<const Tokenizer> tokenizer;

    // "Coravox/Models" in the user's data folder; MLModelConfigurationUtils::ModelsDirectoryError
    // when there is none (never a shared temporary folder, where another user could plant models).
    static std::filesystem::path defaultCacheDirectory();
    // defaultCacheDirectory() / "canary-1b-v2", where the hub keeps the repository.
    static std::filesystem::path modelDirectory();

    // The model set of the precision through the hub's load with recovery: what is missing or
    // incomplete is downloaded, and a first load that fails deletes the folder and tries once
    // more, so an interrupted download heals instead of failing every later load.
    static CanaryModels downloadAndLoad(CanaryPrecision precision, const ProgressHandler& progressHandler = {},
                                        const ModelHub::TransferContext& context = {});
    // Brings the set to modelDirectory() and returns it; with `force` the folder is removed first.
    static std::filesystem::path download(CanaryPrecision precision, bool force,
                                          const ProgressHandler& progressHandler = {},
                                          const ModelHub::TransferContext& context = {});
    // The four models and the token table of the folder; no hub.
    static CanaryModels load(const std::filesystem::path& directory, CanaryPrecision precision);
    // Whether the hub would find nothing to fetch: every entry present and, for a compiled
    // bundle, complete without partial items.
    static bool modelsExist(const std::filesystem::path& directory, CanaryPrecision precision);

    // `baseName`.mlmodelc, else `baseName`.mlpackage compiled afresh; ASRError::processingFailed
    // "Canary model not found: " + baseName when neither is there.
    static ModelHandle loadModel(std::string_view baseName, const std::filesystem::path& directory,
                                 const platform::ml::ModelConfiguration& configuration);

    // The encoder's and decoder's base names of the precision.
    static std::string_view encoderName(CanaryPrecision precision);
    static std::string_view decoderName(CanaryPrecision precision);
};

}  // namespace coravox
