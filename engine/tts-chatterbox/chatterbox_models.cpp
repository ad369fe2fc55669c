/*
 * Turns a cache folder into a loaded model set, downloading first when something is missing.
 * downloadAndLoad() checks the folder against the required items, fetches if needed, opens the
 * four models and then reads the tokenizer, tables and voice. The set is assembled in a local
 * object, so a failure at any step throws and hands back nothing half filled.
 */
#include "engine/tts-chatterbox/chatterbox_models.h"

#include "engine/foundation/core/repo.h"
#include "engine/hub/download/model_download.h"
#include "engine/hub/download/repository_folder_lock.h"
#include "engine/hub/models/model_names.h"
#include "engine/tts-chatterbox/chatterbox_coreml_support.h"
#include "engine/tts-chatterbox/chatterbox_model_files.h"
#include "engine/tts-chatterbox/chatterbox_tokenizer.h"
#include "engine/tts-frontend/tts_types.h"
#include "platform/ml/model.h"

namespace coravox {

namespace fs = std::filesystem;

const AppLogger& ChatterboxModels::logger() {
    static const AppLogger instance("ChatterboxModels");
    return instance;
}

fs::path ChatterboxModels::cacheModelsDirectory() { return TtsCacheDirectory::ensureModels(); }

fs::path ChatterboxModels::repoDirectory(const fs::path& modelsDirectory) {
    return modelsDirectory / folderName(Repo::chatterbox);
}

// The four models followed by the three files that loadAssets() reads; an item left out here would
// not trigger a download when it is absent.
std::vector<std::string> ChatterboxModels::requiredItems() {
    return {std::string(ModelNames::Chatterbox::prefillFile), std::string(ModelNames::Chatterbox::decodeFile),
            std::string(ModelNames::Chatterbox::flowFile),    std::string(ModelNames::Chatterbox::vocoderFile),
            std::string(ModelNames::Chatterbox::tablesFile),  std::string(ModelNames::Chatterbox::defaultVoiceFile),
            std::string(ModelNames::Chatterbox::tokenizerFile)};
}

void ChatterboxModels::ensureAuxFiles(const fs::path& repoDirectory, const ModelHub::TransferContext& context) {
    // Files already present are skipped, so calling this again on a full folder fetches nothing.
    ChatterboxModelFiles::fetchMissing(repoDirectory, Repo::chatterbox, ModelNames::Chatterbox::auxFiles(),
                                       "chatterbox ", logger(), context);
}

ChatterboxModels::Assets ChatterboxModels::loadAssets(const fs::path& repoDirectory,
                                                      const ChatterboxGeometry& geometry) {
    auto tokenizer =
        std::make_shared<const ChatterboxTokenizer>(repoDirectory / std::string(ModelNames::Chatterbox::tokenizerFile));
    auto tables = std::make_shared<const ChatterboxTables>(
        ChatterboxTables::load(repoDirectory / std::string(ModelNames::Chatterbox::tablesFile)));
    auto voice = std::make_shared<const ChatterboxTables::Voice>(
        ChatterboxTables::Voice::load(repoDirectory / std::string(ModelNames::Chatterbox::defaultVoiceFile)));
    // The voice is checked against the tables and the run's own geometry, so a mismatch surfaces
    // at load time and not in the middle of a synthesis.
    tables->validate(*voice, geometry.hiddenSize, geometry.prefillLength);
    // Against the table as loaded: a larger table admits more ids than the model's own vocabulary.
    tokenizer->validate(tables->textEmb.rows);
    // The pointers are to const objects, so copies of the set can share them between threads
    // without one changing what another reads.
    return Assets{std::move(tokenizer), std::move(tables), std::move(voice)};
}

ChatterboxModels ChatterboxModels::downloadAndLoad(const std::optional<fs::path>& directory,
                                                   const ProgressHandler& progressHandler,
                                                   const ModelHub::TransferContext& context,
                                                   const ChatterboxGeometry& geometry) {
    // A caller's folder is used as it is, not created here.
    const fs::path models = directory ? *directory : cacheModelsDirectory();
    const fs::path repo = repoDirectory(models);

    // Decided once, before anything is fetched; a single missing item sends the whole set through
    // the download path.
    const bool complete = TtsCacheDirectory::holdsAll(repo, requiredItems());

    // Kept as a function because it serves twice: directly after a download, and as the fetch step
    // handed to the asset loading below. The folder lock lasts for one call only.
    const auto fetchAuxFiles = [&] {
        // Outside the download's own hold of the same lock, which a second hold here would wait for.
        const ModelHub::RepositoryFolderLock lock(repo, context.stop, context.sleep);
        ensureAuxFiles(repo, context);
    };

    if (complete) {
        logger().info("Chatterbox assets found in cache at " + repo.string());
    } else {
        logger().info("Downloading Chatterbox Multilingual CoreML assets from HuggingFace…");
        // Must return before the auxiliary fetch starts, so that its hold on the folder lock has
        // ended.
        ModelHub::download(Repo::chatterbox, models, std::nullopt, {}, DownloadConfig::defaults(), progressHandler,
                           context);
        fetchAuxFiles();
    }

    ChatterboxModels result;
    result.prefill = ChatterboxModelFiles::loadOnCpuAndGPU(repo / std::string(ModelNames::Chatterbox::prefillFile));
    result.decode = ChatterboxModelFiles::loadOnCpuAndGPU(repo / std::string(ModelNames::Chatterbox::decodeFile));
    result.flow = ChatterboxModelFiles::loadOnCpuAndGPU(repo / std::string(ModelNames::Chatterbox::flowFile));
    result.vocoder = ChatterboxModelFiles::loadOnCpuAndGPU(repo / std::string(ModelNames::Chatterbox::vocoderFile));

    // Runs for a complete cache as well, and receives the fetch and the load as separate steps.
    // The load step reads the files anew each time it is called, so it sees whatever a preceding
    // fetch has written.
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
