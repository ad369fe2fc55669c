/*
 * Each ensure call works out the folder it answers for, looks there for the required names and
 * returns without a transfer when they are present. Model sets and buckets go through
 * ModelHub::download, which adds the repository's folder to the root it is given, while the single
 * lexicon file goes through AssetDownloader with its full destination path. Both routes sit in a
 * try block whose catch-all hands the failure to one helper, which throws StyleTTS2Error. No
 * result is remembered between calls, so the disk is looked at anew each time.
 */
#include "engine/tts-styletts2/styletts2_resource_downloader.h"

#include <algorithm>
#include <exception>
#include <string>
#include <string_view>
#include <system_error>

#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/core/repo.h"
#include "engine/hub/download/asset_downloader.h"
#include "engine/hub/download/model_download.h"
#include "engine/hub/download/model_hub.h"
#include "engine/hub/models/model_names.h"
#include "engine/hub/models/model_registry.h"
#include "engine/tts-frontend/tts_types.h"
#include "engine/tts-styletts2/styletts2_constants.h"
#include "platform/files/file_access.h"

namespace coravox {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStyleTts2G2PVariant = "g2p-only";
// Serves as the remote path, the local file name and the prefix of the error text, so the three
// stay equal.
constexpr std::string_view kStyleTts2LexiconFile = "us_lexicon_cache.json";

// Call it from inside a catch block: std::current_exception() is null elsewhere. The hub client's
// text follows the prefix. A stop request does not end up as a StyleTTS2Error: it leaves as
// platform::CancellationError, so callers can tell it from a failed transfer.
[[noreturn]] void styleTts2ThrowDownloadFailed(const std::string& prefix) {
    throw StyleTTS2Error::downloadFailed(prefix + describeDownloadFailure(std::current_exception()));
}

}  // namespace

const AppLogger& StyleTTS2ResourceDownloader::logger() {
    static const AppLogger instance("StyleTTS2ResourceDownloader");
    return instance;
}

fs::path StyleTTS2ResourceDownloader::defaultModelsDirectory() {
    return TtsCacheDirectory::ensureModels();
}

void StyleTTS2ResourceDownloader::ensureG2PAssets(const std::optional<fs::path>& directory,
                                                  const ProgressHandler& progressHandler,
                                                  const ModelHub::TransferContext& context) {
    // The default root is looked up, and created, when no directory is given; a given root is not
    // created here.
    const fs::path root = directory ? *directory : defaultModelsDirectory();
    const fs::path kokoro = root / folderName(Repo::kokoro);
    const bool complete = TtsCacheDirectory::holdsAll(kokoro, ModelNames::G2P::requiredModels());
    if (complete) return;

    logger().info("Downloading kokoro G2P CoreML assets (g2p-only variant) from HuggingFace\u2026");
    try {
        // Into the root: the hub client adds the repository's folder itself.
        ModelHub::download(Repo::kokoro, root, std::string(kStyleTts2G2PVariant), {}, DownloadConfig::defaults(),
                           progressHandler, context);
    } catch (...) {
        styleTts2ThrowDownloadFailed("kokoro G2P assets: ");
    }
}

fs::path StyleTTS2ResourceDownloader::ensureLexiconCache(const ModelHub::TransferContext& context) {
    // Always the default root: the Kokoro front end reads the lexicon from there alone.
    const fs::path kokoro = defaultModelsDirectory() / folderName(Repo::kokoro);
    // Stands outside the try block, so a filesystem error reaches the caller as it is, not as a
    // failed download. The folder remains even if the transfer then fails.
    fs::create_directories(kokoro);
    const fs::path destination = kokoro / std::string(kStyleTts2LexiconFile);
    if (platform::fileExists(destination)) return kokoro;

    try {
        // A context without an environment falls back to the process's. The URL is built inside
        // the try block, so a base that forms no valid URL is reported with the file name in
        // front, like a failed transfer.
        const Environment& environment = context.environment ? *context.environment : processEnvironment();
        const std::string url = ModelRegistry::resolveModel(remotePath(Repo::kokoro), kStyleTts2LexiconFile,
                                                            "main", environment);
        const AssetDownloader::Descriptor descriptor{
            std::string(kStyleTts2LexiconFile), url, destination, true,
            AssetDownloader::TransferMode::data(AssetDownloader::defaultDataWriter)};
        AssetDownloader::ensure(descriptor, ModelHub::session(), logger(), context.stop);
    } catch (...) {
        styleTts2ThrowDownloadFailed(std::string(kStyleTts2LexiconFile) + ": ");
    }
    return kokoro;
}

fs::path StyleTTS2ResourceDownloader::ensureDefaultModels(const std::optional<fs::path>& directory,
                                                          const ProgressHandler& progressHandler,
                                                          const ModelHub::TransferContext& context) {
    const fs::path root = directory ? *directory : defaultModelsDirectory();
    const fs::path folder = root / folderName(Repo::styletts2);
    // One absent name makes this false, and the download then asks for the default set, not for
    // the missing name.
    const bool complete = TtsCacheDirectory::holdsAll(folder, ModelNames::StyleTTS2::requiredModels());
    if (complete) {
        logger().info("StyleTTS2 default models found in cache at " + folder.string());
        return folder;
    }

    logger().info("Downloading StyleTTS2 LibriTTS models (iteration_3) from HuggingFace\u2026");
    try {
        ModelHub::download(Repo::styletts2, root, std::nullopt, {}, DownloadConfig::defaults(), progressHandler,
                           context);
    } catch (...) {
        styleTts2ThrowDownloadFailed("");
    }
    return folder;
}

void StyleTTS2ResourceDownloader::ensureBucket(std::int64_t t, const fs::path& styleTts2Directory,
                                               const ModelHub::TransferContext& context) {
    const ModelNames::NameSet names = ModelNames::StyleTTS2::bucketModels(t);
    // An empty set marks a length without a bucket, such as 100. Without this test the loop below
    // would count nothing missing and the call would return as if the bucket were there.
    if (names.empty()) throw StyleTTS2Error::noBucketAvailable(t);

    std::size_t missing = 0;
    for (const std::string& name : names) {
        // Counts on past the first absence because the log line reports how many are missing.
        if (!platform::fileExists(styleTts2Directory / name)) ++missing;
    }
    if (missing == 0) return;

    const std::string bucket = std::to_string(t);
    logger().info("Fetching StyleTTS2 bucket T=" + bucket + " (" + std::to_string(missing) + " bundles)");

    // The hub client appends the repository's folder, so step out of it once per component.
    fs::path target = styleTts2Directory.has_filename() ? styleTts2Directory : styleTts2Directory.parent_path();
    const std::string_view folder = folderName(Repo::styletts2);
    // Drops one path component for each non-empty part of the repository's folder name. For
    // "styletts2", find() gives npos, end becomes 9, one parent_path() turns /m/styletts2 into /m,
    // and start = 10 ends the loop. A trailing separator has to be gone by then, since
    // parent_path() of /m/styletts2/ strips just the slash.
    for (std::size_t start = 0; start <= folder.size();) {
        const std::size_t end = std::min(folder.find('/', start), folder.size());
        if (end > start) target = target.parent_path();
        start = end + 1;
    }

    try {
        ModelHub::download(Repo::styletts2, target, "t" + bucket, {}, DownloadConfig::defaults(), {}, context);
    } catch (...) {
        styleTts2ThrowDownloadFailed("bucket T=" + bucket + " \u2014 ");
    }
}

}  // namespace coravox
