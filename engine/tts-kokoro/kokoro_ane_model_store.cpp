/*
 * Loads a speech model set once, shares it between threads and hands out its parts for synthesis.
 * The first loadIfNeeded call starts a background thread, and callers that arrive during the load
 * wait on the same future. Depending on version_, the load fills either a map of seven stage
 * models or a single v3 pipeline, along with a vocabulary and a default voice. Slow work runs on
 * local values without mutex_, which is then taken briefly to commit them. cleanup empties the
 * store and asks a running load to stop, so a load checks its stop token under that same mutex
 * before it commits.
 */
#include "engine/tts-kokoro/kokoro_ane_model_store.h"

#include <cstdio>
#include <utility>

#include "engine/foundation/system/system_info.h"
#include "engine/tts-frontend/french_g2p.h"
#include "engine/tts-frontend/japanese_g2p.h"
#include "engine/tts-frontend/kokoro_ane_types.h"
#include "engine/tts-frontend/mandarin_g2p.h"
#include "engine/tts-kokoro/kokoro_ane_resource_downloader.h"
#include "engine/tts-kokoro/v3/kokoro_ane_v3_installer.h"
#include "engine/tts-kokoro/v3/kokoro_ane_v3_pipeline.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/files/file_access.h"
#include "platform/ml/model_loader.h"

namespace coravox {

namespace {

// The buffer bounds the text to 63 characters plus the terminator; snprintf cuts off anything
// longer instead of overrunning it.
std::string storeFormatted(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

double storeMillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A stage that did not run has no entry and counts as 0, and find keeps the const map from needing
// an insertion.
double v3TimingOf(const std::map<std::string, double>& timings, const std::string& key) {
    const auto found = timings.find(key);
    return found == timings.end() ? 0.0 : found->second;
}

}  // namespace

// Folds the pipeline's string-keyed timings into the fixed stage fields. The samples and durations
// are moved through, while the input ids are copied because the result keeps them and also reports
// their count.
KokoroAneSynthesisResult kokoroAneV3SynthesisResult(const std::vector<std::int32_t>& inputIds,
                                                    std::vector<float> samples, int acousticFrames,
                                                    std::vector<std::int32_t> predictedDurations,
                                                    const std::map<std::string, double>& timings,
                                                    bool usedFastVocoder) {
    KokoroAneStageTimings stages;
    for (const auto& [key, value] : timings) {
        // Chunked stages are summed: "Albert_1" at 3 ms and "Albert_2" at 4 ms give 7. The
        // underscore and the match at the start keep "PostAlbert" out of this sum; it is read by
        // its exact key below.
        if (key == "Albert" || key.starts_with("Albert_")) stages.albert += value;
        if (key.starts_with("Decoder_")) stages.decoder += value;
    }
    stages.postAlbert = v3TimingOf(timings, "PostAlbert");
    stages.alignment = v3TimingOf(timings, "Alignment");
    stages.prosody = v3TimingOf(timings, "Prosody");
    stages.noise = v3TimingOf(timings, "Noise");
    stages.vocoder = v3TimingOf(timings, "Vocoder");
    stages.tail = v3TimingOf(timings, "Tail");
    stages.nativeSource = v3TimingOf(timings, "NativeSource");
    stages.generator = v3TimingOf(timings, "SourceGenerator");
    return KokoroAneSynthesisResult(std::move(samples), KokoroAneConstants::sampleRate,
                                    static_cast<int>(inputIds.size()), acousticFrames, stages, inputIds,
                                    std::move(predictedDurations), std::nullopt, std::string(), usedFastVocoder);
}

const AppLogger& KokoroAneModelStore::logger() {
    static const AppLogger instance("KokoroAneModelStore");
    return instance;
}

// A null clock is replaced by the system clock, so now() can use clock_ unchecked. The digest
// requirement applies to v3 only and is tested at construction, before any load can begin.
KokoroAneModelStore::KokoroAneModelStore(std::optional<std::filesystem::path> directory,
                                         KokoroAneComputeUnits computeUnits, KokoroAneVariant variant,
                                         KokoroAneVersion version, ModelHub::TransferContext context,
                                         std::shared_ptr<const platform::Clock> clock)
    : version_(version),
      directory_(std::move(directory)),
      computeUnits_(computeUnits),
      variant_(variant),
      context_(std::move(context)),
      clock_(clock ? std::move(clock) : std::make_shared<platform::SystemClock>()),
      mandarinCustomLexicon_(MandarinCustomLexicon::empty()) {
    if (version_ == KokoroAneVersion::v3) KokoroAneV3Assets::requirePinnedDigests(variant_);
}

// The thread is moved out under the lock but joined after it is released. The load takes mutex_ to
// commit and to clear loadingTask_, so joining while holding it would deadlock.
KokoroAneModelStore::~KokoroAneModelStore() {
    std::jthread thread;
    {
        std::lock_guard lock(mutex_);
        loadStop_.request_stop();
        thread = std::move(loadThread_);
    }
    if (thread.joinable()) thread.join();
}

// Reads the injected clock. The load durations in the log use steady_clock directly, so a
// substituted clock does not change them.
std::chrono::steady_clock::time_point KokoroAneModelStore::now() const { return clock_->monotonicNow(); }

// The caller must hold mutex_. The voice pack is not part of the test, so a legacy store already
// counts as loaded while its default voice is still being fetched.
bool KokoroAneModelStore::isLoadedLocked() const {
    if (version_ == KokoroAneVersion::v3) return v3Pipeline_ != nullptr && vocab_.has_value();
    return models_.size() == 7 && vocab_.has_value();
}

bool KokoroAneModelStore::isLoaded() const {
    std::lock_guard lock(mutex_);
    return isLoadedLocked();
}

std::optional<std::filesystem::path> KokoroAneModelStore::repoDirectory() const {
    std::lock_guard lock(mutex_);
    return repoDirectory_;
}

// Blocks until the store is loaded or the load fails. Exactly one caller creates the task under
// the lock; the others copy its shared future, so a failure is rethrown to every one of them.
void KokoroAneModelStore::loadIfNeeded() {
    std::shared_future<void> task;
    std::jthread finished;
    {
        std::lock_guard lock(mutex_);
        if (isLoadedLocked()) return;
        if (loadingTask_) {
            task = *loadingTask_;
            ++joinedLoads_;
        } else {
            auto promise = std::make_shared<std::promise<void>>();
            task = promise->get_future().share();
            loadingTask_ = task;
            // A stop source cannot be reset once triggered, so each load gets a fresh one;
            // otherwise an earlier cleanup would cancel this load too.
            loadStop_ = std::stop_source();
            // The previous load's thread has cleared its task and only sets its outcome now.
            finished = std::move(loadThread_);
            // loadThread_ was emptied by the move above. Assigning over a joinable jthread would
            // stop and join it here, with mutex_ held.
            loadThread_ = std::jthread([this, promise, stop = loadStop_.get_token()] {
                // The exception is carried to the promise, since one that escaped the thread
                // function would terminate the process.
                std::exception_ptr failure;
                try {
                    performLoad(stop);
                } catch (...) {
                    failure = std::current_exception();
                }
                {
                    // The task is cleared before the promise is fulfilled, so a waiter that wakes
                    // from a failure and retries at once starts a new load instead of receiving
                    // the old error again.
                    std::lock_guard lock(mutex_);
                    loadingTask_.reset();
                }
                if (failure) {
                    promise->set_exception(failure);
                } else {
                    promise->set_value();
                }
            });
        }
    }
    // Joined outside the lock; the wait is short because that thread has nothing left to do but
    // set its promise.
    if (finished.joinable()) finished.join();
    task.get();
}

void KokoroAneModelStore::performLoad(std::stop_token stop) {
    if (version_ == KokoroAneVersion::v3) {
        performV3Load(stop);
    } else {
        performLegacyLoad(stop);
    }
}

// Runs on the load thread. Models collect in a local map and are committed together with the
// vocabulary, so a missing bundle or a failed load leaves the store as it was.
void KokoroAneModelStore::performLegacyLoad(std::stop_token stop) {
    ModelHub::TransferContext transfers = context_;
    // A copy of the context carries this load's stop token, leaving context_ unchanged for later
    // voice requests.
    transfers.stop = stop;
    const std::filesystem::path folder = KokoroAneResourceDownloader::ensureModels(variant_, directory_, {}, transfers);
    logger().info("Loading 7 KokoroAne CoreML models from " + folder.string() + "...");

    const auto start = std::chrono::steady_clock::now();
    std::map<KokoroAneStage, std::shared_ptr<platform::ml::Model>> loaded;
    for (const KokoroAneStage stage : allCases<KokoroAneStage>()) {
        // A cleanup() need not wait for the remaining bundles.
        platform::throwIfCancelled(stop);
        const std::string bundle(bundleName(stage));
        const std::filesystem::path location = folder / bundle;
        if (!platform::fileExists(location)) throw KokoroAneError::modelNotLoaded(bundle);
        platform::ml::ModelConfiguration configuration;
        configuration.computeUnits = computeUnits_.forStage(stage);
        configuration.allowLowPrecisionAccumulationOnGPU = true;
        const auto bundleStart = std::chrono::steady_clock::now();
        loaded[stage] = platform::ml::loadModel(location, configuration);
        logger().info("  loaded " + bundle + " in " + storeFormatted("%.0f", storeMillisecondsSince(bundleStart)) + " ms");
    }
    logger().info("All 7 KokoroAne models loaded in " + storeFormatted("%.2f", storeMillisecondsSince(start) / 1000.0) +
                  "s");

    KokoroAneVocab vocab = KokoroAneVocab::load(folder / "vocab.json");
    logger().info("Loaded vocab (" + std::to_string(vocab.map().size()) + " entries)");

    {
        std::lock_guard lock(mutex_);
        // cleanup requests the stop under this same mutex. Either it came first and this throws
        // before anything is stored, or the commit comes first and cleanup then empties it.
        platform::throwIfCancelled(stop);
        models_ = std::move(loaded);
        vocab_ = std::move(vocab);
        repoDirectory_ = folder;
    }
    // Its failure fails this load, but what was committed stays.
    // A cleanup() after the commit emptied the store again; its waiters must not see success,
    // nor the voice's "repo not initialized" when the cleanup came first.
    try {
        // voicePack locks mutex_ itself and needs repoDirectory_, so it can only run after the
        // commit block has closed.
        voicePack(std::string(defaultVoice(variant_)), transfers);
    } catch (...) {
        platform::throwIfCancelled(stop);
        throw;
    }
    platform::throwIfCancelled(stop);
}

// Version, variant and compute units are checked before the install step, so an unsupported setup
// fails early. Unlike the legacy path, the default voice is loaded before the commit, so its
// failure leaves nothing stored.
void KokoroAneModelStore::performV3Load(std::stop_token stop) {
    if (!SystemInfo::capabilities().macOS15OrLater) {
        throw KokoroAneError::inputProcessingFailed(
            "ANE-v3 requires a model runtime with stateful predictions and the newer operation sets");
    }
    KokoroAneV3Assets::ensureSupported(variant_);
    if (!(computeUnits_ == KokoroAneComputeUnits::defaultUnits() || computeUnits_ == KokoroAneComputeUnits::aneTailGpu())) {
        throw KokoroAneError::inputProcessingFailed(
            "ANE-v3 uses its validated hybrid ANE/GPU routing; use default compute units");
    }
    ModelHub::TransferContext transfers = context_;
    transfers.stop = stop;
    const std::filesystem::path folder = KokoroAneV3Assets::ensureInstalled(variant_, directory_, transfers);
    KokoroAneVocab vocab = KokoroAneVocab::load(folder / "vocab.json");
    const std::string voice(defaultVoice(variant_));
    // Loaded directly because voicePack would throw here: repoDirectory_ is not set until the
    // commit below.
    KokoroAneVoicePack pack = KokoroAneVoicePack::load(KokoroAneV3Assets::voiceFile(voice, variant_, folder, transfers));
    auto pipeline = std::make_shared<KokoroAneV3Pipeline>(folder / "base", folder / "fast", folder / "decoder");

    std::lock_guard lock(mutex_);
    platform::throwIfCancelled(stop);
    v3Pipeline_ = std::move(pipeline);
    vocab_ = std::move(vocab);
    voicePacks_.insert_or_assign(voice, std::move(pack));
    repoDirectory_ = folder;
}

// The returned shared pointer keeps the model alive even if cleanup clears the map meanwhile. A v3
// load never fills models_, so there this throws for any stage.
std::shared_ptr<platform::ml::Model> KokoroAneModelStore::model(KokoroAneStage stage) const {
    std::lock_guard lock(mutex_);
    const auto found = models_.find(stage);
    if (found == models_.end()) throw KokoroAneError::modelNotLoaded(std::string(bundleName(stage)));
    return found->second;
}

KokoroAneVocab KokoroAneModelStore::vocabulary() const {
    std::lock_guard lock(mutex_);
    if (!vocab_) throw KokoroAneError::modelNotLoaded("vocab.json");
    return *vocab_;
}

KokoroAneVoicePack KokoroAneModelStore::voicePack(const std::string& name) { return voicePack(name, context_); }

// Returns the cached pack or fetches it with the mutex released, so other callers are not held up
// by a transfer. Two threads asking for the same new voice may both load it; the later insert
// replaces the earlier.
KokoroAneVoicePack KokoroAneModelStore::voicePack(const std::string& name, const ModelHub::TransferContext& transfers) {
    std::filesystem::path folder;
    {
        std::lock_guard lock(mutex_);
        if (const auto found = voicePacks_.find(name); found != voicePacks_.end()) return found->second;
        if (!repoDirectory_) throw KokoroAneError::modelNotLoaded("voice pack (repo not initialized)");
        folder = *repoDirectory_;
    }
    const std::filesystem::path file = version_ == KokoroAneVersion::v3
                                           ? KokoroAneV3Assets::voiceFile(name, variant_, folder, transfers)
                                           : KokoroAneResourceDownloader::ensureVoicePack(name, folder, variant_, transfers);
    KokoroAneVoicePack pack = KokoroAneVoicePack::load(file);
    {
        std::lock_guard lock(mutex_);
        // A cleanup() in the meantime emptied the store; the pack belongs to no model set now.
        if (repoDirectory_ == folder) voicePacks_.insert_or_assign(name, pack);
    }
    logger().info("Loaded voice pack '" + name + "'");
    return pack;
}

// Copies the pipeline pointer under the lock and synthesizes without it, so a cleanup during
// synthesis cannot destroy the pipeline in use.
KokoroAneSynthesisResult KokoroAneModelStore::synthesizeV3(const std::vector<std::int32_t>& inputIds,
                                                           const std::vector<float>& styleS,
                                                           const std::vector<float>& styleTimbre, float speed,
                                                           std::stop_token stop) {
    std::shared_ptr<KokoroAneV3Pipeline> pipeline;
    {
        std::lock_guard lock(mutex_);
        pipeline = v3Pipeline_;
    }
    if (!pipeline) throw KokoroAneError::modelNotLoaded("ANE-v3");
    std::vector<float> style = styleTimbre;
    // The order matters: timbre values come first, then styleS. Timbre {a, b} and styleS {c} give
    // {a, b, c}.
    style.insert(style.end(), styleS.begin(), styleS.end());
    KokoroAneV3Pipeline::Output output = pipeline->synthesize(inputIds, style, speed, stop);
    return kokoroAneV3SynthesisResult(inputIds, std::move(output.samples), output.acousticFrames,
                                      std::move(output.predictedDurations), output.timings, output.usedFastVocoder);
}

// Does not wait for a running load. Until that load has ended, a new loadIfNeeded call joins it
// and shares its outcome; its thread is joined by the next load or the destructor.
void KokoroAneModelStore::cleanup() {
    std::lock_guard lock(mutex_);
    if (loadingTask_) loadStop_.request_stop();
    v3Pipeline_.reset();
    models_.clear();
    voicePacks_.clear();
    vocab_.reset();
    repoDirectory_.reset();
    mandarinG2P_.reset();
    japaneseG2P_.reset();
    frenchG2P_.reset();
    spanishLexiconCache_.reset();
    spanishLexiconRetryAfter_.reset();
}

}  // namespace coravox
