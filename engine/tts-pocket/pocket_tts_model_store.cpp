/*
 * Loads the models, layer keys and constants of one PocketTTS configuration on demand and hands
 * them out under a single mutex. A load first fetches the files without the lock, then takes it
 * and runs one of two paths chosen by the placement: four separate models, or a pair of stateful
 * functions plus the Mimi decoder. The getters throw modelNotFound until the path that fills their
 * field has run, so loadIfNeeded has to come first. Voices are fetched one by one later, using the
 * folder that the load recorded, and are cached by name.
 */
#include "engine/tts-pocket/pocket_tts_model_store.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "engine/foundation/core/engine_constants.h"
#include "engine/foundation/system/system_info.h"
#include "engine/hub/models/model_names.h"
#include "engine/tts-pocket/pocket_tts_resource_downloader.h"
#include "platform/ml/model_loader.h"

namespace coravox {

namespace fs = std::filesystem;
namespace PocketStoreNames = ModelNames::PocketTTS;

namespace {

using PocketStoreClock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time during a load cannot distort the figure.
// The result has two decimals: 1.5 seconds gives "1.50".
std::string pocketStoreSeconds(PocketStoreClock::time_point start) {
    const std::chrono::duration<double> elapsed = PocketStoreClock::now() - start;
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", elapsed.count());
    return text;
}

// Without a function name the configuration leaves that field empty, as the four-model path needs.
// The state pipeline passes a name to pick one function out of a multifunction bundle.
platform::ml::ModelConfiguration pocketStoreConfiguration(platform::ml::ComputeUnits units,
                                                          std::optional<std::string> functionName = std::nullopt) {
    platform::ml::ModelConfiguration configuration;
    configuration.computeUnits = units;
    configuration.functionName = std::move(functionName);
    return configuration;
}

// Returns a reference into the store's own field. The getters return by value, and that copy is
// made before their lock_guard is destroyed, so the reference is never used outside the lock.
template <typename T>
const T& pocketStoreRequire(const std::optional<T>& value, const char* text) {
    if (!value) throw PocketTTSError::modelNotFound(text);
    return *value;
}

// Chosen for the model fields, since a shared_ptr does not match the optional template above. The
// returned copy shares ownership, so a caller can go on using the model after the lock is
// released.
PocketTtsModelStore::ModelPtr pocketStoreRequire(const PocketTtsModelStore::ModelPtr& model, const char* text) {
    if (!model) throw PocketTTSError::modelNotFound(text);
    return model;
}

}  // namespace

// The configuration fields are const after this, which is why performLoad and voiceData may read
// them without holding the mutex.
PocketTtsModelStore::PocketTtsModelStore(PocketTtsLanguage language, std::optional<fs::path> directory,
                                         PocketTtsPrecision precision, PocketTtsModelPlacement placement,
                                         PocketTtsComputeUnits computeUnits)
    : logger_(std::string(ttsLoggerSubsystem), "PocketTtsModelStore"),
      directory_(std::move(directory)),
      language_(language),
      precision_(precision),
      placement_(placement),
      computeUnits_(computeUnits) {}

// Returns an empty optional where the other key getters throw. It also stays empty with the
// aneState placement, because loadStatePipeline fills no layer keys.
std::optional<PocketTtsLayerKeys> PocketTtsModelStore::condPrefillLayerKeys() const {
    std::lock_guard lock(mutex_);
    return condPrefillLayerKeys_;
}

void PocketTtsModelStore::loadIfNeeded(const ModelHub::TransferContext& context) {
    {
        std::lock_guard lock(mutex_);
        if (isLoadedLocked()) return;
    }
    // One load at a time: a caller arriving meanwhile shares its outcome. Checked again inside,
    // for a caller that arrives just after a load has ended.
    loadFlight_.run([&] { performLoad(context); }, context.stop);
}

// Runs inside loadFlight_, so no two loads write the fields at once. An error from the downloader
// leaves the store unchanged, as nothing has been assigned by then.
void PocketTtsModelStore::performLoad(const ModelHub::TransferContext& context) {
    {
        std::lock_guard lock(mutex_);
        if (isLoadedLocked()) return;
    }
    // The lock is not held across the download: the other operations go on meanwhile.
    const fs::path root = PocketTtsResourceDownloader::ensureModels(language_, directory_, precision_, placement_, {},
                                                                    context);

    // Held until the function ends, so getters block while the models load. The two load functions
    // below rely on this lock and must not take it themselves: std::mutex is not recursive.
    std::lock_guard lock(mutex_);
    // Recorded before any model is loaded, so repoDir and voiceData can work even if the steps
    // below throw.
    languageRootDirectory_ = root;
    logger_.info("Loading PocketTTS CoreML models (language=" + std::string(rawValue(language_)) +
                 ", precision=" + std::string(PocketTtsResourceDownloader::precisionName(precision_)) + ")...");

    if (placement_ == PocketTtsModelPlacement::aneState) {
        if (!SystemInfo::capabilities().macOS15OrLater) {
            throw PocketTTSError::processingFailed(
                "PocketTTS `.aneState` placement requires a model runtime with stateful predictions and "
                "multifunction models.");
        }
        // The bundle is assigned only from the return value, so an exception on either path leaves
        // constantsBundle_ as it was.
        constantsBundle_ = loadStatePipeline(root);
    } else {
        constantsBundle_ = loadModelSet(root);
    }
    logger_.info("PocketTTS constants loaded");
}

// Expects mutex_ to be held by the caller. The ane placement swaps the file names of the first two
// models and the way their keys are found; the flow decoder and Mimi decoder files are the same
// for both variants.
PocketTtsConstantsBundle PocketTtsModelStore::loadModelSet(const fs::path& root) {
    const bool ane = placement_ == PocketTtsModelPlacement::ane;
    const PocketTtsComputeUnits::Resolved units = computeUnits_.resolved(placement_);
    struct Planned {
        std::string_view file;
        platform::ml::ModelConfiguration configuration;
    };
    // The order matters: the assignments after the loop pick models by position, 0 for the
    // conditioner, 1 for the FlowLM step, 2 for the flow decoder and 3 for the Mimi decoder. A new
    // entry also needs the array size and the loop bound raised.
    const Planned planned[] = {
        {ane ? PocketStoreNames::condPrefillAneFile : PocketStoreNames::condPrefillFile,
         pocketStoreConfiguration(units.conditioner)},
        {ane ? PocketStoreNames::flowlmStepAneFile : PocketStoreNames::flowlmStepFile(precision_),
         pocketStoreConfiguration(units.flowLM)},
        {PocketStoreNames::flowDecoderFusedFile, pocketStoreConfiguration(units.flowDecoder)},
        {PocketStoreNames::mimiDecoderFile, pocketStoreConfiguration(units.mimiDecoder)},
    };

    // Loaded into locals: a failed load leaves the fields as they were.
    const PocketStoreClock::time_point start = PocketStoreClock::now();
    ModelPtr loaded[4];
    for (std::size_t i = 0; i < 4; ++i) {
        loaded[i] = platform::ml::loadModel(root / std::string(planned[i].file), planned[i].configuration);
        logger_.info("Loaded " + std::string(planned[i].file) +
                     " (computeUnits=" + computeUnitsLabel(planned[i].configuration.computeUnits) + ")");
    }
    // Read before any model is kept: a pack whose constants cannot be read does not count as
    // loaded, so the next call lets the downloader fetch what is missing and loads again.
    PocketTtsConstantsBundle constants = PocketTtsConstantsLoader::load(root);
    // This pointer is what isLoadedLocked tests on this path, so from here on loadIfNeeded returns
    // early.
    condStepModel_ = loaded[0];
    // The same model object serves single steps and prefill, so hasCondPrefill is true whenever
    // condStep succeeds after this path.
    condPrefillModel_ = loaded[0];
    flowlmStepModel_ = loaded[1];
    flowDecoderModel_ = loaded[2];
    mimiDecoderModel_ = loaded[3];

    const std::int64_t layers = transformerLayers(language_);
    // For the ane files the keys are built from the layer count alone; otherwise they are read
    // from the loaded model, with the count and a label passed along. The conditioner passes false
    // and the FlowLM step true in both branches, and these flags must stay paired.
    if (ane) {
        condLayerKeys_ = PocketTtsLayerKeys::named(layers, false);
        flowlmLayerKeys_ = PocketTtsLayerKeys::named(layers, true);
    } else {
        condLayerKeys_ = PocketTtsLayerKeys::discover(*condStepModel_, false, layers, "cond_prefill");
        flowlmLayerKeys_ = PocketTtsLayerKeys::discover(*flowlmStepModel_, true, layers, "flowlm_step");
    }
    // The prefill keys are a copy of the conditioner's because both roles use one model.
    condPrefillLayerKeys_ = condLayerKeys_;
    mimiDecoderKeysCache_ = PocketTtsMimiKeys::discover(*mimiDecoderModel_);
    logger_.info("All PocketTTS models loaded in " + pocketStoreSeconds(start) + "s");
    return constants;
}

// Expects mutex_ to be held. It leaves the conditioner, FlowLM step and flow decoder fields null,
// so with this placement condStep, flowlmStep and flowDecoder throw and hasCondPrefill returns
// false.
PocketTtsConstantsBundle PocketTtsModelStore::loadStatePipeline(const fs::path& root) {
    const PocketStoreClock::time_point start = PocketStoreClock::now();
    using Units = platform::ml::ComputeUnits;
    // Takes the FlowLM override directly, not through resolved() as the four-model path does; with
    // no override it uses the CPU and Neural Engine.
    const Units units = computeUnits_.flowLM.value_or(Units::cpuAndNeuralEngine);
    const fs::path bundle = root / std::string(PocketStoreNames::pocketStateFile);
    PocketTtsStateModels models;
    namespace Function = PocketStoreNames::StateFunction;
    // Both loads open the same bundle and differ only in the function name, which gives two model
    // objects with one entry point each.
    models.prefill = platform::ml::loadModel(bundle, pocketStoreConfiguration(units, std::string(Function::prefill)));
    models.generate = platform::ml::loadModel(bundle, pocketStoreConfiguration(units, std::string(Function::generate)));
    // Read before the pair is kept, as for the model set.
    PocketTtsConstantsBundle constants = PocketTtsConstantsLoader::load(root);
    // isLoadedLocked tests this field on the stateful path, as condStepModel_ stays null here.
    stateModelsStore_ = std::move(models);
    logger_.info("Loaded " + std::string(PocketStoreNames::pocketStateFile) +
                 " (functions: prefill, generate; computeUnits=" + computeUnitsLabel(units) + ")");

    // The decoder has its own setting and falls back to the CPU alone, whatever units the stateful
    // pair uses.
    const platform::ml::ModelConfiguration mimi =
        pocketStoreConfiguration(computeUnits_.mimiDecoder.value_or(Units::cpuOnly));
    mimiDecoderModel_ = platform::ml::loadModel(root / std::string(PocketStoreNames::mimiDecoderFile), mimi);
    mimiDecoderKeysCache_ = PocketTtsMimiKeys::discover(*mimiDecoderModel_);
    logger_.info("Loaded " + std::string(PocketStoreNames::mimiDecoderFile) +
                 " (computeUnits=" + computeUnitsLabel(mimi.computeUnits) + ")");
    logger_.info("PocketTTS state-pipeline models loaded in " + pocketStoreSeconds(start) + "s");
    return constants;
}

PocketTtsModelStore::ModelPtr PocketTtsModelStore::condStep() const {
    std::lock_guard lock(mutex_);
    return pocketStoreRequire(condStepModel_, "PocketTTS cond_step model not loaded");
}

PocketTtsModelStore::ModelPtr PocketTtsModelStore::condPrefill() const {
    std::lock_guard lock(mutex_);
    return pocketStoreRequire(condPrefillModel_, "PocketTTS cond_prefill model not loaded");
}

bool PocketTtsModelStore::hasCondPrefill() const {
    std::lock_guard lock(mutex_);
    return condPrefillModel_ != nullptr;
}

PocketTtsModelStore::ModelPtr PocketTtsModelStore::flowlmStep() const {
    std::lock_guard lock(mutex_);
    return pocketStoreRequire(flowlmStepModel_, "PocketTTS flowlm_step model not loaded");
}

PocketTtsModelStore::ModelPtr PocketTtsModelStore::flowDecoder() const {
    std::lock_guard lock(mutex_);
    return pocketStoreRequire(flowDecoderModel_, "PocketTTS flow_decoder model not loaded");
}

PocketTtsModelStore::ModelPtr PocketTtsModelStore::mimiDecoder() const {
    std::lock_guard lock(mutex_);
    return pocketStoreRequire(mimiDecoderModel_, "PocketTTS mimi_decoder model not loaded");
}

PocketTtsConstantsBundle PocketTtsModelStore::constants() const {
    std::lock_guard lock(mutex_);
    return pocketStoreRequire(constantsBundle_, "PocketTTS constants not loaded");
}

// Filled only by the aneState placement; with the others it throws even after a successful load.
PocketTtsStateModels PocketTtsModelStore::stateModels() const {
    std::lock_guard lock(mutex_);
    return pocketStoreRequire(stateModelsStore_, "PocketTTS state models not loaded");
}

PocketTtsLayerKeys PocketTtsModelStore::condStepLayerKeys() const {
    std::lock_guard lock(mutex_);
    return pocketStoreRequire(condLayerKeys_, "PocketTTS cond_step layer keys not discovered");
}

PocketTtsLayerKeys PocketTtsModelStore::flowlmStepLayerKeys() const {
    std::lock_guard lock(mutex_);
    return pocketStoreRequire(flowlmLayerKeys_, "PocketTTS flowlm_step layer keys not discovered");
}

PocketTtsMimiKeys PocketTtsModelStore::mimiDecoderKeys() const {
    std::lock_guard lock(mutex_);
    return pocketStoreRequire(mimiDecoderKeysCache_, "PocketTTS mimi_decoder keys not discovered");
}

fs::path PocketTtsModelStore::repoDir() const {
    std::lock_guard lock(mutex_);
    return pocketStoreRequire(languageRootDirectory_, "PocketTTS repository not loaded");
}

// Looks in the cache first, then needs the folder recorded by performLoad. If fetching throws,
// nothing is cached, so a later call for the same voice tries again.
PocketTtsVoiceData PocketTtsModelStore::voiceData(std::string_view voice, const ModelHub::TransferContext& context) {
    fs::path root;
    {
        std::lock_guard lock(mutex_);
        // The map's std::less<> comparator lets the string_view be looked up without building a
        // std::string.
        if (const auto cached = voiceCache_.find(voice); cached != voiceCache_.end()) return cached->second;
        // Copied under the lock, because the fetch below runs after the lock is released.
        root = pocketStoreRequire(languageRootDirectory_, "PocketTTS repository not loaded");
    }
    PocketTtsVoiceData data = PocketTtsResourceDownloader::ensureVoice(voice, language_, root, context);
    std::lock_guard lock(mutex_);
    // Two callers asking for the same uncached voice can both reach this line; the later one
    // replaces the entry, and each returns the data it fetched itself.
    voiceCache_.insert_or_assign(std::string(voice), data);
    return data;
}

}  // namespace coravox
