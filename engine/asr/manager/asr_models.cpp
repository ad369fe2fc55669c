/*
 * Maps a model version to its files, fetches them through the hub and assembles preprocessor,
 * encoder, decoder, joint and vocabulary into one AsrModels value. Two routes lead there:
 * loadLocal opens files straight from a folder, while load goes through ModelHub one model at a
 * time. download prepares a repository folder and downloadAndLoad hands that folder to load. The
 * hub works on the parent of the repository folder, so hubFolderOf and repositoryFolder convert
 * between the two and must agree. A missing required model ends in an exception, never in a partly
 * filled result; only the CTC head may stay null.
 */
#include "engine/asr/manager/asr_models.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/ml/ml_model_configuration_utils.h"
#include "engine/foundation/system/system_info.h"
#include "engine/foundation/text/tokenizer.h"
#include "engine/hub/download/model_download.h"
#include "engine/hub/download/model_hub.h"
#include "engine/hub/models/model_loading.h"
#include "engine/hub/models/model_registry.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/files/file_access.h"
#include "platform/ml/model_loader.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;

using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;

// Built on first use, so it does not depend on the initialization order of statics in other files.
const AppLogger& logger() {
    static const AppLogger instance("AsrModels");
    return instance;
}

constexpr std::string_view ctcHeadFile = ModelNames::ASR::ctcHeadFile;

// Inverse of hubFolderOf as long as the folder carries the version's standard name.
fs::path repositoryFolder(const fs::path& hubFolder, AsrModelVersion version) {
    return hubFolder / fs::path(std::string(folderName(repo(version))));
}

// Only v3 is chosen by encoder precision, so the other versions send no variant and their
// precision argument has no effect.
std::optional<std::string> hubVariant(AsrModelVersion version, ParakeetEncoderPrecision precision) {
    if (version != AsrModelVersion::v3) return std::nullopt;
    return std::string(rawValue(precision));
}

std::shared_ptr<platform::ml::Model> loadModelFile(const fs::path& folder, const std::string& fileName,
                                                   ComputeUnits units, const ModelConfiguration& base) {
    // Checked before the loader runs, so that an absent file is reported as modelNotFound with its
    // name and location instead of a loader error.
    const fs::path location = folder / fileName;
    if (!platform::fileExists(location)) throw AsrModelsError::modelNotFound(fileName, location);
    // Only the GPU accumulation setting of the base configuration carries over.
    return platform::ml::loadModel(location, ModelConfiguration{units, base.allowLowPrecisionAccumulationOnGPU});
}

// Pairs a file with its own compute units, since the models of one set may run on different
// hardware.
struct ModelSpec {
    std::string fileName;
    ComputeUnits computeUnits;
};

// One hub call for one model; null when the hub returned no model of that name.
std::shared_ptr<platform::ml::Model> loadThroughHub(AsrModelVersion version, const ModelSpec& entry,
                                                    const fs::path& hubFolder,
                                                    const std::optional<std::string>& variant,
                                                    const ProgressHandler& progressHandler,
                                                    const ModelHub::TransferContext& context) {
    // A hub call takes a single compute unit setting for its whole file list. Requesting one file
    // at a time lets the preprocessor stay on the CPU while the encoder uses other units.
    ModelHub::LoadedModels models =
        ModelHub::loadModels(repo(version), {entry.fileName}, hubFolder, entry.computeUnits, variant,
                             AsrModels::downloadConfig(), progressHandler, context);
    const auto found = models.find(entry.fileName);
    // An absent entry and a null model are treated alike. The caller decides whether that is an
    // error and words the message for the model concerned.
    if (found == models.end() || !found->second) return nullptr;
    return found->second;
}

// Names only the versions that ensureVersionSupported can reject, redux and phonon2; every other
// value would read "Parakeet Redux".
std::string versionDisplayName(AsrModelVersion version) {
    return version == AsrModelVersion::phonon2 ? "Phonon-2" : "Parakeet Redux";
}

// The CTC head of the small hybrid set: the repository folder's own first, else the CTC
// repository's; the set loads without one.
std::shared_ptr<platform::ml::Model> loadCtcHead(const fs::path& hubFolder, const ModelConfiguration& configuration,
                                                 const ProgressHandler& progressHandler,
                                                 const ModelHub::TransferContext& context) {
    const fs::path local = repositoryFolder(hubFolder, AsrModelVersion::tdtCtc110m) / ctcHeadFile;
    if (platform::fileExists(local)) {
        try {
            // Low-precision accumulation is off for this local head whatever the caller's
            // configuration says; only the compute units carry over.
            auto model = platform::ml::loadModel(local, ModelConfiguration{configuration.computeUnits, false});
            logger().info("[Beta] Loaded CTC head model from local directory");
            return model;
        } catch (const platform::CancellationError&) {
            // Must come before the general handler: treating a cancellation as a failed load would
            // fall through to the hub request below.
            throw;
        } catch (const std::exception&) {
            // Not fatal. Control leaves the handler and goes on to the hub, so a damaged local
            // file still leaves a second source.
            logger().warning("CTC head model found but failed to load: " + local.string());
        }
    }
    try {
        ModelHub::LoadedModels models =
            ModelHub::loadModels(Repo::parakeetCtc110m, {std::string(ctcHeadFile)}, hubFolder,
                                 configuration.computeUnits, std::nullopt, AsrModels::downloadConfig(),
                                 progressHandler, context);
        const auto found = models.find(std::string(ctcHeadFile));
        if (found != models.end() && found->second) {
            logger().info("[Beta] Loaded CTC head model from HF repo");
            return found->second;
        }
    } catch (const platform::CancellationError&) {
        // A cancelled load ends; only an unavailable head is optional.
        throw;
    } catch (const std::exception&) {
        logger().warning("CTC head model not available: " + describeError(std::current_exception()));
    }
    // Reached when the hub gave no model or failed; load stores the null and carries on.
    return nullptr;
}

// Fetches the vocabulary straight from the hub when the repository download did not bring it.
void ensureVocabulary(AsrModelVersion version, const fs::path& hubFolder, const std::string& fileName,
                      const ModelHub::TransferContext& context) {
    const fs::path location = repositoryFolder(hubFolder, version) / fileName;
    // Existence alone decides, so a file already on disk is neither fetched again nor checked for
    // content here.
    if (platform::fileExists(location)) return;
    logger().info("Vocabulary " + fileName + " missing after model download; fetching directly");
    // An environment in the transfer context takes precedence over that of the process, so a
    // caller can control how the registry address is resolved.
    const Environment& environment = context.environment ? *context.environment : processEnvironment();
    const std::string url = ModelRegistry::resolveModel(remotePath(repo(version)), fileName, "main", environment);
    const std::string bytes = ModelHub::fetchFile(url, fileName, 4, 1.0, context);
    // The repository folder may not exist yet, and writing the file does not create it.
    fs::create_directories(location.parent_path());
    // The write has to be atomic because later calls accept the file by existence alone; a
    // half-written vocabulary would otherwise be kept.
    platform::writeFileAtomically(location, bytes);
    // Integer division rounds down, so 2500 bytes are logged as 2 KB.
    logger().info("Downloaded vocabulary " + fileName + " (" + std::to_string(bytes.size() / 1024) + " KB)");
}

}  // namespace

fs::path hubFolderOf(const fs::path& repositoryFolder) {
    // A trailing separator leaves the path without a filename, and its parent is then the same
    // folder. Both "/m/repo" and "/m/repo/" must give "/m"; without this step the second would
    // give "/m/repo", and models would land one level too deep.
    const fs::path normal = repositoryFolder.has_filename() ? repositoryFolder : repositoryFolder.parent_path();
    return normal.parent_path();
}

std::string_view caseName(AsrModelVersion version) {
    // The switch has no default, so compilers can warn when a new enumerator is left out. The
    // return after it covers values outside the enumeration.
    switch (version) {
    case AsrModelVersion::v2: return "v2";
    case AsrModelVersion::v3: return "v3";
    case AsrModelVersion::redux: return "redux";
    case AsrModelVersion::ultra: return "ultra";
    case AsrModelVersion::phonon2: return "phonon2";
    case AsrModelVersion::tdtCtc110m: return "tdtCtc110m";
    case AsrModelVersion::tdtJa: return "tdtJa";
    }
    return "v3";
}

// ---- Vocabulary ----

std::optional<TokenVocabulary> parseVocabulary(std::string_view json) {
    // Text that is not JSON throws here, while valid JSON of the wrong shape returns null.
    // loadVocabulary turns both into loadingFailed, with different messages.
    const nlohmann::json document = nlohmann::json::parse(json);
    TokenVocabulary vocabulary;
    // In the array form the position is the id: ["a", "b"] gives 0 for a and 1 for b. One element
    // that is not a string rejects the whole list, because skipping it would shift the ids after
    // it. An empty array is valid and gives an empty vocabulary.
    if (document.is_array()) {
        std::int64_t id = 0;
        for (const nlohmann::json& element : document) {
            if (!element.is_string()) return std::nullopt;
            vocabulary.emplace(id++, element.get<std::string>());
        }
        return vocabulary;
    }
    if (document.is_object()) {
        // The values are checked in a first pass, so a non-string value rejects the document even
        // when its key is not a token id.
        for (const auto& [key, value] : document.items()) {
            if (!value.is_string()) return std::nullopt;
        }
        for (const auto& [key, value] : document.items()) {
            // Keys that do not parse as an id are skipped without an error. Should two keys give
            // the same id, emplace keeps the first piece.
            if (const std::optional<std::int64_t> id = Tokenizer::vocabularyKeyId(key)) {
                vocabulary.emplace(*id, value.get<std::string>());
            }
        }
        return vocabulary;
    }
    return std::nullopt;
}

TokenVocabulary AsrModels::loadVocabulary(const fs::path& location) {
    if (!platform::fileExists(location)) {
        logger().warning("Vocabulary file not found at " + location.string() +
                         ". Please ensure the vocab file is downloaded with the models.");
        throw AsrModelsError::modelNotFound(location.filename().string(), location);
    }
    try {
        std::optional<TokenVocabulary> vocabulary = parseVocabulary(platform::readFile(location));
        // Thrown inside the try block on purpose: the first handler rethrows it unchanged. Without
        // that handler the general one would replace this message with the parsing one.
        if (!vocabulary) throw AsrModelsError::loadingFailed("Vocabulary file has unexpected format");
        logger().info("Loaded vocabulary with " + std::to_string(vocabulary->size()) + " tokens from " +
                      location.string());
        // Moves the table out of the optional, which saves copying every token.
        return std::move(*vocabulary);
    } catch (const AsrModelsError&) {
        throw;
    } catch (const std::exception&) {
        // The cause goes to the log only; the exception raised below carries a fixed text.
        logger().error("Failed to load or parse vocabulary file at " + location.string() + ": " +
                       describeError(std::current_exception()));
        throw AsrModelsError::loadingFailed("Vocabulary parsing failed");
    }
}

// ---- Names and configurations ----

const ModelNames::NameSet& AsrModels::requiredModelNames() {
    // The same set that requiredFiles returns for v2, built once and then shared by reference.
    static const ModelNames::NameSet names = ModelNames::ASR::requiredModels();
    return names;
}

// Gives the names that vary by version; the preprocessor name is the same for all loaders and is
// added by them. Precision affects only the v3 encoder. An encoder name is returned even for sets
// with a fused encoder, so callers test hasFusedEncoder before using it.
AsrModels::FileNames AsrModels::modelFileNames(AsrModelVersion version, ParakeetEncoderPrecision precision) {
    namespace ASR = ModelNames::ASR;
    namespace Ja = ModelNames::TDTJa;
    switch (version) {
    case AsrModelVersion::v2:
    case AsrModelVersion::tdtCtc110m:
        return {std::string(ASR::encoderFile), std::string(ASR::decoderFile), std::string(ASR::jointFile),
                std::string(ASR::vocabularyFile)};
    case AsrModelVersion::v3:
        return {std::string(encoderFileName(precision)), std::string(ASR::decoderFile),
                std::string(ASR::jointV3File), std::string(ASR::vocabularyFile)};
    // These three combine the standard encoder name with the v3 joint, so they match neither the
    // v2 row nor the v3 row.
    case AsrModelVersion::redux:
    case AsrModelVersion::ultra:
    case AsrModelVersion::phonon2:
        return {std::string(ASR::encoderFile), std::string(ASR::decoderFile), std::string(ASR::jointV3File),
                std::string(ASR::vocabularyFile)};
    case AsrModelVersion::tdtJa:
        return {std::string(Ja::encoderFile), std::string(Ja::decoderFile), std::string(Ja::jointFile),
                std::string(Ja::vocabularyFile)};
    }
    return {};
}

// Lists the files whose presence modelsExist demands. The vocabulary is checked separately there,
// so a set need not include it.
ModelNames::NameSet AsrModels::requiredFiles(AsrModelVersion version, ParakeetEncoderPrecision precision) {
    switch (version) {
    case AsrModelVersion::v2: return ModelNames::ASR::requiredModels();
    case AsrModelVersion::v3: return ModelNames::ASR::requiredModelsV3(precision);
    case AsrModelVersion::redux:
    case AsrModelVersion::ultra:
    case AsrModelVersion::phonon2:
        return {std::string(ModelNames::ASR::preprocessorFile), std::string(ModelNames::ASR::encoderFile),
                std::string(ModelNames::ASR::decoderFile), std::string(ModelNames::ASR::jointV3File)};
    case AsrModelVersion::tdtCtc110m: return ModelNames::ASR::requiredModelsFused();
    case AsrModelVersion::tdtJa: return ModelNames::TDTJa::requiredModels();
    }
    return {};
}

ModelConfiguration AsrModels::defaultConfiguration() {
    return ModelConfiguration{ComputeUnits::cpuAndNeuralEngine, true};
}

ModelConfiguration AsrModels::optimizedConfiguration(bool enableFP16, const Environment& environment) {
    // The mere presence of CI selects the CPU, whatever its value, so CI=false counts as well.
    const bool ci = environment("CI").has_value();
    return ModelConfiguration{ci ? ComputeUnits::cpuOnly : ComputeUnits::cpuAndNeuralEngine, enableFP16};
}

platform::ml::PredictionOptions AsrModels::optimizedPredictionOptions() {
    platform::ml::PredictionOptions options;
    options.outputBackings.clear();
    return options;
}

std::string AsrModels::computeUnitsName(ComputeUnits units) {
    // Values without a known name are shown by number, for instance "unknown(9)", so a log line
    // stays useful for settings this code does not know.
    if (const auto name = platform::ml::knownComputeUnitsName(units)) return std::string(*name);
    return "unknown(" + std::to_string(platform::ml::rawValue(units)) + ")";
}

DownloadConfig AsrModels::downloadConfig() {
    // Shared by all hub loads in this file, so a change here affects load, download and the CTC
    // head alike.
    return DownloadConfig{1800.0, 1048576, 120.0, 4};
}

fs::path AsrModels::defaultCacheDirectory(AsrModelVersion version) {
    return MLModelConfigurationUtils::defaultModelsDirectory(repo(version));
}

// ---- Presence ----

bool AsrModels::modelsExist(const fs::path& folder, AsrModelVersion version, ParakeetEncoderPrecision precision) {
    // The last component of the given folder is replaced by the version's own folder name. For
    // "/m/anything" the check looks in "/m/" plus that name, the same place the hub calls work
    // with.
    const fs::path repoFolder = repositoryFolder(hubFolderOf(folder), version);
    const ModelNames::NameSet required = requiredFiles(version, precision);
    const bool modelsPresent = std::all_of(required.begin(), required.end(),
                                           [&](const std::string& name) { return platform::fileExists(repoFolder / name); });
    // Models without a vocabulary do not count as present; download then goes on and fetches what
    // is missing.
    return modelsPresent && platform::fileExists(repoFolder / modelFileNames(version, precision).vocabulary);
}

bool AsrModels::modelsExist(const fs::path& folder) {
    std::string path = folder.string();
    // Lower-casing lets "Parakeet-Redux" match its marker. The parameter is unsigned char because
    // tolower is undefined for negative values other than EOF.
    std::transform(path.begin(), path.end(), path.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static constexpr std::pair<std::string_view, AsrModelVersion> markers[] = {
        {"parakeet-tdt-ctc-110m", AsrModelVersion::tdtCtc110m}, {"parakeet-tdt-0.6b-v2", AsrModelVersion::v2},
        {"parakeet-tdt-0.6b-v3", AsrModelVersion::v3},          {"parakeet-redux", AsrModelVersion::redux},
        {"parakeet-ultra", AsrModelVersion::ultra},             {"phonon-2", AsrModelVersion::phonon2},
        {"parakeet-ja", AsrModelVersion::tdtJa},
    };
    AsrModelVersion version = AsrModelVersion::v3;
    // Searches the whole path, parent directories included, and the first hit in table order wins:
    // "/parakeet-ultra/parakeet-tdt-0.6b-v3" is taken as v3. A path without any marker is treated
    // as v3 too.
    for (const auto& [marker, candidate] : markers) {
        if (path.find(marker) != std::string::npos) {
            version = candidate;
            break;
        }
    }
    // A path says nothing of precision here, so the check assumes int8.
    return modelsExist(folder, version, ParakeetEncoderPrecision::int8);
}

bool AsrModels::isModelValid(AsrModelVersion version, ParakeetEncoderPrecision precision) {
    // The Intel rule concerns Macs without the Neural Engine; other hosts are judged by their set.
    return isModelValid(version, precision, SystemInfo::isIntelMac());
}

bool AsrModels::isModelValid(AsrModelVersion version, ParakeetEncoderPrecision precision, bool unsupportedProcessor) {
    // An unsupported processor throws instead of returning false, so callers can tell it from an
    // incomplete model folder. Taking the flag as a parameter lets the rule be exercised on any
    // host.
    if (unsupportedProcessor) throw ASRError::unsupportedPlatform("Parakeet models require Apple Silicon");
    return modelsExist(defaultCacheDirectory(version), version, precision);
}

// ---- Version gate ----

void AsrModels::ensureVersionSupported(AsrModelVersion version) {
    // loadLocal, load and download all call this first, so an unsupported version fails before any
    // file is touched or request sent.
    const bool needsMacOS15 = version == AsrModelVersion::redux || version == AsrModelVersion::phonon2;
    if (!needsMacOS15 || SystemInfo::capabilities().macOS15OrLater) return;
    throw AsrModelsError::loadingFailed(versionDisplayName(version) +
                                        " requires iOS 18 / macOS 15 (its compressed encoder uses iOS 18 Core ML "
                                        "ops). Use AsrModelVersion.ultra on iOS 17 / macOS 14.");
}

// ---- Loading ----

AsrModels AsrModels::loadLocal(const fs::path& folder, AsrModelVersion version,
                               const std::optional<ModelConfiguration>& configuration,
                               ParakeetEncoderPrecision precision, std::optional<ComputeUnits> encoderComputeUnits) {
    ensureVersionSupported(version);
    const ModelConfiguration config = configuration.value_or(defaultConfiguration());
    const FileNames names = modelFileNames(version, precision);

    // Read ahead of the models, so a bad vocabulary is found before the costlier model loading
    // begins.
    TokenVocabulary vocabulary = loadVocabulary(folder / names.vocabulary);
    const std::int64_t blank = blankId(version);
    // Requires ids 0 to blank - 1 without gaps: with a blank of 1024, a vocabulary lacking only id
    // 500 is rejected. The blank itself and higher ids are not checked. load does not make this
    // check.
    for (std::int64_t id = 0; id < blank; ++id) {
        if (!vocabulary.contains(id)) {
            throw AsrModelsError::loadingFailed("Local vocabulary must contain every token before the blank ID");
        }
    }

    AsrModels models;
    // For a fused set the encoder pointer stays null, and the preprocessor does that work.
    if (!hasFusedEncoder(version)) {
        models.encoder = loadModelFile(folder, names.encoder, encoderComputeUnits.value_or(config.computeUnits), config);
    }
    // The head is optional by presence only and for any version. Once the file exists, a failure
    // to load it ends the call, unlike in loadCtcHead.
    if (platform::fileExists(folder / ctcHeadFile)) {
        models.ctcHead = loadModelFile(folder, std::string(ctcHeadFile), config.computeUnits, config);
    }
    // A separate preprocessor is pinned to the CPU. A fused one contains the encoder and therefore
    // gets the configured units.
    models.preprocessor =
        loadModelFile(folder, std::string(ModelNames::ASR::preprocessorFile),
                      hasFusedEncoder(version) ? config.computeUnits : ComputeUnits::cpuOnly, config);
    models.decoder = loadModelFile(folder, names.decoder, config.computeUnits, config);
    models.joint = loadModelFile(folder, names.joint, config.computeUnits, config);
    models.configuration = config;
    models.vocabulary = std::move(vocabulary);
    models.version = version;
    return models;
}

AsrModels AsrModels::load(const fs::path& folder, const std::optional<ModelConfiguration>& configuration,
                          AsrModelVersion version, ParakeetEncoderPrecision precision,
                          std::optional<ComputeUnits> encoderComputeUnits, const ProgressHandler& progressHandler,
                          const ModelHub::TransferContext& context) {
    ensureVersionSupported(version);
    logger().info("Loading ASR models from: " + folder.string());
    const ModelConfiguration config = configuration.value_or(defaultConfiguration());
    // From here on only the parent of the given folder matters; the version decides which
    // repository folder beneath it is used.
    const fs::path hubFolder = hubFolderOf(folder);
    const std::optional<std::string> variant = hubVariant(version, precision);
    const FileNames names = modelFileNames(version, precision);
    const std::string preprocessorFile(ModelNames::ASR::preprocessorFile);

    std::vector<ModelSpec> frontEnd;
    if (hasFusedEncoder(version)) {
        frontEnd.push_back({preprocessorFile, config.computeUnits});
    } else {
        frontEnd.push_back({preprocessorFile, ComputeUnits::cpuOnly});
        // The encoder override applies to split sets alone; with a fused encoder it is ignored.
        frontEnd.push_back({names.encoder, encoderComputeUnits.value_or(config.computeUnits)});
    }

    AsrModels models;
    for (const ModelSpec& entry : frontEnd) {
        std::shared_ptr<platform::ml::Model> model =
            loadThroughHub(version, entry, hubFolder, variant, progressHandler, context);
        // A missing model is only skipped here. The checks after the loop raise the error, with a
        // message that names the part.
        if (!model) continue;
        logger().info("Loaded " + entry.fileName + " with compute units: " + computeUnitsName(entry.computeUnits));
        (entry.fileName == preprocessorFile ? models.preprocessor : models.encoder) = std::move(model);
    }
    if (!models.preprocessor) throw AsrModelsError::loadingFailed("Failed to load preprocessor model");
    // Fused sets legitimately have no encoder, so the check must depend on the version or they
    // could never load.
    if (!hasFusedEncoder(version) && !models.encoder) {
        throw AsrModelsError::loadingFailed("Failed to load encoder model (required for split frontend)");
    }

    models.decoder = loadThroughHub(version, {names.decoder, config.computeUnits}, hubFolder, variant,
                                    progressHandler, context);
    if (!models.decoder) throw AsrModelsError::loadingFailed("Failed to load decoder model");

    models.joint = loadThroughHub(version, {names.joint, config.computeUnits}, hubFolder, variant, progressHandler,
                                  context);
    if (!models.joint) {
        std::string message = "Failed to load joint model " + names.joint;
        // The added hint covers an older models directory that lacks the v3 joint.
        if (isV3Family(version)) message += " (required for v3; delete the models directory to force a fresh download)";
        throw AsrModelsError::loadingFailed(message);
    }
    logger().info("Loaded " + names.joint);

    if (version == AsrModelVersion::tdtCtc110m) models.ctcHead = loadCtcHead(hubFolder, config, progressHandler, context);

    // Read from the version's repository folder, not from the folder argument. Nothing fetches it
    // at this point, so an absent file ends in modelNotFound; download is the step that supplies
    // it.
    models.vocabulary = loadVocabulary(repositoryFolder(hubFolder, version) / names.vocabulary);
    models.configuration = config;
    models.version = version;
    logger().info("Successfully loaded all ASR models with optimized compute units");
    return models;
}

fs::path AsrModels::download(const std::optional<fs::path>& folder, bool force, AsrModelVersion version,
                             ParakeetEncoderPrecision precision, const ProgressHandler& progressHandler,
                             const ModelHub::TransferContext& context) {
    ensureVersionSupported(version);
    // The default directory applies when no folder is given.
    const fs::path modelFolder = folder.value_or(defaultCacheDirectory(version));
    logger().info("Downloading ASR models to: " + modelFolder.string());
    const fs::path hubFolder = hubFolderOf(modelFolder);
    const std::optional<std::string> variant = hubVariant(version, precision);

    // A complete set returns without any hub call. A partial set goes on, and the hub is asked for
    // each model.
    if (!force && modelsExist(modelFolder, version, precision)) {
        logger().info("ASR models already present at: " + modelFolder.string());
        return modelFolder;
    }
    if (force) {
        std::error_code error;
        // symlink_status looks at the link itself, so a dangling link is also found and removed,
        // and remove_all deletes a link without following it. A failed removal throws.
        if (fs::exists(fs::symlink_status(modelFolder, error))) fs::remove_all(modelFolder);
    }

    // Downloading takes no configuration, so it opens the models with the default units even when
    // the caller later loads them with others.
    const ComputeUnits units = defaultConfiguration().computeUnits;
    const FileNames names = modelFileNames(version, precision);
    std::vector<ModelSpec> entries{{std::string(ModelNames::ASR::preprocessorFile),
                                  hasFusedEncoder(version) ? units : ComputeUnits::cpuOnly}};
    if (!hasFusedEncoder(version)) entries.push_back({names.encoder, units});
    entries.push_back({names.decoder, units});
    entries.push_back({names.joint, units});
    for (const ModelSpec& entry : entries) {
        // Opened once with the units the recogniser will use, then dropped.
        ModelHub::loadModels(repo(version), {entry.fileName}, hubFolder, entry.computeUnits, variant, downloadConfig(),
                             progressHandler, context);
    }

    // Runs after the models, because the repository download may already have brought the
    // vocabulary; the direct fetch only fills the gap.
    ensureVocabulary(version, hubFolder, names.vocabulary, context);
    logger().info("Successfully downloaded ASR models");
    return modelFolder;
}

AsrModels AsrModels::downloadAndLoad(const std::optional<fs::path>& folder,
                                     const std::optional<ModelConfiguration>& configuration, AsrModelVersion version,
                                     ParakeetEncoderPrecision precision,
                                     std::optional<ComputeUnits> encoderComputeUnits,
                                     const ProgressHandler& progressHandler,
                                     const ModelHub::TransferContext& context) {
    // Force is false, so existing files are reused. The returned folder feeds load, which keeps
    // both steps on the same directory when folder is null.
    const fs::path modelFolder = download(folder, false, version, precision, progressHandler, context);
    return load(modelFolder, configuration, version, precision, encoderComputeUnits, progressHandler, context);
}

AsrModels AsrModels::loadFromCache(const std::optional<ModelConfiguration>& configuration, AsrModelVersion version,
                                   std::optional<ComputeUnits> encoderComputeUnits,
                                   const ProgressHandler& progressHandler, const ModelHub::TransferContext& context) {
    // Uses the version's default directory with int8. There is no separate download step first, so
    // the vocabulary must already be there or arrive with the hub's model calls.
    return load(defaultCacheDirectory(version), configuration, version, ParakeetEncoderPrecision::int8,
                encoderComputeUnits, progressHandler, context);
}

AsrModels AsrModels::loadWithAutoRecovery(const std::optional<fs::path>& folder,
                                          const std::optional<ModelConfiguration>& configuration,
                                          std::optional<ComputeUnits> encoderComputeUnits,
                                          const ProgressHandler& progressHandler,
                                          const ModelHub::TransferContext& context) {
    // A null folder means the default directory of the v3 repository, matching the version and
    // int8 precision fixed in the call below. Errors from load pass straight through to the
    // caller.
    const fs::path modelFolder = folder.value_or(MLModelConfigurationUtils::defaultModelsDirectory(Repo::parakeetV3));
    return load(modelFolder, configuration, AsrModelVersion::v3, ParakeetEncoderPrecision::int8, encoderComputeUnits,
                progressHandler, context);
}

}  // namespace coravox
