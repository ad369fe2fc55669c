/*
 * Finds, downloads and opens the two networks and the token table of a CTC variant. Both download
 * and load go through one helper that hands the hub a parent folder, since the hub fills the
 * subfolder named after the repository; loadDirect opens the files of the given folder without the
 * hub. On both loading paths the token table is read after the networks, so a network that cannot
 * be opened is reported first. download returns the folder load has to be given, which is how
 * downloadAndLoad joins them.
 */
#include "engine/vocabulary/ctc/ctc_models.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/foundation/core/asr_models_error.h"
#include "engine/foundation/ml/ml_model_configuration_utils.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/hub/models/model_cache.h"
#include "engine/hub/models/model_loading.h"
#include "engine/hub/models/model_names.h"
#include "platform/files/file_access.h"
#include "platform/ml/model_loader.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;

const AppLogger& ctcModelsLogger() {
    static const AppLogger logger("CtcModels");
    return logger;
}

const std::string kCtcMelSpectrogramFile(ModelNames::CTC::melSpectrogramPath);
const std::string kCtcAudioEncoderFile(ModelNames::CTC::audioEncoderPath);
const std::string kCtcVocabularyFile(ModelNames::CTC::vocabularyPath);

// An optional "+" or "-" followed by decimal digits only, within the signed 64-bit range.
std::optional<std::int64_t> ctcVocabularyTokenId(std::string_view key) {
    std::string_view digits = key;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    // One sign at most has been removed, so "+-2" still holds "-2" here and is refused, as are "",
    // "+", "1.5" and " 4".
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // std::from_chars accepts a leading minus but no plus, so the text is rebuilt with the minus
    // alone: "+5" is parsed as "5", "-3" as "-3".
    const std::string text = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Overflow arrives as an error code: "9223372036854775808" is refused, while
    // "-9223372036854775808" fits because sign and digits are parsed together.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The folder as the hub would name it: lexically normal, without a trailing separator.
fs::path ctcFolderWithoutTrailingSeparator(const fs::path& folder) {
    // lexically_normal resolves "." and ".." without touching the disk but keeps a final
    // separator, which leaves an empty filename. One parent_path step then turns "/data/custom/"
    // into "/data/custom"; a bare root has no relative part, so the loop leaves it as it is.
    fs::path normal = folder.lexically_normal();
    while (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

// Tries the file as stored, then compiles it and loads the result with the same configuration. The
// second attempt stands outside the try, so its error is the one the caller sees. `fileName`
// locates the model, `name` appears only in logs and errors.
std::shared_ptr<platform::ml::Model> loadCtcModelDirectly(const fs::path& folder, const std::string& fileName,
                                                     std::string_view name, const ModelConfiguration& configuration) {
    const fs::path file = folder / fileName;
    // Checked before loading, because the catch below would otherwise take a missing file for one
    // that needs compiling.
    if (!platform::fileExists(file)) throw AsrModelsError::modelNotFound(std::string(name), file);
    std::shared_ptr<platform::ml::Model> model;
    bool direct = true;
    try {
        model = platform::ml::loadModel(file, configuration);
    } catch (...) {
        direct = false;
    }
    if (direct) {
        ctcModelsLogger().info("Loaded " + std::string(name) + " directly from: " + file.string());
        return model;
    }
    ctcModelsLogger().info("Direct load failed, attempting compilation...");
    return platform::ml::loadModel(platform::ml::compileModel(file), configuration);
}

// What the hub must find in the repository folder before the models are opened: the token
// table too, so that a folder lacking it is completed instead of passing as downloaded.
const std::set<std::string>& ctcHubRequiredFiles() {
    static const std::set<std::string> files = [] {
        // A copy, so adding the token table leaves the shared set of required models unchanged.
        std::set<std::string> names = ModelNames::CTC::requiredModels();
        names.insert(kCtcVocabularyFile);
        return names;
    }();
    return files;
}

// A handle stays null when the loader returns null without throwing; load checks for that.
struct CtcNetworks {
    std::shared_ptr<platform::ml::Model> melSpectrogram;
    std::shared_ptr<platform::ml::Model> encoder;
};

// Opens both networks of the repository folder the hub keeps under `parent`, downloading what is
// missing and recovering from a first failure as the hub does.
CtcNetworks openCtcNetworksThroughHub(CtcModelVariant variant, const fs::path& parent,
                                      const ModelConfiguration& configuration,
                                      const ModelHub::TransferContext& context) {
    // The hub is given the parent, but the callback opens full paths, so both must be built from
    // the same repository name.
    const fs::path folder = parent / std::string(folderName(repo(variant)));
    CtcNetworks networks;
    // The callback writes into `networks` by reference; should it run again, the handles of the
    // earlier run are replaced. An exception inside it is what tells the hub that opening failed.
    ModelHub::loadWithRecoveryErased(
        repo(variant), parent, ctcHubRequiredFiles(), std::nullopt, DownloadConfig::defaults(), {},
        [&] {
            for (const std::string& file : {kCtcMelSpectrogramFile, kCtcAudioEncoderFile}) {
                ModelHub::validateCompiledModel(folder / file, file);
                (file == kCtcMelSpectrogramFile ? networks.melSpectrogram : networks.encoder) =
                    platform::ml::loadModel(folder / file, configuration);
            }
        },
        context);
    return networks;
}

}  // namespace

std::string_view displayName(CtcModelVariant variant) {
    switch (variant) {
        case CtcModelVariant::ctc110m: return "Parakeet CTC 110M (hybrid)";
        case CtcModelVariant::ctc06b: return "Parakeet CTC 0.6B (pure)";
    }
    // Reached only by a value outside the enumerators, which gets an empty name.
    return {};
}

Repo repo(CtcModelVariant variant) {
    switch (variant) {
        case CtcModelVariant::ctc110m: return Repo::parakeetCtc110m;
        case CtcModelVariant::ctc06b: return Repo::parakeetCtc06b;
    }
    // Unlike displayName, a value outside the enumerators falls back to a real repository here.
    return Repo::parakeetCtc110m;
}

ModelConfiguration CtcModels::defaultConfiguration() {
    return MLModelConfigurationUtils::defaultConfiguration(ComputeUnits::cpuAndNeuralEngine);
}

fs::path CtcModels::defaultCacheDirectory(CtcModelVariant variant) {
    return MLModelConfigurationUtils::defaultModelsDirectory(repo(variant));
}

// Asks for the same files as ctcHubRequiredFiles and has to stay in step with it, or download
// could accept a folder the hub would still complete. Contents are not examined.
bool CtcModels::modelsExist(const fs::path& folder) {
    const ModelNames::NameSet& required = ModelNames::CTC::requiredModels();
    return std::all_of(required.begin(), required.end(),
                       [&](const std::string& name) { return platform::fileExists(folder / name); }) &&
           platform::fileExists(folder / kCtcVocabularyFile);
}

fs::path CtcModels::repositoryFolder(const fs::path& folder, CtcModelVariant variant) {
    // Made absolute first, so that a bare relative name such as "custom" has a parent in which the
    // sibling can be placed.
    const fs::path normal = ctcFolderWithoutTrailingSeparator(fs::absolute(folder));
    const std::string name(folderName(repo(variant)));
    if (normal.filename() == name) return normal;
    // The parent of "/" is "/" itself, so a root gives "/parakeet-ctc-110m-coreml" and not the
    // root.
    return normal.parent_path() / name;
}

fs::path CtcModels::download(const std::optional<fs::path>& given, CtcModelVariant variant, bool force,
                             const ModelHub::TransferContext& context) {
    // No folder at all means the default one; an empty path is an error, raised before force can
    // delete anything.
    if (given && given->empty()) throw AsrModelsError::downloadFailed("no folder was given for the CTC models");
    // The hub fills the folder named after the repository, so that is the folder prepared,
    // cleared with force and returned, whatever folder the caller named.
    const fs::path folder = repositoryFolder(given.value_or(defaultCacheDirectory(variant)), variant);
    // The last part of `folder` is the repository's name, so the helper, appending that name to
    // `parent`, arrives at `folder` again.
    const fs::path parent = folder.parent_path();
    const std::string name(displayName(variant));
    ctcModelsLogger().info("Preparing CTC models (" + name + ") at: " + folder.string());
    if (!force && modelsExist(folder)) {
        ctcModelsLogger().info("CTC models already present at: " + folder.string());
        return folder;
    }
    if (force) {
        // Always the folder named after the repository: never the caller's folder, a root or an
        // empty path.
        std::error_code error;
        // symlink_status looks at a link itself, so a link whose target is gone is found too, and
        // remove_all deletes a link without following it. This remove_all throws on failure;
        // `error` serves the check only.
        if (fs::exists(fs::symlink_status(folder, error))) fs::remove_all(folder);
    }
    // Each network is opened once as the spotter will open it, then dropped.
    openCtcNetworksThroughHub(variant, parent, defaultConfiguration(), context);
    ctcModelsLogger().info("Successfully downloaded CTC models (" + name + ")");
    return folder;
}

CtcModels CtcModels::load(const fs::path& folder, CtcModelVariant variant, const ModelHub::TransferContext& context) {
    ctcModelsLogger().info("Loading CTC models (" + std::string(displayName(variant)) + ") from: " + folder.string());
    // Without the normalization, the parent of "/data/x/" would be "/data/x" instead of "/data".
    const fs::path parent = ctcFolderWithoutTrailingSeparator(folder).parent_path();
    const ModelConfiguration configuration = defaultConfiguration();
    CtcNetworks networks = openCtcNetworksThroughHub(variant, parent, configuration, context);
    if (!networks.melSpectrogram || !networks.encoder) {
        throw AsrModelsError::loadingFailed("Failed to load CTC MelSpectrogram or AudioEncoder models");
    }
    // Braced initializers are evaluated from left to right: the networks are taken over before the
    // table is read, and are released if reading it throws.
    CtcModels loaded{std::move(networks.melSpectrogram), std::move(networks.encoder), configuration,
                     loadVocabulary(folder), variant};
    ctcModelsLogger().info("Successfully loaded CTC models (" + std::string(displayName(variant)) + ") and vocabulary");
    return loaded;
}

// The folder may have any name here. The variant is only recorded in the result, not compared with
// the files.
CtcModels CtcModels::loadDirect(const fs::path& folder, CtcModelVariant variant) {
    ctcModelsLogger().info("Loading CTC models directly from: " + folder.string());
    const ModelConfiguration configuration = defaultConfiguration();
    ModelHandle mel = loadCtcModelDirectly(folder, kCtcMelSpectrogramFile, ModelNames::CTC::melSpectrogram, configuration);
    ModelHandle encoder = loadCtcModelDirectly(folder, kCtcAudioEncoderFile, ModelNames::CTC::audioEncoder, configuration);
    ctcModelsLogger().info("CTC models loaded with computeUnits: " +
                           std::string(computeUnitsName(configuration.computeUnits)));
    Vocabulary vocabulary = loadVocabulary(folder);
    ctcModelsLogger().info("Successfully loaded CTC models directly (" + std::to_string(vocabulary.size()) +
                           " vocab tokens)");
    return {std::move(mel), std::move(encoder), configuration, std::move(vocabulary), variant};
}

CtcModels CtcModels::downloadAndLoad(const std::optional<fs::path>& folder, CtcModelVariant variant,
                                     const ModelHub::TransferContext& context) {
    // The returned folder is passed on, not the caller's, since the two differ when the caller's
    // has another name. After an actual download the networks are opened a second time here.
    return load(download(folder, variant, false, context), variant, context);
}

CtcModels::Vocabulary CtcModels::loadVocabulary(const fs::path& folder) {
    const fs::path file = folder / kCtcVocabularyFile;
    if (!platform::fileExists(file)) throw AsrModelsError::modelNotFound(kCtcVocabularyFile, file);
    const nlohmann::json document = nlohmann::json::parse(platform::readFile(file));
    Vocabulary vocabulary;
    // Values are judged together, keys one by one: {"0": "a", "1": 2} gives an empty table, while
    // a key such as "blank" only loses its own entry.
    const bool objectOfStrings =
        document.is_object() &&
        std::all_of(document.begin(), document.end(), [](const nlohmann::json& value) { return value.is_string(); });
    if (objectOfStrings) {
        for (const auto& [key, value] : document.items()) {
            if (const std::optional<std::int64_t> id = ctcVocabularyTokenId(key)) {
                // Different keys can spell one id, and the later one wins. The JSON object
                // iterates in sorted key order, so "007" comes before "7" and the text of "7" is
                // kept.
                vocabulary.insert_or_assign(*id, value.get<std::string>());
            }
        }
    }
    ctcModelsLogger().info("Loaded CTC vocabulary with " + std::to_string(vocabulary.size()) + " tokens from " +
                           file.string());
    return vocabulary;
}

std::string_view CtcModels::computeUnitsName(ComputeUnits units) {
    return platform::ml::knownComputeUnitsName(units).value_or("unknown");
}

}  // namespace coravox
