#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/foundation/core/engine_enums.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"
#include "engine/tts-chatterbox/chatterbox_geometry.h"
#include "engine/tts-chatterbox/chatterbox_tables.h"

namespace platform::ml {
class Model;
}

namespace coravox {

class ChatterboxNanoTokenizer;

// The loaded Chatterbox nano model set for one output capacity. A plain value; copies share the
// models, the tokenizer, the tables and the voice, none of which changes once loaded.
struct ChatterboxNanoModels {
    std::shared_ptr<platform::ml::Model> prefill;  // every model on CPU and GPU
    std::shared_ptr<platform::ml::Model> decode;   // stateful
    std::shared_ptr<platform::ml::Model> flow;     // the capacity's
    std::shared_ptr<platform::ml::Model> vocoder;  // the capacity's
    ChatterboxNanoOutputCapacity capacity = ChatterboxNanoOutputCapacity::standard;
    std::shared_ptr<const ChatterboxNanoTokenizer> tokenizer;
    std::shared_ptr<const ChatterboxTables::Nano> tables;
    std::shared_ptr<const ChatterboxTables::Voice> voice;
    std::filesystem::path repoDir;

    struct Assets {
        std::shared_ptr<const ChatterboxNanoTokenizer> tokenizer;
        std::shared_ptr<const ChatterboxTables::Nano> tables;
        std::shared_ptr<const ChatterboxTables::Voice> voice;
    };

    // As ChatterboxModels::downloadAndLoad, in directory/"chatterbox-nano", with the capacity's
    // flow and vocoder bundles (the hub variant "extended" for the extended capacity).
    static ChatterboxNanoModels downloadAndLoad(
        const std::optional<std::filesystem::path>& directory, ChatterboxNanoOutputCapacity capacity,
        const ProgressHandler& progressHandler = {}, const ModelHub::TransferContext& context = {},
        const std::optional<ChatterboxNanoGeometry>& geometry = std::nullopt);  // none: the capacity's full one

    // The five auxiliary files, as ChatterboxModels::ensureAuxFiles.
    static void ensureAuxFiles(const std::filesystem::path& repoDirectory,
                               const ModelHub::TransferContext& context = {});

    static Assets loadAssets(const std::filesystem::path& repoDirectory,
                             const ChatterboxNanoGeometry& geometry =
                                 ChatterboxNanoGeometry::full(ChatterboxNanoOutputCapacity::standard));

    static std::filesystem::path cacheModelsDirectory();
    // modelsDirectory/"chatterbox-nano".
    static std::filesystem::path repoDirectory(const std::filesystem::path& modelsDirectory);
    // The nine names the completeness test checks for the capacity, in order: prefill, decode,
    // the capacity's flow and vocoder, then the auxiliary files.
    static std::vector<std::string> requiredItems(ChatterboxNanoOutputCapacity capacity);

    // Category "ChatterboxNanoModels" under the default subsystem; made once.
    static const AppLogger& logger();
};

}  // namespace coravox
