#include "engine/tts-luxtts/luxtts_resource_downloader.h"

#include <exception>

#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/core/repo.h"
#include "engine/hub/download/model_download.h"
#include "engine/hub/models/model_names.h"
#include "engine/tts-frontend/tts_types.h"
#include "engine/tts-luxtts/luxtts_constants.h"

namespace coravox {

namespace fs = std::filesystem;

const AppLogger& LuxTtsResourceDownloader::logger() {
    static const AppLogger instance("LuxTtsResourceDownloader");
    return instance;
}

fs::path LuxTtsResourceDownloader::baseDirectory(const std::optional<fs::path>& directory) {
    if (directory) return *directory;
    return TtsCacheDirectory::ensureModels();
}

fs::path LuxTtsResourceDownloader::ensureModels(const std::optional<fs::path>& directory, const std::string& variant,
                                                const ProgressHandler& progressHandler,
                                                const ModelHub::TransferContext& context) {
    const fs::path base = baseDirectory(directory);
    const fs::path folder = base / folderName(Repo::luxtts);
    // A named variant is taken as it is, so the environment plays no part here.
    if (TtsCacheDirectory::holdsAll(folder, ModelNames::LuxTts::requiredFiles(variant))) {
        logger().info("LuxTTS assets found in cache at " + folder.string());
        return folder;
    }

    logger().info("Downloading LuxTTS CoreML assets (" + variant + "/) from HuggingFace\u2026");
    try {
        // Into the base folder: the hub client adds the repository's folder itself.
        ModelHub::download(Repo::luxtts, base, variant, {}, DownloadConfig::defaults(), progressHandler, context);
    } catch (...) {
        // A stop request is rethrown as it is by the description.
        throw LuxTtsError::downloadFailed(describeDownloadFailure(std::current_exception()));
    }
    return folder;
}

}  // namespace coravox
