#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"

namespace coravox {

// Makes the StyleTTS2 family's files present before they load: the English G2P models and the
// lexicon cache (in the "kokoro" folder, where the Kokoro front end finds them too), the eight
// default models and, on demand, the pair of one length bucket. Presence is the only test; what
// is missing goes to the hub client. Failures are StyleTTS2Error, except folder failures, which
// pass through. `context` carries the stop request and the environment of every transfer.
class StyleTTS2ResourceDownloader {
public:
    StyleTTS2ResourceDownloader() = delete;

    // Into directory/"kokoro" (default: the speech-synthesis cache's "Models"), the "g2p-only"
    // variant of the Kokoro repository when one of the three G2P files is missing.
    static void ensureG2PAssets(const std::optional<std::filesystem::path>& directory = std::nullopt,
                                const ProgressHandler& progressHandler = {},
                                const ModelHub::TransferContext& context = {});

    // "us_lexicon_cache.json" in the default root's "kokoro" folder, whatever root the other
    // operations were given; returns that folder.
    static std::filesystem::path ensureLexiconCache(const ModelHub::TransferContext& context = {});

    // Returns directory/"styletts2" (default root as above), fetched first when a default model
    // is missing.
    static std::filesystem::path ensureDefaultModels(const std::optional<std::filesystem::path>& directory = std::nullopt,
                                                     const ProgressHandler& progressHandler = {},
                                                     const ModelHub::TransferContext& context = {});

    // The two bundles of bucket T (64, 128 or 256) in `styleTts2Directory`, the "t<T>" variant
    // fetched into its parent when one is missing. Any other T: StyleTTS2Error::noBucketAvailable.
    static void ensureBucket(std::int64_t t, const std::filesystem::path& styleTts2Directory,
                             const ModelHub::TransferContext& context = {});

    // Category "StyleTTS2ResourceDownloader" under the default subsystem; made once.
    static const AppLogger& logger();

private:
    // The speech-synthesis cache followed by "Models", created when missing.
    static std::filesystem::path defaultModelsDirectory();
};

}  // namespace coravox
