/*
 * Answers from files already on disk when it can, hands missing ones to ModelHub otherwise, and
 * returns the path where they belong. ensureModels works on the whole set of one variant,
 * downloadVoiceStyle on a single file, and loadVoiceStyle parses the file that downloadVoiceStyle
 * returns. Both fetching methods start from baseDirectory, so models and voices asked for with the
 * same directory share one repository folder. Nothing is remembered between calls except the
 * logger, so the disk is looked at afresh each time.
 */
#include "engine/tts-supertonic3/supertonic3_resource_downloader.h"

#include <exception>
#include <string>
#include <system_error>

#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/core/raw_value_enum.h"
#include "engine/foundation/core/repo.h"
#include "engine/hub/download/model_download.h"
#include "engine/hub/models/model_names.h"
#include "engine/tts-frontend/tts_types.h"
#include "engine/tts-supertonic3/supertonic3_constants.h"
#include "platform/files/file_access.h"

namespace coravox {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSupertonic3VoiceSubdirectory = "voice_styles";

// Call it from inside a catch block: std::current_exception is null elsewhere. Both callers catch
// everything, so a stop request stays a cancellation only because describeDownloadFailure throws
// it on before the Supertonic3Error is built.
[[noreturn]] void supertonic3ThrowDownloadFailed(const std::string& prefix) {
    throw Supertonic3Error::downloadFailed(prefix + describeDownloadFailure(std::current_exception()));
}

}  // namespace

const AppLogger& Supertonic3ResourceDownloader::logger() {
    static const AppLogger instance("Supertonic3ResourceDownloader");
    return instance;
}

fs::path Supertonic3ResourceDownloader::baseDirectory(const std::optional<fs::path>& directory) {
    if (directory) return *directory;
    return TtsCacheDirectory::ensureModels();
}

fs::path Supertonic3ResourceDownloader::ensureModels(const std::optional<fs::path>& directory,
                                                     const std::optional<std::string>& veVariant,
                                                     const ProgressHandler& progressHandler,
                                                     const ModelHub::TransferContext& context) {
    const fs::path base = baseDirectory(directory);
    const fs::path folder = base / folderName(Repo::supertonic3);
    // The variant decides which estimator files count, so a folder that is complete for one
    // variant can still be incomplete for another.
    const bool complete = TtsCacheDirectory::holdsAll(folder, ModelNames::Supertonic3::requiredFiles(veVariant));
    if (complete) {
        logger().info("Supertonic-3 assets found in cache at " + folder.string());
        return folder;
    }

    logger().info("Downloading Supertonic-3 CoreML assets from HuggingFace\u2026");
    try {
        // Into the base folder: the hub client adds the repository's folder itself.
        ModelHub::download(Repo::supertonic3, base, veVariant, {}, DownloadConfig::defaults(), progressHandler,
                           context);
    } catch (...) {
        supertonic3ThrowDownloadFailed("");
    }
    return folder;
}

fs::path Supertonic3ResourceDownloader::downloadVoiceStyle(Supertonic3Voice voice,
                                                           const std::optional<fs::path>& directory,
                                                           const ProgressHandler& progressHandler,
                                                           const ModelHub::TransferContext& context) {
    // The voice transfer gets the repository folder itself, unlike the one in ensureModels,
    // because the listed paths, such as voice_styles/F1.json, are already relative to it.
    const fs::path folder = baseDirectory(directory) / folderName(Repo::supertonic3);
    const std::string relative = Supertonic3Voices::fileName(voice);
    const fs::path file = folder / relative;
    const std::string raw(rawValue(voice));
    if (platform::fileExists(file)) {
        logger().info("Supertonic-3 voice " + raw + " found in cache");
        return file;
    }

    logger().info("Downloading Supertonic-3 voice " + raw + " from HuggingFace\u2026");
    // The filter returns true for a path to skip. A voice the hub does not list leaves nothing to
    // fetch and raises no error here, which is why the file is looked for again afterwards.
    try {
        // The hub lists every voice; only this one's file is wanted.
        ModelHub::download(
            Repo::supertonic3, kSupertonic3VoiceSubdirectory, folder, DownloadConfig::defaults(), progressHandler,
            [&relative](const std::string& hubPath) { return hubPath != relative; }, context);
    } catch (...) {
        supertonic3ThrowDownloadFailed("voice " + raw + ": ");
    }
    if (!platform::fileExists(file)) throw Supertonic3Error::downloadFailed("voice " + raw + " missing after download");
    return file;
}

Supertonic3VoiceStyle Supertonic3ResourceDownloader::loadVoiceStyle(Supertonic3Voice voice,
                                                                    const std::optional<fs::path>& directory,
                                                                    const ProgressHandler& progressHandler,
                                                                    const ModelHub::TransferContext& context) {
    return Supertonic3VoiceStyle::load(downloadVoiceStyle(voice, directory, progressHandler, context));
}

}  // namespace coravox
