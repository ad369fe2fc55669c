#include "engine/tts-chatterbox/nano/chatterbox_nano_models.h"

#include <system_error>

#include "engine/hub/download/asset_downloader.h"
#include "engine/hub/download/model_download.h"
#include "engine/hub/download/model_hub.h"
#include "engine/hub/download/repository_folder_lock.h"
#include "engine/hub/models/model_names.h"
#include "engine/hub/models/model_registry.h"
#include "engine/hub/models/repo.h"
#include "engine/tts-chatterbox/chatterbox_coreml_support.h"
#include "engine/tts-chatterbox/nano/chatterbox_nano_tokenizer.h"
#include "engine/tts-frontend/tts_types.h"
#include "platform/files/file_access.h"
#include "platform/ml/model.h"
#include "platform/ml/model_configuration.h"
#include "platform/ml/model_loader.h"

namespace coravox {

namespace fs = std::filesystem;

namespace {

namespace NanoNames = ModelNames::ChatterboxNano;

bool chatterboxNanoItemExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

std::shared_ptr<platform::ml::Model> chatterboxNanoLoadModel(const fs::path& bundle) {
    platform::ml::ModelConfiguration configuration;
    configuration.computeUnits = platform::ml::ComputeUnits::cpuAndGPU;
    return platform::ml::loadModel(bundle, configuration);
}

bool chatterboxNanoIsExtended(ChatterboxNanoOutputCapacity capacity) {
    return capacity == ChatterboxNanoOutputCapacity::extended;
}

}  // namespace

const AppLogger& ChatterboxNanoModels::logger() {
    static const AppLogger instance("ChatterboxNanoModels");
    return instance;
}

fs::path ChatterboxNanoModels::cacheModelsDirectory() {
    const fs::path directory = TtsCacheDirectory::ensure() / "Models";
    if (!chatterboxNanoItemExists(directory)) fs::create_directories(directory);
    return directory;
}

fs::path ChatterboxNanoModels::repoDirectory(const fs::path& modelsDirectory) {
    return modelsDirectory / folderName(Repo::chatterboxNano);
}

std::vector<std::string> ChatterboxNanoModels::requiredItems(ChatterboxNanoOutputCapacity capacity) {
    const bool extended = chatterboxNanoIsExtended(capacity);
    std::vector<std::string> items = {
        std::string(NanoNames::prefillFile), std::string(NanoNames::decodeFile),
        std::string(extended ? NanoNames::flowFileExtended : NanoNames::flowFile),
        std::string(extended ? NanoNames::vocoderFileExtended : NanoNames::vocoderFile)};
    for (const std::string& name : NanoNames::auxFiles()) items.push_back(name);
    return items;
}

void ChatterboxNanoModels::ensureAuxFiles(const fs::path& repoDirectory, const ModelHub::TransferContext& context) {
    const Environment& environment = context.environment ? *context.environment : processEnvironment();
    for (const std::string& name : NanoNames::auxFiles()) {
        const fs::path target = repoDirectory / name;
        if (chatterboxNanoItemExists(target)) continue;
        fs::create_directories(target.parent_path());
        const std::string url =
            ModelRegistry::resolveModel(remotePath(Repo::chatterboxNano), name, "main", environment);
        const std::string body =
            AssetDownloader::fetchData(url, "chatterbox-nano " + name, ModelHub::session(), logger(), context.stop);
        platform::writeFileAtomically(target, body);
    }
}

ChatterboxNanoModels::Assets ChatterboxNanoModels::loadAssets(const fs::path& repoDirectory,
                                                              const ChatterboxNanoGeometry& geometry) {
    auto tokenizer = std::make_shared<const ChatterboxNanoTokenizer>(
        repoDirectory / std::string(NanoNames::vocabFile), repoDirectory / std::string(NanoNames::mergesFile),
        repoDirectory / std::string(NanoNames::addedTokensFile));
    auto tables = std::make_shared<const ChatterboxTables::Nano>(
        ChatterboxTables::Nano::load(repoDirectory / std::string(NanoNames::tablesFile)));
    auto voice = std::make_shared<const ChatterboxTables::Voice>(
        ChatterboxTables::Voice::load(repoDirectory / std::string(NanoNames::defaultVoiceFile)));
    tables->validate(*voice, geometry.hiddenSize);
    tokenizer->validate(tables->textEmb.rows);
    return Assets{std::move(tokenizer), std::move(tables), std::move(voice)};
}

ChatterboxNanoModels ChatterboxNanoModels::downloadAndLoad(const std::optional<fs::path>& directory,
                                                           ChatterboxNanoOutputCapacity capacity,
                                                           const ProgressHandler& progressHandler,
                                                           const ModelHub::TransferContext& context,
                                                           const std::optional<ChatterboxNanoGeometry>& geometry) {
    const fs::path models = directory ? *directory : cacheModelsDirectory();
    const fs::path repo = repoDirectory(models);
    const ChatterboxNanoGeometry sizes = geometry ? *geometry : ChatterboxNanoGeometry::full(capacity);
    const bool extended = chatterboxNanoIsExtended(capacity);

    bool complete = true;
    for (const std::string& item : requiredItems(capacity)) {
        if (!chatterboxNanoItemExists(repo / item)) {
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
        logger().info("Chatterbox Nano assets found in cache at " + repo.string());
    } else {
        logger().info("Downloading Chatterbox Nano CoreML assets from HuggingFace…");
        const std::optional<std::string> variant = extended ? std::optional<std::string>("extended") : std::nullopt;
        ModelHub::download(Repo::chatterboxNano, models, variant, {}, DownloadConfig::defaults(), progressHandler,
                           context);
        fetchAuxFiles();
    }

    ChatterboxNanoModels result;
    result.prefill = chatterboxNanoLoadModel(repo / std::string(NanoNames::prefillFile));
    result.decode = chatterboxNanoLoadModel(repo / std::string(NanoNames::decodeFile));
    result.flow = chatterboxNanoLoadModel(repo / std::string(extended ? NanoNames::flowFileExtended : NanoNames::flowFile));
    result.vocoder =
        chatterboxNanoLoadModel(repo / std::string(extended ? NanoNames::vocoderFileExtended : NanoNames::vocoderFile));
    result.capacity = capacity;

    Assets assets = ChatterboxCoreMLSupport::loadAuxAssets<Assets>(
        repo, NanoNames::auxFiles(), logger(), fetchAuxFiles, [&] { return loadAssets(repo, sizes); });
    result.tokenizer = std::move(assets.tokenizer);
    result.tables = std::move(assets.tables);
    result.voice = std::move(assets.voice);
    result.repoDir = repo;
    return result;
}

}  // namespace coravox
