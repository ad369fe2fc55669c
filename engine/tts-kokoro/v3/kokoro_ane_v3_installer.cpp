/*
 * Brings a model set for one language into a local directory and verifies it there.
 * ensureInstalled drives the work: a digest set in the process vouches for the manifest, the
 * manifest vouches for its package files and names the base packages, and the hub listing at a
 * fixed revision vouches for those. A local file that matches its record is kept, while any other
 * is fetched, compared and only then written, so a run that was cut short can simply be repeated.
 * The English vocabulary and the default voice follow, and the manifest is written last. The
 * pinned digests are the one piece of shared mutable state, guarded by a mutex and handed out as
 * copies.
 */
#include "engine/tts-kokoro/v3/kokoro_ane_v3_installer.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <system_error>
#include <utility>

#include "engine/hub/download/model_download.h"
#include "engine/hub/download/model_hub.h"
#include "engine/hub/models/model_registry.h"
#include "engine/tts-frontend/kokoro_ane_types.h"
#include "engine/tts-frontend/tts_types.h"
#include "platform/audio/mapped_file.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/crypto/sha256.h"
#include "platform/files/data_directory.h"
#include "platform/files/file_access.h"
#include "platform/json/json_decoding.h"

namespace coravox::KokoroAneV3Assets {

namespace {

constexpr std::string_view kInstallerManifestName = "manifest.json";
constexpr std::string_view kInstallerBaseIndexName = "base-index-v3.json";
constexpr std::string_view kInstallerVocabName = "vocab.json";
constexpr std::string_view kInstallerNativeSource = "fast/native-source.json";
// A voice pack is far smaller than this; a larger file there is no voice and is not read whole.
constexpr std::size_t kInstallerVoiceReadLimit = 1 << 20;
// A binary voice pack: 510 rows of 256 float32 values.
constexpr std::size_t kInstallerVoiceBytes =
    std::size_t(KokoroAneConstants::voicePackRows) * KokoroAneConstants::voicePackCols * sizeof(float);

// The body limit of a fetch whose exact size is known; none for a size no body can have, which
// then fails its size check.
std::optional<std::size_t> bodyLimit(std::int64_t bytes) {
    // Cast to size_t, a size of -1 would become the largest possible limit; zero keeps such a
    // record from allowing an unbounded body.
    if (bytes < 0) return std::size_t(0);
    return static_cast<std::size_t>(bytes);
}

// The mutex and the storage are created on first use, so they are ready even for a call made while
// other statics are still being initialised.
std::mutex& pinnedDigestsMutex() {
    static std::mutex mutex;
    return mutex;
}

// The reference may be used only while the mutex is held. Until setPinnedDigests runs it refers to
// default-constructed digests.
PinnedDigests& pinnedDigestsStorage() {
    static PinnedDigests digests;
    return digests;
}

// An environment in the context replaces that of the process. The result is a reference into the
// context or to the process-wide object, so it must not outlive the context.
const Environment& installerEnvironment(const ModelHub::TransferContext& context) {
    return context.environment ? *context.environment : processEnvironment();
}

// Small files (the manifest, the index, the vocabulary); empty when they cannot be read.
std::optional<std::string> readSmallFile(const std::filesystem::path& file, std::size_t limit = SIZE_MAX) {
    // A missing file and an unreadable one look the same to the callers, which respond to both by
    // fetching. Exceptions other than system errors pass through.
    try {
        return platform::readRegularFile(file, limit);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

// Large package files are mapped and hashed in one pass; a file that cannot be opened fails the
// check, so it is fetched.
template <class Record>
bool localFileMatches(const std::filesystem::path& file, const Record& record) {
    // The mapping has to stay alive until matches returns, because the view below points straight
    // into it and copies nothing. Record may be a File or a TreeFile; overload resolution picks
    // the comparison.
    std::shared_ptr<const platform::MappedFile> mapped;
    try {
        mapped = platform::MappedFile::open(file);
    } catch (const std::system_error&) {
        return false;
    }
    const std::span<const std::byte> bytes = mapped->bytes();
    return matches(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), record);
}

void writeCreatingParents(const std::filesystem::path& file, std::string_view bytes) {
    // The parent comes first because package files lie several levels deep, and the write needs an
    // existing directory.
    platform::createDirectories(file.parent_path());
    platform::writeFileAtomically(file, bytes);
}

// An empty result means that the variant is supported but has no digest set. Spanish and French
// throw instead, so callers deal with those two before they ask.
std::optional<std::string> manifestDigest(KokoroAneVariant variant, const PinnedDigests& digests) {
    switch (variant) {
        case KokoroAneVariant::english: return digests.englishManifest;
        case KokoroAneVariant::mandarin: return digests.mandarinManifest;
        case KokoroAneVariant::japanese: return digests.japaneseManifest;
        case KokoroAneVariant::spanish:
        case KokoroAneVariant::french: break;
    }
    throw KokoroAneError::inputProcessingFailed("Unsupported ANE-v3 language");
}

std::string sha256Hex(std::string_view bytes) { return hexString(platform::sha256(bytes)); }

void checkDependencies(const Manifest& manifest, KokoroAneVariant variant) {
    const std::optional<std::string_view> baseDirectory = expectedBaseDirectory(variant);
    // Compared as a set, so the order of the names and repeated ones in the manifest do not
    // matter, but a missing or an additional model does.
    const std::set<std::string> models(manifest.base.models.begin(), manifest.base.models.end());
    // Language, repository, revision, directory and models must all be the ones this code was
    // written for. The optional is tested before it is dereferenced in the next condition.
    const bool expected = manifest.language == languageCode(variant) && manifest.base.repoId == repositoryId &&
                          manifest.base.revision == baseRevision && baseDirectory &&
                          manifest.base.directory == *baseDirectory && models == legacyModelNames();
    if (!expected) throw KokoroAneError::downloadFailed("Unexpected v3 checkpoint dependencies");
}

bool isInstallablePath(std::string_view path) {
    // Package files count only below fast/ or decoder/ and inside an .mlpackage directory, so
    // "fast/notes.txt" is not installed. Besides them there are two fixed names and .bin files at
    // the top level: "x.bin" is taken, "voices/x.bin" is not.
    const bool inPackage =
        (path.starts_with("fast/") || path.starts_with("decoder/")) && path.find(".mlpackage/") != path.npos;
    const bool topLevelBinary = path.find('/') == path.npos && path.ends_with(".bin");
    return inPackage || path == kInstallerNativeSource || path == kInstallerVocabName || topLevelBinary;
}

// The listing of the base directory at the base revision, every page of it.
std::vector<TreeFile> listBaseDirectory(const Manifest& manifest, const ModelHub::TransferContext& context) {
    const Environment& environment = installerEnvironment(context);
    // Later page addresses come from the server's response headers. They are followed only below
    // this prefix, which keeps the authenticated requests on the configured host and in this
    // repository.
    const std::string allowedPrefix =
        ModelRegistry::baseURL(environment) + "/api/models/" + std::string(repositoryId) + "/";
    std::optional<std::string> page = ModelRegistry::apiModels(
        repositoryId, "tree/" + std::string(baseRevision) + "/" + manifest.base.directory + "?recursive=true&limit=1000",
        environment);
    std::set<std::string> visited;
    std::vector<TreeFile> listing;
    while (page) {
        // A server that hands out an address twice would keep the loop going forever, so a
        // repeated page is an error and not the end of the listing.
        if (!visited.insert(*page).second) throw KokoroAneError::downloadFailed("Repeated asset listing page");
        const platform::HttpResponse response = ModelHub::fetchWithAuth(*page, context);
        if (response.status != 200) throw KokoroAneError::downloadFailed("Unable to list pinned base packages");
        auto entries = platform::parseBoundedJson(response.body).get<std::vector<TreeFile>>();
        // The entries of this page are moved out, not copied; the vector is not used again.
        listing.insert(listing.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
        page = ModelHub::nextPageURL(response.headers);
        if (page && !page->starts_with(allowedPrefix)) throw KokoroAneError::downloadFailed("Invalid pagination URL");
    }
    return listing;
}

// Empty when the index is missing, is not valid JSON or has another shape. The caller then lists
// the directory on the hub, so a damaged cache costs a request and not the installation.
std::optional<std::vector<TreeFile>> cachedBaseIndex(const std::filesystem::path& file) {
    const std::optional<std::string> bytes = readSmallFile(file);
    if (!bytes) return std::nullopt;
    try {
        return platform::parseBoundedJson(*bytes).get<std::vector<TreeFile>>();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// Decides between a compiled .mlmodelc and an .mlpackage. KokoroNoise_v2 is the one name whose
// form depends on the directory: compiled under ANE-zh, a package elsewhere.
bool isCompiledPackage(std::string_view name, std::string_view baseDirectory) {
    return name == "KokoroProsody_v2" || name == "KokoroTail_v2" ||
           (baseDirectory == "ANE-zh" && name == "KokoroNoise_v2");
}

// The files without which a package cannot load.
std::vector<std::string> requiredPackageFiles(const std::string& prefix) {
    // The prefix carries its closing slash, so the names can be appended directly:
    // "ANE/KokoroTail_v2.mlmodelc/" leads to "ANE/KokoroTail_v2.mlmodelc/model.mil". The two
    // package forms lay out their contents differently.
    if (prefix.ends_with(".mlmodelc/")) {
        return {prefix + "coremldata.bin", prefix + "model.mil", prefix + "weights/weight.bin"};
    }
    return {prefix + "Manifest.json", prefix + "Data/com.apple.CoreML/model.mlmodel",
            prefix + "Data/com.apple.CoreML/weights/weight.bin"};
}

// Gives the path below the base revision and tells the caller through isJSON whether the download
// needs converting. For English just the default voice is taken as a binary; the others come as
// JSON from a directory outside ANE. The flag is set on every path that returns.
std::string remoteVoicePath(std::string_view name, KokoroAneVariant variant, bool& isJSON) {
    isJSON = false;
    switch (variant) {
        case KokoroAneVariant::english:
            if (name == KokoroAneConstants::defaultVoice) return "ANE/" + std::string(name) + ".bin";
            isJSON = true;
            return "voices/" + std::string(name) + ".json";
        case KokoroAneVariant::mandarin: return "ANE-zh/voices/" + std::string(name) + ".bin";
        case KokoroAneVariant::japanese: return "ANE-ja/voices/" + std::string(name) + ".bin";
        case KokoroAneVariant::spanish:
        case KokoroAneVariant::french: break;
    }
    throw KokoroAneError::invalidVoicePack("Unsupported ANE-v3 language");
}

}  // namespace

void from_json(const nlohmann::json& json, Manifest::Base& base) {
    // Decoding goes into a local object, so if a member is missing or has the wrong type the
    // exception leaves the caller's object untouched.
    Manifest::Base decoded;
    decoded.repoId = platform::requiredValue<std::string>(json, "repo_id");
    decoded.revision = platform::requiredValue<std::string>(json, "revision");
    decoded.directory = platform::requiredValue<std::string>(json, "directory");
    decoded.models = platform::requiredValue<std::vector<std::string>>(json, "models");
    base = std::move(decoded);
}

void from_json(const nlohmann::json& json, Manifest& manifest) {
    Manifest decoded;
    decoded.schemaVersion = platform::requiredValue<std::int64_t>(json, "schema_version");
    decoded.language = platform::requiredValue<std::string>(json, "language");
    // The nested base and each file are decoded by their own from_json, so an error inside them
    // fails the whole manifest.
    decoded.base = platform::requiredValue<Manifest::Base>(json, "base");
    decoded.files = platform::requiredValue<std::vector<File>>(json, "files");
    manifest = std::move(decoded);
}

// Returns a copy, so a caller works with one consistent set and needs no lock, even if
// setPinnedDigests replaces the stored one meanwhile.
PinnedDigests pinnedDigests() {
    std::lock_guard lock(pinnedDigestsMutex());
    return pinnedDigestsStorage();
}

void setPinnedDigests(PinnedDigests digests) {
    std::lock_guard lock(pinnedDigestsMutex());
    pinnedDigestsStorage() = std::move(digests);
}

void requirePinnedDigests(KokoroAneVariant variant) {
    // The unsupported languages return without an error, since the question here is just whether
    // digests are set; manifestDigest would throw for them. ensureSupported is the check that
    // refuses them.
    if (variant == KokoroAneVariant::spanish || variant == KokoroAneVariant::french) return;
    const PinnedDigests digests = pinnedDigests();
    const bool complete =
        manifestDigest(variant, digests) && (variant != KokoroAneVariant::english || digests.englishVocab);
    if (!complete) {
        throw KokoroAneError::inputProcessingFailed(
            "ANE-v3 is not available in this build: its pinned digests are not built in");
    }
}

const std::set<std::string>& legacyModelNames() {
    // These are the names as the manifest gives them. Prosody and tail appear without the "_v2"
    // that basePackagePrefix adds, while the noise model already has it.
    static const std::set<std::string> names{"KokoroAlbert",  "KokoroPostAlbert", "KokoroAlignment", "KokoroProsody",
                                             "KokoroNoise_v2", "KokoroVocoder",    "KokoroTail"};
    return names;
}

std::string_view languageCode(KokoroAneVariant variant) {
    switch (variant) {
        case KokoroAneVariant::english: return "en";
        case KokoroAneVariant::mandarin: return "zh";
        case KokoroAneVariant::japanese: return "ja";
        case KokoroAneVariant::spanish: return "es";
        case KokoroAneVariant::french: return "fr";
    }
    // Reached only if the value is none of the enumerators.
    return "en";
}

// English lies directly in ANE-v3 and the others one level below, so Mandarin gives "ANE-v3/zh".
std::string remoteDirectory(KokoroAneVariant variant) {
    if (variant == KokoroAneVariant::english) return "ANE-v3";
    return "ANE-v3/" + std::string(languageCode(variant));
}

// English and Japanese share the packages under ANE, and Mandarin has its own. An empty result
// marks a language without v3 support, which is what ensureSupported tests.
std::optional<std::string_view> expectedBaseDirectory(KokoroAneVariant variant) {
    switch (variant) {
        case KokoroAneVariant::english:
        case KokoroAneVariant::japanese: return "ANE";
        case KokoroAneVariant::mandarin: return "ANE-zh";
        case KokoroAneVariant::spanish:
        case KokoroAneVariant::french: break;
    }
    return std::nullopt;
}

std::filesystem::path installDirectory(KokoroAneVariant variant,
                                       const std::optional<std::filesystem::path>& directory) {
    // The cache directory is asked for only when the caller names none. Revision and language are
    // both part of the path, so the files of another revision or language are never mixed with
    // these.
    const std::filesystem::path root = directory ? *directory : TtsCacheDirectory::ensure() / "Models";
    return root / "kokoro-82m-coreml" / "ANE-v3" / std::string(assetRevision) / std::string(languageCode(variant));
}

void ensureSupported(KokoroAneVariant variant) {
    if (!expectedBaseDirectory(variant)) {
        throw KokoroAneError::inputProcessingFailed("ANE-v3 currently supports English, Japanese and Mandarin");
    }
}

std::vector<File> installableFiles(const Manifest& manifest) {
    if (manifest.schemaVersion != 1) throw KokoroAneError::downloadFailed("Unsupported v3 manifest");
    // Every path is validated, including those of entries that are skipped below: one bad path
    // refuses the whole manifest.
    for (const File& file : manifest.files) validateAssetPath(file.path);
    std::vector<File> kept;
    std::set<std::string> paths;
    bool distinct = true;
    for (const File& file : manifest.files) {
        // An entry of no known place is left out quietly; a manifest may list more than is
        // installed.
        if (!isInstallablePath(file.path)) continue;
        // The insert stands first so that it also runs once a duplicate has been seen. The other
        // way round, && would skip it and later paths would be missing from the set.
        distinct = paths.insert(file.path).second && distinct;
        kept.push_back(file);
    }
    // A repeated path among the kept files counts as incomplete just as a missing one does, since
    // two records for one file could disagree. For each package, the presence of its Manifest.json
    // is what is looked for.
    bool complete = distinct && paths.contains(std::string(kInstallerNativeSource));
    for (const char* package : {"fast/KokoroAlbert_32", "fast/KokoroAlbert_64", "fast/KokoroSourceGenerator",
                                "decoder/KokoroDecoderPre_120", "decoder/KokoroDecoderPre_200"}) {
        complete = complete && paths.contains(std::string(package) + ".mlpackage/Manifest.json");
    }
    if (!complete) throw KokoroAneError::downloadFailed("Incomplete v3 manifest");
    return kept;
}

// Maps a model name to its remote folder. "KokoroTail" with directory "ANE" gives
// "ANE/KokoroTail_v2.mlmodelc/"; "KokoroNoise_v2" gives "ANE/KokoroNoise_v2.mlpackage/" there but
// ends in ".mlmodelc/" under "ANE-zh". The closing slash keeps a prefix from matching a neighbour
// whose name merely begins the same way.
std::string basePackagePrefix(std::string_view model, const Manifest& manifest) {
    std::string name(model);
    if (name == "KokoroProsody" || name == "KokoroTail") name += "_v2";
    const char* extension = isCompiledPackage(name, manifest.base.directory) ? "mlmodelc" : "mlpackage";
    return manifest.base.directory + "/" + name + "." + extension + "/";
}

std::vector<TreeFile> resolveBaseFiles(const Manifest& manifest, const std::filesystem::path& directory,
                                       const ModelHub::TransferContext& context) {
    const std::filesystem::path indexFile = directory / kInstallerBaseIndexName;
    // A readable index from an earlier run saves the listing requests. It passes through the same
    // selection and completeness checks as a fresh listing.
    std::optional<std::vector<TreeFile>> listing = cachedBaseIndex(indexFile);
    if (!listing) listing = listBaseDirectory(manifest, context);

    std::vector<std::string> prefixes;
    for (const std::string& model : manifest.base.models) prefixes.push_back(basePackagePrefix(model, manifest));

    std::vector<TreeFile> selection;
    std::set<std::string> selectedPaths;
    // Taken by non-const reference because selected entries are moved out of the listing.
    for (TreeFile& entry : *listing) {
        if (entry.type != "file") continue;
        const bool inPackage = std::any_of(prefixes.begin(), prefixes.end(),
                                           [&](const std::string& prefix) { return entry.path.starts_with(prefix); });
        if (!inPackage) continue;
        // The path has to be recorded before the move on the next line, which leaves the entry's
        // strings unspecified.
        selectedPaths.insert(entry.path);
        selection.push_back(std::move(entry));
    }
    // These paths become local file names in ensureInstalled, so they are validated before
    // anything is done with them.
    for (const TreeFile& entry : selection) validateAssetPath(entry.path);
    // Without this check a listing that lacks a weight file, or a whole package, would yield an
    // installation that verifies but cannot be loaded.
    for (const std::string& prefix : prefixes) {
        for (const std::string& required : requiredPackageFiles(prefix)) {
            if (!selectedPaths.contains(required)) {
                throw KokoroAneError::downloadFailed("Pinned base packages are incomplete");
            }
        }
    }
    // Written after the checks, so an incomplete listing is never cached. Just the selected
    // entries are stored, and reading them back selects the same ones again.
    platform::writeFileAtomically(indexFile, nlohmann::json(selection).dump());
    return selection;
}

std::filesystem::path ensureInstalled(KokoroAneVariant variant, const std::optional<std::filesystem::path>& directory,
                                      const ModelHub::TransferContext& context) {
    ensureSupported(variant);
    const std::filesystem::path installed = installDirectory(variant, directory);
    platform::createDirectories(installed);

    // Without a pinned digest nothing could ever be accepted, so nothing is fetched.
    const PinnedDigests digests = pinnedDigests();
    const std::optional<std::string> digest = manifestDigest(variant, digests);
    if (!digest) throw KokoroAneError::downloadFailed("Invalid pinned v3 manifest checksum");
    if (variant == KokoroAneVariant::english && !digests.englishVocab) {
        throw KokoroAneError::downloadFailed("Invalid English vocab checksum");
    }
    const std::string remote = remoteDirectory(variant);

    // A local manifest that cannot be read is handled like one with the wrong content: the digest
    // comparison decides whether to fetch. The second comparison covers whichever bytes are now in
    // hand, so a fetched manifest has to pass too. Parsing waits until then.
    std::string manifestBytes = readSmallFile(installed / kInstallerManifestName).value_or(std::string());
    if (sha256Hex(manifestBytes) != *digest) {
        manifestBytes = fetchAsset(remote + "/" + std::string(kInstallerManifestName), assetRevision, context);
    }
    if (sha256Hex(manifestBytes) != *digest) {
        throw KokoroAneError::downloadFailed("Invalid pinned v3 manifest checksum");
    }
    const Manifest manifest = platform::parseBoundedJson(manifestBytes).get<Manifest>();
    checkDependencies(manifest, variant);

    for (const File& file : installableFiles(manifest)) {
        // Cancellation is noticed between files. Those already written stay, and the next run
        // finds them matching and skips them.
        platform::throwIfCancelled(context.stop);
        const std::filesystem::path local = installed / file.path;
        if (localFileMatches(local, file)) continue;
        // The recorded size also limits the body, and the comparison comes before the write, so
        // wrong bytes never reach the installed directory.
        const std::string bytes = fetchAsset(remote + "/" + file.path, assetRevision, context, bodyLimit(file.bytes));
        if (!matches(bytes, file)) throw KokoroAneError::downloadFailed("Checksum mismatch: " + file.path);
        writeCreatingParents(local, bytes);
    }

    // The directory name and its slash are cut off so that the base files land under base/ in
    // every language: "ANE-zh/KokoroAlbert.mlpackage/Manifest.json" becomes
    // "base/KokoroAlbert.mlpackage/Manifest.json".
    const std::size_t baseDirectoryLength = manifest.base.directory.size() + 1;
    for (const TreeFile& entry : resolveBaseFiles(manifest, installed, context)) {
        platform::throwIfCancelled(context.stop);
        const std::filesystem::path local = installed / ("base/" + entry.path.substr(baseDirectoryLength));
        if (localFileMatches(local, entry)) continue;
        // An entry without a size is fetched with no limit of its own, but matches refuses it
        // afterwards, as it does any entry whose size is unknown.
        const std::string bytes =
            fetchAsset(entry.path, baseRevision, context, entry.size ? bodyLimit(*entry.size) : std::nullopt);
        if (!matches(bytes, entry)) throw KokoroAneError::downloadFailed("Checksum mismatch: " + entry.path);
        writeCreatingParents(local, bytes);
    }

    if (variant == KokoroAneVariant::english) {
        // The optional was tested at the start of the function, and digests is a local copy, so it
        // still holds a value here.
        const File& vocab = *digests.englishVocab;
        const std::filesystem::path local = installed / kInstallerVocabName;
        if (!matches(readSmallFile(local).value_or(std::string()), vocab)) {
            const std::string bytes =
                fetchAsset("ANE/" + std::string(kInstallerVocabName), baseRevision, context, bodyLimit(vocab.bytes));
            if (!matches(bytes, vocab)) throw KokoroAneError::downloadFailed("Invalid English vocab checksum");
            platform::writeFileAtomically(local, bytes);
        }
    }

    // Called for its effect: it makes sure that the default voice is present and valid, and the
    // returned path is not needed.
    voiceFile(defaultVoice(variant), variant, installed, context);
    // Any failure above throws first, so on a first installation a manifest on disk means that
    // every step before it succeeded. Later runs still check each file.
    platform::writeFileAtomically(installed / kInstallerManifestName, manifestBytes);
    return installed;
}

std::filesystem::path voiceFile(std::string_view name, KokoroAneVariant variant, const std::filesystem::path& directory,
                                const ModelHub::TransferContext& context) {
    // Must come before the name is put into a path: it lets through no slash and no dot, so the
    // name cannot lead out of the directory.
    validateVoiceName(name, variant);
    const std::string fileName = std::string(name) + ".bin";
    const std::filesystem::path voices = directory / "voices";
    // A voice at the top level, where the manifest's .bin files go, takes precedence over one
    // downloaded earlier into voices/. A file with invalid content is passed over, not deleted,
    // and the search goes on to the next place or to the hub.
    for (const std::filesystem::path& candidate : {directory / fileName, voices / fileName}) {
        const std::optional<std::string> bytes = readSmallFile(candidate, kInstallerVoiceReadLimit);
        if (bytes && isValidVoiceData(*bytes)) return candidate;
    }
    bool isJSON = false;
    const std::string remote = remoteVoicePath(name, variant, isJSON);
    // A binary pack has one size; a JSON one has none that is known.
    std::string bytes = fetchAsset(remote, baseRevision, context,
                                   isJSON ? std::nullopt : std::optional<std::size_t>(kInstallerVoiceBytes));
    // Conversion comes first, because the validity check expects the binary form. A faulty row
    // throws here with its number, before anything is written.
    if (isJSON) bytes = voiceBinary(bytes);
    if (!isValidVoiceData(bytes)) throw KokoroAneError::invalidVoicePack("Invalid downloaded voice size");
    platform::createDirectories(voices);
    platform::writeFileAtomically(voices / fileName, bytes);
    return voices / fileName;
}

}  // namespace coravox::KokoroAneV3Assets
