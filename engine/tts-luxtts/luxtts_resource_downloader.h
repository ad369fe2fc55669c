#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"

namespace coravox {

// Makes one LuxTTS variant's files present in the repository folder "luxtts" of a models root
// (default: the speech-synthesis cache's "Models", created when missing; a given root is used as
// it is). Presence is the only test; when any file is missing the whole variant is fetched.
// Hub failures become LuxTtsError::downloadFailed, a stop request stays a cancellation, folder
// failures pass through. `context` carries the stop request and environment of the transfer.
class LuxTtsResourceDownloader {
public:
    LuxTtsResourceDownloader() = delete;

    // Returns root/"luxtts", after fetching when a file of the variant is missing; what the
    // fetch did not deliver is not looked for again here.
    static std::filesystem::path ensureModels(const std::optional<std::filesystem::path>& directory,
                                              const std::string& variant, const ProgressHandler& progressHandler = {},
                                              const ModelHub::TransferContext& context = {});

    // Category "LuxTtsResourceDownloader"; made once.
    static const AppLogger& logger();

    // The given root, or the speech-synthesis cache followed by "Models", created when missing.
    static std::filesystem::path baseDirectory(const std::optional<std::filesystem::path>& directory);
};

}  // namespace coravox
