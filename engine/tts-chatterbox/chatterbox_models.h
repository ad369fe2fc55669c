#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"
#include "engine/tts-chatterbox/chatterbox_geometry.h"
#include "engine/tts-chatterbox/chatterbox_tables.h"

namespace platform::ml {
class Model;
}

namespace coravox {

class ChatterboxTokenizer;

// The loaded Chatterbox multilingual model set. A plain value; copies share the models, the
// tokenizer, the tables and the voice, none of which changes once loaded.
struct ChatterboxModels {
    std::shared_ptr<platform::ml::Model> prefill;  // every model on CPU and GPU
    std::shared_ptr<platform::ml::Model> decode;   // stateful
    std::shared_ptr<platform::ml::Model> flow;
    std::shared_ptr<platform::ml::Model> vocoder;
    std::shared_ptr<const ChatterboxTokenizer> tokenizer;
    std::shared_ptr<const ChatterboxTables> tables;
    std::shared_ptr<const ChatterboxTables::Voice> voice;
    std::filesystem::path repoDir;

    // What loadAssets reads and checks against each other.
    struct Assets {
        std::shared_ptr<const ChatterboxTokenizer> tokenizer;
        std::shared_ptr<const ChatterboxTables> tables;
        std::shared_ptr<const ChatterboxTables::Voice> voice;
    };

    // Makes the four bundles and the three auxiliary files present in
    // directory/"chatterbox-multilingual" (default: the speech-synthesis cache's "Models",
    // created when missing; a caller's folder is used as it is), fetching what is missing, then
    // loads the models and the assets. A complete copy touches no network. Errors pass through as
    // they came. `context` carries the stop request and the environment of every transfer; the
    // tables are checked against the geometry's hidden size.
    static ChatterboxModels downloadAndLoad(const std::optional<std::filesystem::path>& directory = std::nullopt,
                                            const ProgressHandler& progressHandler = {},
                                            const ModelHub::TransferContext& context = {},
                                            const ChatterboxGeometry& geometry = ChatterboxGeometry::full());

    // Fetches, one after another, each auxiliary file missing from repoDirectory, from
    // "<base URL>/<repository id after overrides>/resolve/main/<name>", each written atomically.
    // Throws ModelRegistry::Error::invalidURL, the fetch's error or the file system's; files
    // written before a failure stay.
    static void ensureAuxFiles(const std::filesystem::path& repoDirectory,
                               const ModelHub::TransferContext& context = {});

    // Reads the tokenizer, the tables and the voice and checks them against each other.
    static Assets loadAssets(const std::filesystem::path& repoDirectory,
                             const ChatterboxGeometry& geometry = ChatterboxGeometry::full());

    // The speech-synthesis cache folder followed by "Models", created when missing.
    static std::filesystem::path cacheModelsDirectory();
    // modelsDirectory/"chatterbox-multilingual".
    static std::filesystem::path repoDirectory(const std::filesystem::path& modelsDirectory);
    // The seven repository-relative names the completeness test checks, in order: the four
    // bundles, then the auxiliary files.
    static std::vector<std::string> requiredItems();

    // Category "ChatterboxModels" under the default subsystem; made once.
    static const AppLogger& logger();
};

}  // namespace coravox
