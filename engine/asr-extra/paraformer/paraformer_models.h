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

// "ParaformerEncoder" / "ParaformerEncoder_int8" and "ParaformerDecoder" / "ParaformerDecoder_int8".
std::string_view paraformerEncoderName(ParaformerPrecision precision);
std::string_view paraformerDecoderName(ParaformerPrecision precision);

// The Paraformer-large Mandarin model set: waveform to features, features to encoder frames,
// frames to one firing weight each, frames and acoustic embeddings to token logits, and the
// token table. Copies share the four models.
struct ParaformerModels {
    using ModelHandle = std::shared_ptr<platform::ml::Model>;
    using Vocabulary = TokenVocabulary;

    ModelHandle preprocessor;
    ModelHandle encoder;
    ModelHandle cifAlphas;
    ModelHandle decoder;
    Vocabulary vocabulary;

    // The precision's set from the engine's model cache, downloading what is missing; the hub
    // retries a failed load once after clearing the folder. Hub and load errors pass on, and so
    // does ModelsDirectoryError when there is no per-user data folder.
    static ParaformerModels downloadAndLoad(ParaformerPrecision precision, const ProgressHandler& progressHandler = {},
                                            const ModelHub::TransferContext& context = {});
    // Makes the precision's files present in the "paraformer-large-zh" folder of the cache and
    // returns it; `force` removes the folder first (a failed removal is ignored).
    static std::filesystem::path download(ParaformerPrecision precision, bool force,
                                          const ProgressHandler& progressHandler = {},
                                          const ModelHub::TransferContext& context = {});
    // From a folder that already holds the files; never the network.
    static ParaformerModels load(const std::filesystem::path& from, ParaformerPrecision precision);
    static bool modelsExist(const std::filesystem::path& at, ParaformerPrecision precision) noexcept;

    // The data folder, then "Coravox" and "Models". Without a per-user data folder
    // ModelsDirectoryError: the shared temporary folder is never used, since another user could
    // plant models there.
    static std::filesystem::path defaultCacheDirectory(
        const std::optional<std::filesystem::path>& dataFolder = platform::applicationSupportDirectory());
    // root / "paraformer-large-zh".
    static std::filesystem::path repositoryFolder(const std::filesystem::path& root);
    // The five names the precision needs.
    static std::set<std::string> requiredModelFiles(ParaformerPrecision precision);
    // The preprocessor runs on the CPU only, the other three on CPU and Neural Engine.
    static platform::ml::ModelConfiguration preprocessorConfiguration();
    static platform::ml::ModelConfiguration networkConfiguration();
    // name.mlmodelc of the folder, else name.mlpackage compiled first (into the platform's own
    // place, so every load compiles again); ASRError::processingFailed("Paraformer model not
    // found: " + name) when neither exists.
    static ModelHandle loadModel(std::string_view name, const std::filesystem::path& in,
                                 const platform::ml::ModelConfiguration& configuration);
    // "vocab.json": an array of strings (position = id) or an object of strings keyed by decimal
    // ids (other keys skipped); anything else ASRError::processingFailed("Failed to parse
    // vocab.json (expected array or dict)"). Read errors pass on.
    static Vocabulary loadVocabulary(const std::filesystem::path& from);
};

}  // namespace coravox
