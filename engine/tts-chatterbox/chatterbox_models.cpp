#include "engine/tts-chatterbox/chatterbox_models.h"

#include <system_error>

#include "engine/hub/download/asset_downloader.h"
#include "engine/hub/download/model_download.h"
#include "engine/hub/download/model_hub.h"
#include "engine/hub/download/repository_folder_lock.h"
#include "engine/hub/models/model_names.h"
#include "engine/hub/models/model_registry.h"
#include "engine/hub/models/repo.h"
#include "engine/tts-chatterbox/chatterbox_coreml_support.h"
#include "engine/tts-chatterbox/chatterbox_tokenizer.h"
#include "engine/tts-frontend/tts_types.h"
#include "platform/files/file_access.h"
#include "platform/ml/model.h"
#include "platform/ml/model_configuration.h"
#include "platform/ml/model_loader.h"

namespace coravox {

namespace fs = std::filesystem;

namespace {

// Presence only: a bundle counts as had without looking inside it.
bool chatterboxItemExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

std::shared_ptr<platform::ml::Model> chatterboxLoadModel(const fs::path& bundle) {
    platform::ml::ModelConfiguration configuration;
    configuration.computeUnits = platform::ml::ComputeUnits::cpuAndGPU;
    return platform::ml::loadModel(bundle, configuration);
}

}  // namespace

const AppLogger& ChatterboxModels::logger() {
    static const AppLogger instance("ChatterboxModels");
    return instance;
}

fs::path ChatterboxModels::cacheModelsDirectory() {
    const fs::path directory = TtsCacheDirectory::ensure() / "Models";
    if (!chatterboxItemExists(directory)) fs::create_directories(directory);
    return directory;
}

fs::path ChatterboxModels::repoDirectory(const fs::path& modelsDirectory) {
    return modelsDirectory / folderName(Repo::chatterbox);
}

std::vector<std::string> ChatterboxModels::requiredItems() {
    return {std::string(ModelNames::Chatterbox::prefillFile), std::string(ModelNames::Chatterbox::decodeFile),
            std::string(ModelNames::Chatterbox::flowFile),    std::string(ModelNames::Chatterbox::vocoderFile),
            std::string(ModelNames::Chatterbox::tablesFile),  std::string(ModelNames::Chatterbox::defaultVoiceFile),
            std::string(ModelNames::Chatterbox::tokenizerFile)};
}

void ChatterboxModels::ensureAuxFiles(const fs::path& repoDirectory, const ModelHub::TransferContext& context) {
    const Environment& environment = context.environment ? *context.environment : processEnvironment();
    for (const std::string& name : ModelNames::Chatterbox::auxFiles()) {
        const fs::path target = repoDirectory / name;
        if (chatterboxItemExists(target)) continue;
        fs::create_directories(target.parent_path());
        // Always "main": the auxiliary files do not follow the revision overrides.
        const std::string url = ModelRegistry::resolveModel(remotePath(Repo::chatterbox), name, "main", environment);
        const std::string body =
            AssetDownloader::fetchData(url, "chatterbox " + name, ModelHub::session(), logger(), context.stop);
        platform::writeFileAtomically(target, body);
    }
}

ChatterboxModels::Assets ChatterboxModels::loadAssets(const fs::path& repoDirectory,
                                                      const ChatterboxGeometry& geometry) {
    auto tokenizer =
        std::make_shared<const ChatterboxTokenizer>(repoDirectory / std::string(ModelNames::Chatterbox::tokenizerFile));
    auto tables = std::make_shared<const ChatterboxTables>(
        ChatterboxTables::load(repoDirectory / std::string(ModelNames::Chatterbox::tablesFile)));
    auto voice = std::make_shared<const ChatterboxTables::Voice>(
        ChatterboxTables::Voice::load(repoDirectory / std::string(ModelNames::Chatterbox::defaultVoiceFile)));
    tables->validate(*voice, geometry.hiddenSize);
    // Against the table as loaded: a larger table admits more ids than the model's own vocabulary.
    tokenizer->validate(tables->textEmb.rows);
    return Assets{std::move(tokenizer), std::move(tables), std::move(voice)};
}

ChatterboxModels ChatterboxModels::downloadAndLoad(const std::optional<fs::path>& directory,
                                                   const ProgressHandler& progressHandler,
                                                   const ModelHub::TransferContext& context,
                                                   const ChatterboxGeometry& geometry) {
    // A caller's folder is used as it is, not created here.
    const fs::path models = directory ? *directory : cacheModelsDirectory();
    const fs::path repo = repoDirectory(models);

    bool complete = true;
    for (const std::string& item : requiredItems()) {
        if (!chatterboxItemExists(repo / item)) {
            complete = false;
            break;
        }
    }

    const auto fetchAuxFiles = [&] {
        // Outside the download's own hold of the same lock, which a second hold here would wait for.
        const ModelHub::RepositoryFolderLock lock(repo, context.stop, context.sleep);
        ensureAuxFiles(repo, context);
    };

    if (complete) {
        logger().info("Chatterbox assets found in cache at " + repo.string());
    } else {
        logger().info("Downloading Chatterbox Multilingual CoreML assets from HuggingFace…");
        ModelHub::download(Repo::chatterbox, models, std::nullopt, {}, DownloadConfig::defaults(), progressHandler,
                           context);
        fetchAuxFiles();
    }

    ChatterboxModels result;
    result.prefill = chatterboxLoadModel(repo / std::string(ModelNames::Chatterbox::prefillFile));
    result.decode = chatterboxLoadModel(repo / std::string(ModelNames::Chatterbox::decodeFile));
    result.flow = chatterboxLoadModel(repo / std::string(ModelNames::Chatterbox::flowFile));
    result.vocoder = chatterboxLoadModel(repo / std::string(ModelNames::Chatterbox::vocoderFile));

    Assets assets = ChatterboxCoreMLSupport::loadAuxAssets<Assets>(
        repo, ModelNames::Chatterbox::auxFiles(), logger(), fetchAuxFiles,
        [&] { return loadAssets(repo, geometry); });
    result.tokenizer = std::move(assets.tokenizer);
    result.tables = std::move(assets.tables);
    result.voice = std::move(assets.voice);
    result.repoDir = repo;
    return result;
}

}  // namespace coravox
