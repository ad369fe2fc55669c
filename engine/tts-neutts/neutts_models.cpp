/*
 * Brings the NeuTTS-2E files onto disk and turns them into loaded models. The main path resolves
 * the repository folder, compares it with the required list and, on any gap, runs the hub download
 * first and the speaker reference fetch second. Loading starts only once both have returned, so an
 * error in either leaves nothing loaded. What lies on disk decides what a later call fetches,
 * since the functions remember no progress themselves.
 */
#include "engine/tts-neutts/neutts_models.h"

#include <set>
#include <system_error>

#include "engine/hub/download/asset_downloader.h"
#include "engine/hub/download/model_download.h"
#include "engine/hub/download/model_hub.h"
#include "engine/hub/models/model_names.h"
#include "engine/hub/models/model_registry.h"
#include "engine/foundation/core/repo.h"
#include "engine/tts-frontend/byte_level_bpe_tokenizer.h"
#include "engine/tts-frontend/tts_types.h"
#include "engine/tts-neutts/neutts_constants.h"
#include "platform/files/file_access.h"
#include "platform/ml/model.h"
#include "platform/ml/model_configuration.h"
#include "platform/ml/model_loader.h"

namespace coravox {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNeuTtsSamplesFolder = "samples";

// The cache check, the remote address and the fetch description all use this form, e.g.
// "samples/paul.json". ensureSpeakerSamples joins its local path separately, so both places must
// change together.
std::string neuTtsSamplePath(std::string_view speaker) {
    return std::string(kNeuTtsSamplesFolder) + "/" + std::string(speaker) + ".json";
}

std::shared_ptr<platform::ml::Model> neuTtsLoad(const fs::path& bundle, platform::ml::ComputeUnits units) {
    platform::ml::ModelConfiguration configuration;
    configuration.computeUnits = units;
    return platform::ml::loadModel(bundle, configuration);
}

}  // namespace

const AppLogger& NeuTtsModels::logger() {
    static const AppLogger instance("NeuTtsModels");
    return instance;
}

fs::path NeuTtsModels::repoDirectory(const fs::path& cacheDirectory) {
    return cacheDirectory / folderName(Repo::neuTts);
}

std::vector<std::string> NeuTtsModels::requiredFiles() {
    std::vector<std::string> files;
    for (const std::string& model : ModelNames::NeuTts::requiredModels()) files.push_back(model);
    files.emplace_back(ModelNames::NeuTts::tokenizerFile);
    for (std::string_view speaker : NeuTtsConstants::speakers) files.push_back(neuTtsSamplePath(speaker));
    return files;
}

fs::path NeuTtsModels::defaultCacheDirectory() {
    return TtsCacheDirectory::ensureModels();
}

std::string NeuTtsModels::speakerSampleURL(const std::string& speaker, const ModelHub::TransferContext& context) {
    // Without an environment in the context, the process's own one supplies the settings for the
    // address.
    const Environment& environment = context.environment ? *context.environment : processEnvironment();
    // Always "main": the reference files do not follow the revision overrides.
    return ModelRegistry::resolveModel(remotePath(Repo::neuTts), neuTtsSamplePath(speaker), "main", environment);
}

void NeuTtsModels::ensureSpeakerSamples(const fs::path& repoDirectory, const ModelHub::TransferContext& context) {
    const fs::path samples = repoDirectory / std::string(kNeuTtsSamplesFolder);
    // Creates the repository folder too when it is missing, and accepts existing ones. It runs
    // before any fetch, so the folder stays behind when the first fetch fails.
    fs::create_directories(samples);
    // One after another; the progress handler sees none of these.
    for (std::string_view name : NeuTtsConstants::speakers) {
        const std::string speaker(name);
        const fs::path local = samples / (speaker + ".json");
        // Presence alone counts; the content is not looked at.
        if (platform::fileExists(local)) continue;
        const std::string url = speakerSampleURL(speaker, context);
        const std::string body = AssetDownloader::fetchData(url, "neutts " + neuTtsSamplePath(speaker),
                                                            ModelHub::session(), logger(), context.stop);
        // Reached only after the whole body has arrived. The atomic write keeps a half-written
        // file from passing the presence check on the next call.
        platform::writeFileAtomically(local, body);
    }
}

NeuTtsModels NeuTtsModels::downloadAndLoad(const std::optional<fs::path>& cacheDirectory,
                                           const ProgressHandler& progressHandler,
                                           const ModelHub::TransferContext& context) {
    // A caller's folder is used as it is, not created here.
    const fs::path cache = cacheDirectory ? *cacheDirectory : defaultCacheDirectory();
    const fs::path repo = repoDirectory(cache);

    // One missing path is enough: with only samples/paul.json absent, the hub download still runs
    // before Paul is fetched.
    const bool complete = TtsCacheDirectory::holdsAll(repo, requiredFiles());

    if (complete) {
        logger().info("NeuTTS-2E assets found in cache at " + repo.string());
    } else {
        logger().info("Downloading NeuTTS-2E CoreML assets from HuggingFace…");
        // Into the cache folder: the download adds the repository's folder name itself.
        ModelHub::download(Repo::neuTts, cache, std::nullopt, {}, DownloadConfig::defaults(), progressHandler,
                           context);
        // Must follow the download, so that references which arrived meanwhile are skipped.
        ensureSpeakerSamples(repo, context);
    }

    // Filled step by step in a local value: if a later load throws, its destruction drops the
    // references to the models loaded before.
    NeuTtsModels models;
    models.prefill = neuTtsLoad(repo / std::string(ModelNames::NeuTts::prefillFile), platform::ml::ComputeUnits::all);
    models.decode =
        neuTtsLoad(repo / std::string(ModelNames::NeuTts::decodeFile), platform::ml::ComputeUnits::cpuAndGPU);
    models.codec = neuTtsLoad(repo / std::string(ModelNames::NeuTts::codecFile),
                              platform::ml::ComputeUnits::cpuAndNeuralEngine);
    models.tokenizer = ByteLevelBpeTokenizer::load(repo / std::string(ModelNames::NeuTts::tokenizerFile));
    models.repoDir = repo;
    return models;
}

}  // namespace coravox
