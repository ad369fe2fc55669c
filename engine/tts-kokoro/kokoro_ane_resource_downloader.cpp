#include "engine/tts-kokoro/kokoro_ane_resource_downloader.h"

#include <string>

#include "engine/hub/download/model_download.h"
#include "engine/hub/models/model_names.h"
#include "engine/hub/models/repo.h"
#include "engine/tts-frontend/tts_types.h"

namespace coravox::KokoroAneResourceDownloader {

namespace {

// What a compiled bundle holds when its download went through; a folder missing any of these is
// a transfer that stopped part-way.
constexpr std::string_view kMultilingualG2PBundleParts[] = {"coremldata.bin", "model.mil", "metadata.json", "weights/weight.bin",
                                             "analytics/coremldata.bin"};

bool isCompleteG2PBundle(const std::filesystem::path& bundle) {
    for (const std::string_view part : kMultilingualG2PBundleParts) {
        if (!std::filesystem::exists(bundle / part)) return false;
    }
    return true;
}

}  // namespace

const AppLogger& logger() {
    static const AppLogger instance("KokoroAneResourceDownloader");
    return instance;
}

std::filesystem::path modelsFolder(const std::optional<std::filesystem::path>& directory) {
    if (directory) return *directory;
    return TtsCacheDirectory::ensure() / modelsSubdirectory;
}

void ensureG2PAssets(const std::optional<std::filesystem::path>& directory, const ProgressHandler& progressHandler,
                     const ModelHub::TransferContext& context) {
    const std::filesystem::path models = modelsFolder(directory);
    const std::filesystem::path target = models / sharedG2PSubdirectory;
    for (const std::string& name : ModelNames::G2P::requiredModels()) {
        if (std::filesystem::exists(target / name)) continue;
        logger().info("Downloading shared kokoro G2P assets from HuggingFace...");
        ModelHub::download(Repo::kokoro, models, std::string("g2p-only"), {}, DownloadConfig::defaults(),
                           progressHandler, context);
        return;
    }
}

void ensureMultilingualG2PAssets(const std::optional<std::filesystem::path>& directory,
                                 const ProgressHandler& progressHandler, const ModelHub::TransferContext& context) {
    const std::filesystem::path target = modelsFolder(directory) / sharedG2PSubdirectory;
    // The set's own order is ascending: the decoder comes first.
    for (const std::string& name : ModelNames::MultilingualG2P::requiredModels()) {
        if (isCompleteG2PBundle(target / name)) continue;
        logger().info("Downloading " + name + " from HuggingFace...");
        ModelHub::download(Repo::kokoro, name, target, DownloadConfig::defaults(), progressHandler, {}, context);
    }
}

}  // namespace coravox::KokoroAneResourceDownloader
