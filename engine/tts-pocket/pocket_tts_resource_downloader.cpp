/*
 * Fills a local cache with language packs, voice-cloning encoders and voice files, and returns
 * their paths or, for a voice, the parsed data. Folders and bundles go through ModelHub::download,
 * while single files are fetched by direct URL and written in one step. Each request looks at the
 * disk first and downloads when the item is missing or unusable. Files that only some features
 * need are logged when they can't be had, whereas a missing shared encoder or voice throws.
 * ensureVoice works below a language folder such as the one ensureModels returns.
 */
#include "engine/tts-pocket/pocket_tts_resource_downloader.h"

#include <exception>
#include <system_error>
#include <vector>

#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/core/repo.h"
#include "engine/hub/download/asset_downloader.h"
#include "engine/hub/download/model_download.h"
#include "engine/hub/download/model_hub.h"
#include "engine/hub/models/model_cache.h"
#include "engine/hub/models/model_registry.h"
#include "engine/tts-frontend/tts_types.h"
#include "engine/tts-pocket/pocket_tts_config.h"
#include "platform/files/file_access.h"
#include "platform/text/text.h"

namespace coravox::PocketTtsResourceDownloader {

namespace fs = std::filesystem;

namespace {

// The first encoder lies directly in the repository folder and is shared; the second lies inside
// each language's own folder.
constexpr std::string_view kMimiEncoderFile = ModelNames::PocketTTS::mimiEncoderFile;
constexpr std::string_view kPackMimiEncoderFile = ModelNames::PocketTTS::mimiEncoderV3File;
constexpr std::string_view kConstantsFolder = ModelNames::PocketTTS::constantsBinDir;
constexpr std::string_view kPinvFile = ModelNames::PocketTTS::encoderRecoverPinvFile;
constexpr std::string_view kSpeakerProjectionFile = ModelNames::PocketTTS::speakerProjWeightFile;
constexpr std::string_view kBosBeforeVoiceFile = "bos_before_voice.bin";
constexpr std::string_view kStateBundle = ModelNames::PocketTTS::pocketStateFile;
// Where the stateful bundle is made; it is not on the hub.
constexpr std::string_view kConversionRepository = "pocket-tts-coreml-conversion";

// The file system reports an item there; nothing is opened.
bool itemExists(const fs::path& path) {
    // The error_code overload reports a failed query without throwing. Two noexcept functions call
    // this outside a try block, where an exception would end the process.
    std::error_code error;
    return fs::exists(path, error);
}

// Decides whether a pack also gets the speaker projection and the reprojection matrix; the other
// packs skip both.
bool isDeepPack(PocketTtsLanguage language) { return transformerLayers(language) == 24; }

std::string raw(PocketTtsLanguage language) { return std::string(rawValue(language)); }

// One request, no retry; the body replaces the target in one step. Returns the byte count.
std::size_t fetchInto(const std::string& url, std::string_view description, const fs::path& target,
                      const ModelHub::TransferContext& context) {
    // The whole body is in memory before the target is touched, so a fetch that throws leaves the
    // old state on disk.
    const std::string body = AssetDownloader::fetchData(url, description, ModelHub::session(), logger(), context.stop);
    platform::writeFileAtomically(target, body);
    return body.size();
}

std::string constantsPath(PocketTtsLanguage language, std::string_view file) {
    // Joined as text with forward slashes, not as a file system path, because the result becomes
    // part of a URL. The same folders are used below the local repository folder.
    return std::string(repoSubdirectory(language)) + "/" + std::string(kConstantsFolder) + "/" + std::string(file);
}

// The steps bundle the other precision runs.
std::string_view staleVariant(PocketTtsPrecision precision) {
    return ModelNames::PocketTTS::flowlmStepFile(precision == PocketTtsPrecision::int8 ? PocketTtsPrecision::fp16
                                                                                       : PocketTtsPrecision::int8);
}

std::string lastComponent(std::string_view path) {
    // A path without a slash comes back whole, and one that ends in a slash gives an empty string.
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

const AppLogger& logger() {
    static const AppLogger instance("PocketTtsResourceDownloader");
    return instance;
}

std::string_view precisionName(PocketTtsPrecision precision) {
    return precision == PocketTtsPrecision::int8 ? "int8" : "fp16";
}

fs::path modelsRoot(const std::optional<fs::path>& directory) {
    // The default cache directory is asked for only when the caller names none.
    return directory ? *directory : TtsCacheDirectory::ensure();
}

fs::path repoFolder(const fs::path& root) {
    return root / std::string(PocketTtsConstants::defaultModelsSubdirectory) / folderName(Repo::pocketTts);
}

std::string directFileURL(std::string_view path, const ModelHub::TransferContext& context) {
    // An environment in the context takes the place of the process environment, so a caller can
    // steer how the URL is resolved without changing global state.
    const Environment& environment = context.environment ? *context.environment : processEnvironment();
    return ModelRegistry::resolveModel(remotePath(Repo::pocketTts), path, "main", environment);
}

// Filter for the pack download, where true means the file is not fetched. Unwanted names go first,
// then bundles that this precision and placement do not use, then anything below a folder named
// constants. What passes all three is downloaded.
bool shouldSkipPackFile(std::string_view path, const ModelNames::NameSet& requiredModels) {
    const std::string last = lastComponent(path);
    if (last == ".DS_Store" || last == "verify.wav" || last.ends_with(".mlpackage")) return true;
    // The name test above catches the package entry itself; this one catches the files inside it,
    // whose last component is something else.
    if (path.find(".mlpackage/") != std::string_view::npos) return true;

    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Splits the path and drops empty pieces, so "a//b/" gives "a" and "b". The comparison lets
    // start equal the size after a trailing slash; that last round adds nothing and leaves through
    // the break.
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) pieces.emplace_back(path.substr(start, end - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    // The outermost compiled bundle decides for everything inside it: "x.mlmodelc/weights/w.bin"
    // is skipped unless "x.mlmodelc" is required. The break ends only this search, so a required
    // bundle still goes through the test below.
    for (const std::string& piece : pieces) {
        if (!piece.ends_with(".mlmodelc")) continue;
        if (!requiredModels.contains(piece)) return true;
        break;
    }
    for (const std::string& piece : pieces) {
        // The whole component has to match; a folder whose name merely contains the word is kept.
        if (piece == "constants") return true;
    }
    return false;
}

// Frees the space of the steps bundle for the other precision. Switching back later means
// downloading it again. Failure to delete is only logged, since the leftover does not stop the
// wanted variant from being used.
void removeStaleVariants(const fs::path& languageRoot, PocketTtsPrecision precision) noexcept {
    const std::string name(staleVariant(precision));
    const fs::path stale = languageRoot / name;
    if (!itemExists(stale)) return;
    std::error_code error;
    // A bundle is a folder, so the whole tree has to go; the error_code form keeps file system
    // errors from becoming exceptions in this noexcept function.
    fs::remove_all(stale, error);
    if (error) {
        logger().warning("Failed to remove unused PocketTTS variant " + name + ": " + error.message());
    } else {
        logger().info("Removed unused PocketTTS variant on disk: " + name);
    }
}

// Adds the file to a pack that otherwise counts as complete. An existing file is accepted without
// a look at its content. Errors pass to the caller, and ensureModels turns them into a warning.
void backfillBosBeforeVoice(PocketTtsLanguage language, const fs::path& languageRoot,
                            const ModelHub::TransferContext& context) {
    const fs::path constants = languageRoot / std::string(kConstantsFolder);
    const fs::path target = constants / std::string(kBosBeforeVoiceFile);
    if (itemExists(target)) return;
    fs::create_directories(constants);
    const std::string url = directFileURL(constantsPath(language, kBosBeforeVoiceFile), context);
    logger().info("Backfilling bos_before_voice.bin for cached " + raw(language) + " pack...");
    const std::size_t bytes = fetchInto(url, "bos_before_voice.bin (" + raw(language) + ")", target, context);
    logger().info("Wrote bos_before_voice.bin (" + std::to_string(bytes) + " bytes)");
}

// Best effort: the file may not exist for a language, so a failed fetch is logged at debug level
// and the pack stays usable. With nothing recorded on disk, the next call for a cached deep pack
// tries again.
void backfillSpeakerProjection(PocketTtsLanguage language, const fs::path& languageRoot,
                               const ModelHub::TransferContext& context) noexcept {
    const fs::path constants = languageRoot / std::string(kConstantsFolder);
    const fs::path target = constants / std::string(kSpeakerProjectionFile);
    if (itemExists(target)) return;
    try {
        // Inside the try because creating the folder can throw too, and nothing may escape a
        // noexcept function.
        fs::create_directories(constants);
        const std::string url = directFileURL(constantsPath(language, kSpeakerProjectionFile), context);
        const std::size_t bytes = fetchInto(url,
                                            "speaker_proj_weight.bin (" + raw(language) + ")", target, context);
        logger().info("Backfilled speaker_proj_weight.bin for " + raw(language) + " (" + std::to_string(bytes) +
                      " bytes)");
    } catch (...) {
        logger().debug("No speaker_proj_weight.bin for " + raw(language) + " (" + describeError(std::current_exception()) +
                       "); voice cloning there is unaffected or unsupported.");
    }
}

// Throwing form for callers that cannot do without the matrix; ensureEncoderRecoverPinv wraps it
// for those that can. The target lies in the repository folder, not in a language folder, so one
// copy serves the languages that need it.
void fetchEncoderRecoverPinv(const fs::path& repoDirectory, const ModelHub::TransferContext& context) {
    const fs::path target = repoDirectory / std::string(kPinvFile);
    if (itemExists(target)) return;
    fs::create_directories(repoDirectory);
    const std::string url = directFileURL(kPinvFile, context);
    logger().info("Fetching encoder_recover_pinv.bin (voice-clone reprojection)...");
    const std::size_t bytes = fetchInto(url, "encoder_recover_pinv.bin", target, context);
    logger().info("Wrote encoder_recover_pinv.bin (" + std::to_string(bytes) + " bytes)");
}

// Turns a failure into a warning, so an otherwise usable pack is still returned. The file stays
// absent and is tried again on a later call.
void ensureEncoderRecoverPinv(const fs::path& repoDirectory, const ModelHub::TransferContext& context) noexcept {
    try {
        fetchEncoderRecoverPinv(repoDirectory, context);
    } catch (...) {
        logger().warning("Failed to fetch encoder_recover_pinv.bin: " + describeError(std::current_exception()) +
                         ". Non-English live voice cloning will not re-project correctly until it is available; "
                         "other paths are unaffected.");
    }
}

// Returns the language folder. A complete cached pack skips the pack download and gets only its
// small extras topped up, so it can be used even when those requests fail. Otherwise the pack is
// downloaded, and an exception from that download reaches the caller. The progress handler is used
// on the download path only.
fs::path ensureModels(PocketTtsLanguage language, const std::optional<fs::path>& directory,
                      PocketTtsPrecision precision, PocketTtsModelPlacement placement,
                      const ProgressHandler& progressHandler, const ModelHub::TransferContext& context) {
    const fs::path repository = repoFolder(modelsRoot(directory));
    const std::string subdirectory(repoSubdirectory(language));
    const fs::path languageRoot = repository / subdirectory;
    const ModelNames::NameSet required = ModelNames::PocketTTS::requiredModels(precision, placement);
    const std::string label = raw(language) + " (" + std::string(precisionName(precision)) + ")";

    // A compiled bundle counts only when whole: a transfer cut short leaves a ".partial" item. The
    // constants folder exists from its first file on, so it counts only with every file its loader
    // needs; a download then fetches just what is missing.
    bool complete = true;
    // Once one bundle is missing, the short circuit spares the remaining disk checks here and in
    // the loop below.
    for (const std::string& name : required) complete = complete && !ModelHub::needsDownload(name, languageRoot);
    const fs::path constants = languageRoot / std::string(kConstantsFolder);
    for (const std::string_view file : PocketTtsConstantsLoader::requiredFiles) {
        complete = complete && itemExists(constants / std::string(file));
    }

    if (complete) {
        logger().info("PocketTTS " + label + " models found in cache");
        removeStaleVariants(languageRoot, precision);
        // Caught here because the pack works without this file for shipped voices; letting the
        // error out would make a cached pack unusable while offline.
        try {
            backfillBosBeforeVoice(language, languageRoot, context);
        } catch (...) {
            logger().warning("Failed to backfill bos_before_voice.bin for " + raw(language) + ": " +
                             describeError(std::current_exception()) +
                             ". Cloned-voice v1 prefill will fail until this file is available; shipped snapshot "
                             "voices are unaffected.");
        }
        // Packs that are not deep need neither of the two files below, so no request is made for
        // them.
        if (!isDeepPack(language)) return languageRoot;
        backfillSpeakerProjection(language, languageRoot, context);
        ensureEncoderRecoverPinv(repository, context);
        return languageRoot;
    }

    logger().info("Downloading PocketTTS " + label + " language pack from HuggingFace (" + subdirectory + ")...");
    ModelHub::download(
        Repo::pocketTts, subdirectory, repository, DownloadConfig::defaults(), progressHandler,
        [&required](const std::string& path) { return shouldSkipPackFile(path, required); }, context);
    // Runs only after the download has returned. If it throws, the other precision's bundle is
    // still on disk.
    removeStaleVariants(languageRoot, precision);
    // The download cannot supply this bundle, so for this placement it has to be installed by
    // hand. Checking now gives an error with the exact target path instead of a later failure to
    // load; other placements skip the check.
    if (placement == PocketTtsModelPlacement::aneState && ModelHub::needsDownload(kStateBundle, languageRoot)) {
        throw PocketTTSError::modelNotFound(
            "pocket_state.mlmodelc is required for the `.aneState` placement but is not published upstream. "
            "Install the Trial 23 multifunction artifact (" +
            std::string(kConversionRepository) + " " +
            "bench_pipeline_mlstate.py, pocket_flowlm_mf_state.mlmodelc) at " +
            (languageRoot / std::string(kStateBundle)).string() + ".");
    }
    if (isDeepPack(language)) ensureEncoderRecoverPinv(repository, context);
    return languageRoot;
}

fs::path ensureMimiEncoder(const std::optional<fs::path>& directory, const ModelHub::TransferContext& context) {
    const fs::path repository = repoFolder(modelsRoot(directory));
    const fs::path url = repository / std::string(kMimiEncoderFile);
    // A bundle cut short (no weights yet, or a ".partial" among them) is no cached encoder.
    if (!ModelHub::needsDownload(kMimiEncoderFile, repository)) {
        logger().info("Mimi encoder found in cache");
        return url;
    }
    fs::create_directories(repository);
    logger().info("Downloading Mimi encoder for voice cloning...");
    // The two empty arguments mean no progress reports and no file filter, as the path already
    // names the single bundle wanted.
    ModelHub::download(Repo::pocketTts, kMimiEncoderFile, repository, DownloadConfig::defaults(), {}, {}, context);
    // A download that returns normally does not prove that the bundle is whole, so the same test
    // as before decides again.
    if (!ModelHub::needsDownload(kMimiEncoderFile, repository)) return url;
    // A listing without the bundle still leaves its folder behind, empty; kept, the next call
    // would ask the hub for nothing.
    std::error_code error;
    // Only an empty folder is removed; files already fetched stay. The error is tested as well
    // because the emptiness query can fail, and a failed removal does not keep the exception below
    // from being thrown.
    if (fs::is_empty(url, error) && !error) fs::remove(url, error);
    throw PocketTTSError::downloadFailed("Failed to download Mimi encoder model");
}

// An empty result tells the caller to use the shared encoder with reprojection. Download and file
// errors end in that result too; cancellation is the one failure that is passed on.
std::optional<fs::path> ensurePackMimiEncoder(PocketTtsLanguage language, const std::optional<fs::path>& directory,
                                              const ModelHub::TransferContext& context) {
    try {
        const fs::path repository = repoFolder(modelsRoot(directory));
        const std::string relative = std::string(repoSubdirectory(language)) + "/" + std::string(kPackMimiEncoderFile);
        const fs::path url = repository / relative;
        // A lambda rather than a stored flag, because the disk is examined afresh before the first
        // download and after each attempt.
        const auto missing = [&] { return ModelHub::needsDownload(relative, repository); };
        if (!missing()) return url;

        fs::create_directories(repository);
        logger().info("Downloading per-language Mimi encoder for " + raw(language) + " voice cloning...");
        const auto download = [&] {
            ModelHub::download(Repo::pocketTts, relative, repository, DownloadConfig::defaults(), {}, {}, context);
        };
        // The first attempt leaves existing files in place, so an interrupted transfer can be
        // completed instead of starting over.
        download();
        if (!missing()) return url;

        logger().warning("Per-language Mimi encoder bundle for " + raw(language) +
                         " is corrupt after resume; clearing and re-downloading once...");
        std::error_code ignored;
        // Damaged files that were kept would survive another resume, so the second and last
        // attempt starts from nothing. A removal error can be ignored because the check after the
        // download decides.
        fs::remove_all(url, ignored);
        download();
        if (!missing()) return url;
        logger().warning("Per-language Mimi encoder unavailable or incomplete for " + raw(language) +
                         "; falling back to the shared encoder + reprojection (#793).");
        return std::nullopt;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // Without this test a stopped request would look like a missing encoder, and the caller
        // would carry on with the fallback after being told to stop.
        if (RetryPolicy::isCancellation(error)) throw;
        logger().warning("Failed to fetch per-language Mimi encoder for " + raw(language) + ": " + describeError(error) +
                         ". Falling back to the shared encoder + reprojection (#793).");
        return std::nullopt;
    }
}

// Returns the parsed voice from the cached file if it loads, otherwise from a fresh download that
// replaces it. Failure of that download or of its parsing reaches the caller, as there is no other
// source for the voice.
PocketTtsVoiceData ensureVoice(std::string_view voice, PocketTtsLanguage language, const fs::path& languageRoot,
                               const ModelHub::TransferContext& context) {
    // The stem, not the text as given, goes into the file name and the URL. An empty stem is
    // refused because it would ask for a file called just ".safetensors".
    const std::string name = voiceFileStem(voice);
    if (name.empty()) throw PocketTTSError::processingFailed("Invalid voice name: " + std::string(voice));
    const std::string file = name + ".safetensors";
    const fs::path target = languageRoot / std::string(kConstantsFolder) / file;
    if (itemExists(target)) {
        // A cached file that cannot be read as a voice is not fatal: the warning gives the reason
        // and control falls through to the download, which overwrites it.
        try {
            return PocketTtsConstantsLoader::loadVoice(voice, languageRoot);
        } catch (const std::exception& error) {
            logger().warning("Cached voice '" + name + "' for " + raw(language) + " rejected (" + error.what() +
                             "); downloading it again");
        }
    }

    const std::string url = directFileURL(constantsPath(language, file), context);
    logger().info("Downloading voice '" + name + "' for " + raw(language) + " from HuggingFace (" + file + ")...");
    // Does not use fetchInto, which writes at once; here the body has to be parsed between the
    // fetch and the write.
    const std::string body = AssetDownloader::fetchData(url, name + " voice prompt (" + raw(language) + ")",
                                                        ModelHub::session(), logger(), context.stop);
    // Parsed before it is written: an error page or a cut transfer never becomes the cached voice.
    PocketTtsVoiceData parsed = PocketTtsConstantsLoader::parseVoice(name, body);
    platform::writeFileAtomically(target, body);
    // Whole kilobytes, rounded down: 1535 bytes are logged as 1 KB.
    logger().info("Downloaded voice '" + name + "' (" + std::to_string(body.size() / 1024) + " KB)");
    // Hands back what was parsed from memory, so the new file is not read again.
    return parsed;
}

}  // namespace coravox::PocketTtsResourceDownloader
