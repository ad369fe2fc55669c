/*
 * Gets the models and lookup files for one output capacity onto disk and loads them into one
 * value. The capacity picks the flow and vocoder files, and through them decides whether the
 * folder counts as complete; an incomplete folder goes through a hub download followed by a fetch
 * of the auxiliary files still missing. Models are loaded next, then the tokenizer, tables and
 * voice, which are checked against each other before they are handed out.
 */
#include "engine/tts-chatterbox/nano/chatterbox_nano_models.h"

#include "engine/foundation/core/repo.h"
#include "engine/hub/download/model_download.h"
#include "engine/hub/download/repository_folder_lock.h"
#include "engine/hub/models/model_names.h"
#include "engine/tts-chatterbox/chatterbox_coreml_support.h"
#include "engine/tts-chatterbox/chatterbox_model_files.h"
#include "engine/tts-chatterbox/nano/chatterbox_nano_constants.h"
#include "engine/tts-chatterbox/nano/chatterbox_nano_tokenizer.h"
#include "engine/tts-frontend/tts_types.h"
#include "platform/ml/model.h"

namespace coravox {

namespace fs = std::filesystem;

namespace {

namespace NanoNames = ModelNames::ChatterboxNano;

bool chatterboxNanoIsExtended(ChatterboxNanoOutputCapacity capacity) {
    return capacity == ChatterboxNanoOutputCapacity::extended;
}

}  // namespace

const AppLogger& ChatterboxNanoModels::logger() {
    static const AppLogger instance("ChatterboxNanoModels");
    return instance;
}

fs::path ChatterboxNanoModels::cacheModelsDirectory() { return TtsCacheDirectory::ensureModels(); }

fs::path ChatterboxNanoModels::repoDirectory(const fs::path& modelsDirectory) {
    return modelsDirectory / folderName(Repo::chatterboxNano);
}

// The capacity changes just the third and fourth entries, so a folder complete for one capacity
// can be incomplete for the other.
std::vector<std::string> ChatterboxNanoModels::requiredItems(ChatterboxNanoOutputCapacity capacity) {
    std::vector<std::string> items = {
        std::string(NanoNames::prefillFile), std::string(NanoNames::decodeFile),
        std::string(flowModelFile(capacity)), std::string(vocoderModelFile(capacity))};
    for (const std::string& name : NanoNames::auxFiles()) items.push_back(name);
    return items;
}

void ChatterboxNanoModels::ensureAuxFiles(const fs::path& repoDirectory, const ModelHub::TransferContext& context) {
    ChatterboxModelFiles::fetchMissing(repoDirectory, Repo::chatterboxNano, NanoNames::auxFiles(), "chatterbox-nano ",
                                       logger(), context);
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
    // The voice's conditioning rows must match the hidden size and leave room in the prefill for
    // text; checking here turns a bad voice file into a load error instead of a failure during
    // synthesis.
    tables->validate(*voice, geometry.hiddenSize, geometry.prefillLength);
    // Token ids index the text table directly, so a vocabulary with an id equal to the row count
    // is refused: a table of 100 rows takes ids 0 to 99.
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

    // Taken before anything is fetched and over models and auxiliary files alike, so one absent
    // tokenizer file is enough to take the download branch.
    const bool complete = TtsCacheDirectory::holdsAll(repo, requiredItems(capacity));

    // Used in two places: after a hub download, and by loadAuxAssets when the files on disk fail
    // to load.
    const auto fetchAuxFiles = [&] {
        // Outside the download's own hold of the same lock, which a second hold here would wait for.
        const ModelHub::RepositoryFolderLock lock(repo, context.stop, context.sleep);
        ensureAuxFiles(repo, context);
    };

    if (complete) {
        logger().info("Chatterbox Nano assets found in cache at " + repo.string());
    } else {
        logger().info("Downloading Chatterbox Nano CoreML assets from HuggingFace…");
        // The standard capacity passes no variant; the extended one names its variant so that its
        // own flow and vocoder bundles are fetched.
        const std::optional<std::string> variant = extended ? std::optional<std::string>("extended") : std::nullopt;
        ModelHub::download(Repo::chatterboxNano, models, variant, {}, DownloadConfig::defaults(), progressHandler,
                           context);
        // Runs once download has returned and so no longer holds the folder lock that
        // fetchAuxFiles takes.
        fetchAuxFiles();
    }

    ChatterboxNanoModels result;
    result.prefill = ChatterboxModelFiles::loadOnCpuAndGPU(repo / std::string(NanoNames::prefillFile));
    result.decode = ChatterboxModelFiles::loadOnCpuAndGPU(repo / std::string(NanoNames::decodeFile));
    result.flow = ChatterboxModelFiles::loadOnCpuAndGPU(repo / std::string(flowModelFile(capacity)));
    result.vocoder =
        ChatterboxModelFiles::loadOnCpuAndGPU(repo / std::string(vocoderModelFile(capacity)));
    result.capacity = capacity;

    // A file can be present and still be damaged, which the completeness test does not notice.
    // Passing both the fetch and the load lets a failed load be followed by fresh copies and a
    // second load.
    Assets assets = ChatterboxCoreMLSupport::loadAuxAssets<Assets>(
        repo, NanoNames::auxFiles(), logger(), fetchAuxFiles, [&] { return loadAssets(repo, sizes); });
    result.tokenizer = std::move(assets.tokenizer);
    result.tables = std::move(assets.tables);
    result.voice = std::move(assets.voice);
    result.repoDir = repo;
    return result;
}

}  // namespace coravox
