#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"

namespace platform::ml {
class Model;
}

namespace coravox {

class ByteLevelBpeTokenizer;

// The loaded NeuTTS-2E model set: the prefill and decode halves of the language model, the
// codec decoder, the tokenizer and the repository folder whose "samples" hold the speaker
// references. A plain value; copies share the loaded models and the tokenizer.
struct NeuTtsModels {
    std::shared_ptr<platform::ml::Model> prefill;  // all compute units
    std::shared_ptr<platform::ml::Model> decode;   // CPU and GPU, stateful
    std::shared_ptr<platform::ml::Model> codec;    // CPU and Neural Engine
    std::shared_ptr<const ByteLevelBpeTokenizer> tokenizer;
    std::filesystem::path repoDir;

    // Makes every file the family needs present in cacheDirectory/"neutts-2e" (default: the
    // speech-synthesis cache's "Models"), fetching what is missing, then loads the models and the
    // tokenizer. A complete cache touches no network. Errors pass through as they came.
    // `context` carries the stop request and the environment of every transfer.
    static NeuTtsModels downloadAndLoad(const std::optional<std::filesystem::path>& cacheDirectory = std::nullopt,
                                        const ProgressHandler& progressHandler = {},
                                        const ModelHub::TransferContext& context = {});

    // The speech-synthesis cache folder followed by "Models", created when missing.
    static std::filesystem::path defaultCacheDirectory();

    // Fetches, one after another, each speaker reference missing from repoDirectory/"samples".
    // Throws ModelRegistry::Error::invalidURL, the fetch's error (AssetDownloader::Error for a
    // status outside 200-299) or the file system's; files written before a failure stay.
    static void ensureSpeakerSamples(const std::filesystem::path& repoDirectory,
                                     const ModelHub::TransferContext& context = {});

    // ---- Steps, public for their tests ----

    // cacheDirectory/"neutts-2e".
    static std::filesystem::path repoDirectory(const std::filesystem::path& cacheDirectory);
    // The eight repository-relative paths the cache check tests, in order: the three models,
    // "tokenizer.json", then "samples/<speaker>.json" for the four built-in speakers.
    static std::vector<std::string> requiredFiles();
    // "<base URL>/<repository id after overrides>/resolve/main/samples/<speaker>.json". Throws
    // ModelRegistry::Error::invalidURL with the text when it does not form a URL.
    static std::string speakerSampleURL(const std::string& speaker, const ModelHub::TransferContext& context = {});

    // Category "NeuTtsModels" under the default subsystem; made once.
    static const AppLogger& logger();
};

}  // namespace coravox
