/*
 * Brings model bundles, voice packs and text-processing assets into a local cache and returns
 * where they lie, downloading what is absent or, where it is checked, damaged. modelsFolder picks
 * the cache root; ensureModels returns the folder of one variant's repository, and the voice,
 * Mandarin and Japanese functions work inside such a folder. Model sets go through ModelHub,
 * single files through AssetDownloader. Assets that synthesis can do without are reported as
 * std::nullopt with a log line, the others by an exception.
 */
#include "engine/tts-kokoro/kokoro_ane_resource_downloader.h"

#include <exception>
#include <string>
#include <system_error>

#include "engine/foundation/core/repo.h"
#include "engine/hub/download/asset_downloader.h"
#include "engine/hub/download/model_download.h"
#include "engine/hub/download/model_hub.h"
#include "engine/hub/models/model_cache.h"
#include "engine/hub/models/model_names.h"
#include "engine/hub/models/model_registry.h"
#include "engine/tts-frontend/kokoro_ane_types.h"
#include "engine/tts-frontend/lexicon_asset_cache.h"
#include "engine/tts-frontend/mecab_dictionary.h"
#include "engine/tts-frontend/tts_types.h"
#include "engine/tts-kokoro/kokoro_ane_model_cache_migration.h"
#include "engine/tts-kokoro/kokoro_ane_voice_pack.h"
#include "engine/tts-kokoro/v3/kokoro_ane_v3_assets.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/files/file_access.h"
#include "platform/text/text.h"

namespace coravox::KokoroAneResourceDownloader {

namespace {

// What a compiled bundle holds when its download went through; a folder missing any of these is
// a transfer that stopped part-way.
constexpr std::string_view kMultilingualG2PBundleParts[] = {"coremldata.bin", "model.mil", "metadata.json", "weights/weight.bin",
                                             "analytics/coremldata.bin"};

// Tests presence alone, not size or content. The first missing part settles the answer.
bool isCompleteG2PBundle(const std::filesystem::path& bundle) {
    for (const std::string_view part : kMultilingualG2PBundleParts) {
        if (!std::filesystem::exists(bundle / part)) return false;
    }
    return true;
}

// A voice pack is far smaller than this; a larger file is no voice and is not read whole.
constexpr std::size_t kVoicePackReadLimit = 1 << 20;

// Whether the cached file holds a whole binary voice pack (size and finite values).
bool isCachedVoicePack(const std::filesystem::path& file) {
    try {
        // Anything the read throws counts as "not a voice pack", so an unreadable file leads to a
        // new download and not to a failed call.
        return KokoroAneV3Assets::isValidVoiceData(platform::readRegularFile(file, kVoicePackReadLimit));
    } catch (const std::exception&) {
        return false;
    }
}

// The context's environment pointer may be null, which selects the environment of the process. The
// result can refer to an object the context points to, so it must not be kept longer than that
// object lives.
const Environment& environmentOf(const ModelHub::TransferContext& context) {
    return context.environment ? *context.environment : processEnvironment();
}

// "<base>/<repository id>/resolve/main/<path>" of the Kokoro repository; always "main", no
// revision override. Throws ModelRegistry::Error::invalidURL.
std::string kokoroFileURL(std::string_view path, const ModelHub::TransferContext& context) {
    return ModelRegistry::resolveModel(KokoroAneConstants::g2pRemoteRepo, path, "main", environmentOf(context));
}

// Whole kilobytes, rounded down: 522240 bytes give "510", 1023 bytes give "0".
std::string kilobytes(std::size_t bytes) { return std::to_string(bytes / 1024); }

// One request, no retry; the body is written atomically and its size logged.
void fetchAndWrite(std::string_view remotePath, const std::string& description, const std::filesystem::path& file,
                   const ModelHub::TransferContext& context) {
    const std::string url = kokoroFileURL(remotePath, context);
    // The whole body is in memory before the file is touched, and an exception here leaves nothing
    // behind. The callers take a file that exists for a finished one, so a partial file must not
    // appear under the final name.
    const std::string body = AssetDownloader::fetchData(url, description, ModelHub::session(), logger(), context.stop);
    platform::writeFileAtomically(file, body);
    logger().info("Cached " + file.filename().string() + " (" + kilobytes(body.size()) + " KB)");
}

std::string remoteAssetPath(std::string_view remoteFolder, std::string_view name) {
    return std::string(remoteFolder) + "/" + std::string(name);
}

// Where a download is announced: "Quarnel/kokoro-82m-coreml/ANE-zh/assets/...".
std::string remoteAssetOrigin(std::string_view remoteFolder) {
    return std::string(KokoroAneConstants::g2pRemoteRepo) + "/" + std::string(remoteFolder) + "/...";
}

// The body of one fetch, or why there is none; only a cancellation is thrown.
struct Fetched {
    // Set when the fetch succeeded; otherwise `failure` holds the text of the exception.
    std::optional<std::string> body;
    std::string failure;
};

Fetched fetchedOrFailure(std::string_view remotePath, const std::string& description,
                         const ModelHub::TransferContext& context) {
    try {
        // Building the URL inside the try turns a bad registry address into a failure text as
        // well.
        const std::string url = kokoroFileURL(remotePath, context);
        return {AssetDownloader::fetchData(url, description, ModelHub::session(), logger(), context.stop), {}};
    } catch (const platform::CancellationError&) {
        // A cancellation has to leave this function, or ensureVoicePack would take it for a failed
        // fetch and go on to its next source. The handler must stay above the one for
        // std::exception, since the first match wins.
        throw;
    } catch (const std::exception& error) {
        return {std::nullopt, error.what()};
    }
}

}  // namespace

const AppLogger& logger() {
    // Built on the first call, with thread-safe initialization guaranteed by C++, and kept until
    // the program ends, so the reference can be held.
    static const AppLogger instance("KokoroAneResourceDownloader");
    return instance;
}

std::filesystem::path modelsFolder(const std::optional<std::filesystem::path>& directory) {
    // A given directory is used as it is; the models subfolder is added only to the default cache
    // directory.
    if (directory) return *directory;
    return TtsCacheDirectory::ensure() / modelsSubdirectory;
}

void ensureG2PAssets(const std::optional<std::filesystem::path>& directory, const ProgressHandler& progressHandler,
                     const ModelHub::TransferContext& context) {
    const std::filesystem::path models = modelsFolder(directory);
    const std::filesystem::path target = models / sharedG2PSubdirectory;
    // The first missing name fetches the whole set in one download and ends the function, so there
    // is at most one download per call. If nothing is missing, the network is not used.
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
        // Unlike ensureG2PAssets, this looks inside each bundle and downloads bundles one at a
        // time. If one download throws, the bundles finished before it stay and are skipped on the
        // next call.
        if (isCompleteG2PBundle(target / name)) continue;
        logger().info("Downloading " + name + " from HuggingFace...");
        ModelHub::download(Repo::kokoro, name, target, DownloadConfig::defaults(), progressHandler, {}, context);
    }
}

std::filesystem::path ensureModels(KokoroAneVariant variant, const std::optional<std::filesystem::path>& directory,
                                   const ProgressHandler& progressHandler, const ModelHub::TransferContext& context) {
    const std::filesystem::path models = modelsFolder(directory);
    const Repo variantRepo = repo(variant);
    const std::filesystem::path repoFolder = models / folderName(variantRepo);
    const std::string raw(rawValue(variant));

    ModelNames::NameSet required;
    // Mandarin and Japanese have their own lists of required models; the other three variants
    // share one. A new variant needs a case here, or `required` stays empty and the loop below
    // finds nothing to download.
    switch (variant) {
        case KokoroAneVariant::mandarin: required = ModelNames::KokoroAne::requiredModelsZh(); break;
        case KokoroAneVariant::japanese: required = ModelNames::KokoroAne::requiredModelsJa(); break;
        case KokoroAneVariant::english:
        case KokoroAneVariant::spanish:
        case KokoroAneVariant::french: required = ModelNames::KokoroAne::requiredModels(); break;
    }

    // Runs before the cache is examined, so that the loop below judges the folder as the migration
    // leaves it.
    KokoroAneModelCacheMigrationCoordinator::shared().migrateIfNeeded(variantRepo, models, repoFolder,
                                                                      progressHandler, context);

    for (const std::string& name : required) {
        // One model that needs downloading is enough to fetch the variant's repository, after
        // which the function returns without looking at the other names.
        if (!ModelHub::needsDownload(name, repoFolder)) continue;
        logger().info("Downloading Kokoro models (" + raw + ") from HuggingFace...");
        ModelHub::download(variantRepo, models, std::nullopt, {}, DownloadConfig::defaults(), progressHandler, context);
        return repoFolder;
    }
    logger().info("Kokoro models (" + raw + ") found in cache at " + repoFolder.string());
    return repoFolder;
}

// Tries the sources in order: a valid cached file, the binary pack in the variant's repository
// folder and, for variants that keep no voices subfolder, a JSON pack that is converted to the
// binary form. Whatever the source, the data is validated before its path is returned. If all
// fail, the error depends on whether a file was in the cache to begin with.
std::filesystem::path ensureVoicePack(std::string_view voice, const std::filesystem::path& repoDirectory,
                                      KokoroAneVariant variant, const ModelHub::TransferContext& context) {
    const std::string name = voiceFileStem(voice);
    // Refused before any path is built, since an empty stem would otherwise lead to a file named
    // just ".bin".
    if (name.empty()) throw KokoroAneError::downloadFailed("Invalid voice name: " + std::string(voice));

    // The layout depends on the variant: a stem "x" gives "voices/x.bin" or plain "x.bin".
    const std::string relative = useVoicesSubdir(variant) ? "voices/" + name + ".bin" : name + ".bin";
    const std::filesystem::path local = repoDirectory / relative;
    // Remembered for the error at the end: a damaged file in the cache is reported differently
    // from a voice that was never there.
    const bool cached = platform::fileExists(local);
    if (cached) {
        if (isCachedVoicePack(local)) return local;
        logger().warning("Cached voice pack '" + name + "' is not a valid voice pack; downloading it again");
    }
    // `relative` may contain the voices folder, which has to exist before the file is written.
    std::filesystem::create_directories(local.parent_path());

    const std::string raw(rawValue(variant));
    logger().info("Downloading voice pack '" + name + "' (" + raw + ") from HuggingFace...");
    const Repo variantRepo = repo(variant);
    const std::optional<std::string_view> sub = subPath(variantRepo);
    // The same relative path serves both sides; remotely it is prefixed with the repository's
    // subfolder if there is one, so "voices/x.bin" under a subfolder "a" becomes "a/voices/x.bin".
    const std::string remote = sub ? std::string(*sub) + "/" + relative : relative;
    const Fetched binary = fetchedOrFailure(remote, name + " voice pack", context);
    // The body is checked before it is written: a response that arrives but is no voice pack must
    // not reach the cache, and a damaged cached file is replaced only by valid data.
    if (binary.body && KokoroAneV3Assets::isValidVoiceData(*binary.body)) {
        platform::writeFileAtomically(local, *binary.body);
        logger().info("Downloaded voice pack '" + name + "' (" + kilobytes(binary.body->size()) + " KB)");
        return local;
    }

    // A voice the cache held is no unknown voice: the error says what broke, and why it stays broken.
    std::string failure = binary.body ? remote + " is no voice pack" : binary.failure;
    // Captures by reference, so the message contains `failure` as it stands when the lambda is
    // called, including the JSON part appended further down. Without a cached file the error lists
    // the variant's known voices instead of the cause.
    const auto unavailable = [&] {
        if (cached) {
            return KokoroAneError::invalidVoicePack("'" + name + "' (" + raw + "): the cached voice pack at " +
                                                    local.string() + " is damaged and could not be downloaded again: " +
                                                    failure);
        }
        return KokoroAneError::voiceNotFound(std::string(voice), variant, knownVoices(variant));
    };
    // Variants with a voices subfolder have no JSON source to fall back on and end here.
    if (useVoicesSubdir(variant)) throw unavailable();

    // This path carries no subfolder prefix: the JSON packs are looked up in the voices folder at
    // the root of the repository.
    const std::string jsonPath = "voices/" + name + ".json";
    const Fetched json = fetchedOrFailure(jsonPath, name + " voice pack (json)", context);
    std::string converted;
    try {
        // A failed parse is swallowed and a missing body skipped; `converted` then stays empty and
        // the validity check below decides. Failures of fetch, parse and content thus meet in one
        // place.
        if (json.body) converted = KokoroAneVoicePack::loadFromJSON(*json.body).binaryData();
    } catch (const std::exception&) {
    }
    if (!KokoroAneV3Assets::isValidVoiceData(converted)) {
        // Joins both causes, for example "a/x.bin is no voice pack; voices/x.json is no voice
        // pack", so the error for a damaged cached file names what went wrong with each source.
        failure += "; " + (json.body ? jsonPath + " is no voice pack" : json.failure);
        throw unavailable();
    }
    platform::writeFileAtomically(local, converted);
    logger().info("Converted voice pack '" + name + "' from " + jsonPath + " (" + kilobytes(json.body->size()) +
                  " KB \u2192 510 KB)");
    return local;
}

// Both dictionary files are required, so a failed fetch throws to the caller. Files already
// present are skipped, which lets a later call continue with the one still missing.
std::filesystem::path ensureMandarinG2P(const std::filesystem::path& repoDirectory, const ProgressHandler&,
                                        const ModelHub::TransferContext& context) {
    const std::filesystem::path folder = repoDirectory / KokoroAneConstants::g2pSubdir;
    std::filesystem::create_directories(folder);
    for (const std::string_view name :
         {KokoroAneConstants::g2pPinyinPhrasesFile, KokoroAneConstants::g2pPinyinSingleFile}) {
        const std::filesystem::path local = folder / name;
        if (platform::fileExists(local)) continue;
        logger().info("Downloading Mandarin G2P asset '" + std::string(name) + "' from " +
                      remoteAssetOrigin(KokoroAneConstants::g2pRemoteSubdir));
        fetchAndWrite(remoteAssetPath(KokoroAneConstants::g2pRemoteSubdir, name),
                      "Mandarin G2P asset " + std::string(name), local, context);
    }
    return folder;
}

// The three HMM files are useful only as a set: the folder is returned when all are present, and
// the first failed fetch gives std::nullopt. Files fetched before that stay in the cache and are
// not requested again.
std::optional<std::filesystem::path> ensureMandarinJiebaHmm(const std::filesystem::path& repoDirectory,
                                                            const ModelHub::TransferContext& context) {
    const std::filesystem::path folder = repoDirectory / KokoroAneConstants::g2pSubdir;
    try {
        // A folder that cannot be created is treated like a failed download, so that this optional
        // asset does not stop synthesis.
        std::filesystem::create_directories(folder);
    } catch (const std::exception& error) {
        logger().warning(std::string("Could not create jieba HMM cache dir: ") + error.what());
        return std::nullopt;
    }
    for (const std::string_view name : {KokoroAneConstants::jiebaHmmStartFile, KokoroAneConstants::jiebaHmmTransFile,
                                        KokoroAneConstants::jiebaHmmEmitFile}) {
        const std::filesystem::path local = folder / name;
        if (platform::fileExists(local)) continue;
        const std::string text(name);
        logger().info("Downloading jieba HMM asset '" + text + "' from " +
                      remoteAssetOrigin(KokoroAneConstants::g2pRemoteSubdir));
        try {
            fetchAndWrite(remoteAssetPath(KokoroAneConstants::g2pRemoteSubdir, name), "jieba HMM asset " + text, local,
                          context);
        } catch (const std::exception& error) {
            logger().warning("Jieba HMM asset '" + text + "' unavailable (" + error.what() +
                             "); HMM segmentation disabled.");
            return std::nullopt;
        }
    }
    return folder;
}

// Returns the folder only when the vocabulary, the character list and the model bundle are all
// there; the caller can take a returned path as a complete set. The reasons for std::nullopt are
// logged as information, not as warnings.
std::optional<std::filesystem::path> ensureMandarinG2pw(const std::filesystem::path& repoDirectory,
                                                        const ModelHub::TransferContext& context) {
    const std::filesystem::path folder = repoDirectory / KokoroAneConstants::g2pwSubdir;
    try {
        std::filesystem::create_directories(folder);
    } catch (const std::exception& error) {
        logger().info(std::string("g2pW assets unavailable (could not create cache dir: ") + error.what() + ")");
        return std::nullopt;
    }
    for (const std::string_view name :
         {KokoroAneConstants::g2pwVocabFile, KokoroAneConstants::g2pwPolyphonicCharsFile}) {
        const std::filesystem::path local = folder / name;
        if (platform::fileExists(local)) continue;
        const std::string text(name);
        try {
            fetchAndWrite(remoteAssetPath(KokoroAneConstants::g2pwRemoteSubdir, name), "Mandarin g2pW asset " + text,
                          local, context);
        } catch (const std::exception& error) {
            logger().info("g2pW asset '" + text + "' unavailable (" + error.what() +
                          ") \u2014 Mandarin G2P will run dict-only");
            return std::nullopt;
        }
    }
    // The bundle comes with the Mandarin stage models; it is never fetched here.
    const std::filesystem::path bundle = folder / KokoroAneConstants::g2pwModelBundle;
    // Looked at last, so the two text files may already have been fetched and kept even though the
    // result is std::nullopt.
    if (!platform::fileExists(bundle)) {
        logger().info("g2pW CoreML bundle missing at " + bundle.string() + " \u2014 Mandarin G2P will run dict-only");
        return std::nullopt;
    }
    return folder;
}

std::filesystem::path ensureJapaneseG2P(const std::filesystem::path& repoDirectory,
                                        const ModelHub::TransferContext& context) {
    const std::filesystem::path folder = repoDirectory / KokoroAneConstants::g2pSubdir;
    std::filesystem::create_directories(folder);
    for (const std::string& name : KokoroAneConstants::japaneseG2PFiles()) {
        const std::filesystem::path local = folder / name;
        if (platform::fileExists(local)) {
            try {
                // validateAsset reports a bad file by throwing, so `continue` is reached only for
                // a file that passed. Here, unlike for the Mandarin files, mere presence is not
                // enough.
                JapaneseMecabDictionary::validateAsset(name, local);
                continue;
            } catch (const std::exception& error) {
                logger().warning("Cached Japanese G2P asset '" + name + "' rejected (" + error.what() +
                                 "); re-downloading");
            }
            // Removed before the download starts: if that fails, the name is left free and the
            // next call tries again instead of meeting the rejected file once more.
            std::filesystem::remove(local);
        }
        logger().info("Downloading Japanese G2P asset '" + name + "' from " +
                      remoteAssetOrigin(KokoroAneConstants::japaneseG2PRemoteSubdir));
        // The fields are given by position, so their order must match the struct. These files are
        // transferred as files and moved into place, whereas the lexicon below is transferred as
        // data and written out.
        const AssetDownloader::Descriptor descriptor{
            "Japanese G2P asset " + name,
            kokoroFileURL(remoteAssetPath(KokoroAneConstants::japaneseG2PRemoteSubdir, name), context),
            local,
            true,
            AssetDownloader::TransferMode::file(AssetDownloader::defaultFileMover),
        };
        AssetDownloader::ensure(descriptor, ModelHub::session(), logger(), context.stop);
    }
    return folder;
}

// The cached copy lives in the shared G2P folder, but the remote path is the bare file name, which
// means the root of the repository. An existing file is returned without a look at its content.
// Failures throw; callers that can do without the lexicon use a wrapper such as
// ensureEnglishLexicon.
std::filesystem::path ensureLexiconCache(std::string_view fileName, const std::optional<std::filesystem::path>& directory,
                                         const ModelHub::TransferContext& context) {
    const std::filesystem::path folder = modelsFolder(directory) / sharedG2PSubdirectory;
    std::filesystem::create_directories(folder);
    const std::filesystem::path local = folder / fileName;
    if (platform::fileExists(local)) return local;
    const AssetDownloader::Descriptor descriptor{
        std::string(fileName),
        kokoroFileURL(fileName, context),
        local,
        true,
        AssetDownloader::TransferMode::data(AssetDownloader::defaultDataWriter),
    };
    return AssetDownloader::ensure(descriptor, ModelHub::session(), logger(), context.stop);
}

std::optional<std::filesystem::path> ensureEnglishLexicon(const std::optional<std::filesystem::path>& directory,
                                                          const ModelHub::TransferContext& context) {
    try {
        // The whole call sits in the try, so a failure to create the folder or to build the URL
        // leads to the same fallback as a failed download.
        return ensureLexiconCache(LexiconAssetCache::fileName, directory, context);
    } catch (const std::exception& error) {
        logger().warning(std::string("English lexicon cache unavailable (") + error.what() +
                         ") \u2014 falling back to BART G2P only");
        return std::nullopt;
    }
}

}  // namespace coravox::KokoroAneResourceDownloader
