#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "engine/foundation/core/engine_enums.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"
#include "engine/tts-supertonic3/supertonic3_config.h"

namespace coravox {

// Makes the Supertonic-3 files present: the models, "tts.json" and "unicode_indexer.json" of one
// vector-estimator variant, and the voice style files one at a time, all in the repository folder
// "supertonic-3" of a models root (default: the speech-synthesis cache's "Models", created when
// missing; a given root is used as it is). Presence is the only test; what is missing goes to the
// hub client. Hub failures become Supertonic3Error::downloadFailed, a stop request stays a
// cancellation, folder failures pass through. `context` carries the stop request and the
// environment of every transfer.
class Supertonic3ResourceDownloader {
public:
    Supertonic3ResourceDownloader() = delete;

    // Returns root/"supertonic-3", after fetching the variant's files when one of them is missing
    // (`veVariant` as Supertonic3VectorEstimator::veVariant gives it; none is the 16-bit model).
    // What the fetch did not deliver is not looked for again here.
    static std::filesystem::path ensureModels(const std::optional<std::filesystem::path>& directory = std::nullopt,
                                              const std::optional<std::string>& veVariant = std::nullopt,
                                              const ProgressHandler& progressHandler = {},
                                              const ModelHub::TransferContext& context = {});

    // Returns the voice's style file, fetching only that file of "voice_styles" when it is missing.
    static std::filesystem::path downloadVoiceStyle(Supertonic3Voice voice,
                                                    const std::optional<std::filesystem::path>& directory = std::nullopt,
                                                    const ProgressHandler& progressHandler = {},
                                                    const ModelHub::TransferContext& context = {});

    // downloadVoiceStyle, then Supertonic3VoiceStyle::load of the file; both steps' errors pass on.
    static Supertonic3VoiceStyle loadVoiceStyle(Supertonic3Voice voice,
                                                const std::optional<std::filesystem::path>& directory = std::nullopt,
                                                const ProgressHandler& progressHandler = {},
                                                const ModelHub::TransferContext& context = {});

    // Category "Supertonic3ResourceDownloader" under the default subsystem; made once.
    static const AppLogger& logger();

private:
    // The given root, or the speech-synthesis cache followed by "Models", created when missing.
    static std::filesystem::path baseDirectory(const std::optional<std::filesystem::path>& directory);
};

}  // namespace coravox
