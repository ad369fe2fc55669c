/*
 * Fetches, loads and hands out the models of one synthesizer, with a lock around the shared
 * fields. loadIfNeeded() resolves the folder, reads the configuration, then publishes the shared
 * models in one step. The accessors return shared handles and throw while a model is absent.
 * vectorEstimator() either returns the estimator loaded with the others or loads the one for a
 * length bucket when first asked, which needs the folder that loadIfNeeded() recorded. Slow work
 * runs between short locked sections, so state is copied out before it and stored after it.
 */
#include "engine/tts-supertonic3/supertonic3_model_store.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "engine/hub/models/model_names.h"
#include "engine/tts-frontend/synthesizer_model_loading.h"
#include "engine/tts-supertonic3/supertonic3_constants.h"
#include "engine/tts-supertonic3/supertonic3_resource_downloader.h"
#include "platform/ml/model.h"
#include "platform/ml/model_loader.h"

namespace coravox {

namespace {

using platform::ml::ComputeUnits;
namespace Supertonic3Names = ModelNames::Supertonic3;

}  // namespace

Supertonic3ModelStore::Supertonic3ModelStore(std::optional<std::filesystem::path> directory,
                                             ComputeUnits computeUnits, Supertonic3VectorEstimator vectorEstimator,
                                             ModelHub::TransferContext context)
    : logger_("Supertonic3ModelStore"),
      directory_(std::move(directory)),
      computeUnits_(computeUnits),
      veOption_(std::move(vectorEstimator)),
      context_(std::move(context)),
      config_(Supertonic3Config::defaults) {}

// The order of the tests decides the result: a CPU-only store stays CPU-only whatever the variant.
// With all units requested, the dynamic kind gives cpuAndGPU and the bucketed one
// cpuAndNeuralEngine; fp16 falls through to the requested units.
ComputeUnits Supertonic3ModelStore::vectorEstimatorComputeUnits() const {
    if (computeUnits_ == ComputeUnits::cpuOnly) return ComputeUnits::cpuOnly;
    if (veOption_.kind() == Supertonic3VectorEstimator::Kind::dynamic) return ComputeUnits::cpuAndGPU;
    if (isBucketed()) return ComputeUnits::cpuAndNeuralEngine;
    return computeUnits_;
}

// Reads no field that the mutex guards, so callers run it without holding the lock.
Supertonic3ModelStore::ModelPtr Supertonic3ModelStore::loadModel(const std::filesystem::path& folder,
                                                                 const std::string& name, ComputeUnits units) const {
    platform::ml::ModelConfiguration configuration;
    configuration.computeUnits = units;
    return loadSynthesizerModel<Supertonic3Error>(folder, name, configuration, &logger_);
}

void Supertonic3ModelStore::loadIfNeeded() {
    {
        std::lock_guard lock(mutex_);
        // The text encoder stands for the whole set, because the models are published together in
        // one assignment below.
        if (models_.textEncoder) return;
    }
    const std::filesystem::path folder =
        Supertonic3ResourceDownloader::ensureModels(directory_, veOption_.veVariant(), {}, context_);
    {
        std::lock_guard lock(mutex_);
        // Recorded before any model loads, so repoDir() answers even if a later step throws.
        repoDirectory_ = folder;
    }
    Supertonic3Config config = Supertonic3Config::loadOrDefaults(folder, logger_);
    {
        std::lock_guard lock(mutex_);
        config_ = config;
    }

    logger_.info("Loading Supertonic-3 CoreML models from " + folder.string() + "\u2026");
    const auto started = std::chrono::steady_clock::now();

    // The models are gathered aside and stored only once the last one has loaded: a load that
    // fails part-way drops what it loaded, so the store stays unloaded and the next call
    // downloads and loads again instead of reporting a half-loaded store as ready.
    LoadedModels loaded;
    loaded.textEncoder = loadModel(folder, std::string(Supertonic3Names::textEncoderFile), computeUnits_);
    loaded.durationPredictor = loadModel(folder, std::string(Supertonic3Names::durationPredictorFile), computeUnits_);
    loaded.vocoder = loadModel(folder, std::string(Supertonic3Names::vocoderFile), computeUnits_);
    // For a bucketed store the estimator slot stays null; vectorEstimator() branches on the kind
    // before it would read that slot.
    if (!isBucketed()) {
        const std::string name = Supertonic3Names::vectorEstimatorFile(veOption_.precisionSuffix(), std::nullopt);
        loaded.vectorEstimator = loadModel(folder, name, vectorEstimatorComputeUnits());
    }
    {
        std::lock_guard lock(mutex_);
        models_ = std::move(loaded);
    }

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char line[96];
    std::snprintf(line, sizeof line, "Supertonic-3 models loaded in %.2fs", seconds);
    logger_.info(line);
}

// Callers hold the mutex. The returned copy shares ownership, so a model in use outlives unload().
Supertonic3ModelStore::ModelPtr Supertonic3ModelStore::requireLoaded(const ModelPtr& model) {
    if (!model) throw Supertonic3Error::notInitialized();
    return model;
}

Supertonic3ModelStore::ModelPtr Supertonic3ModelStore::textEncoder() const {
    std::lock_guard lock(mutex_);
    return requireLoaded(models_.textEncoder);
}
Supertonic3ModelStore::ModelPtr Supertonic3ModelStore::durationPredictor() const {
    std::lock_guard lock(mutex_);
    return requireLoaded(models_.durationPredictor);
}
Supertonic3ModelStore::ModelPtr Supertonic3ModelStore::vocoder() const {
    std::lock_guard lock(mutex_);
    return requireLoaded(models_.vocoder);
}

// Takes the first bucket that fits, which is the smallest because the list ascends: with 128, 256
// and 512, length 129 gives 256 and 513 throws.
std::int64_t Supertonic3ModelStore::bucketFor(std::int64_t latentLength) {
    for (std::int64_t bucket : Supertonic3Names::aneBuckets) {
        if (bucket >= latentLength) return bucket;
    }
    const std::int64_t largest = Supertonic3Names::aneBuckets.back();
    throw Supertonic3Error::inferenceFailed("vector_estimator", "latent length " + std::to_string(latentLength) +
                                                                    " exceeds largest ANE bucket " +
                                                                    std::to_string(largest) +
                                                                    "; use a dynamic VectorEstimator");
}

Supertonic3ModelStore::VectorEstimatorChoice Supertonic3ModelStore::vectorEstimator(std::int64_t latentLength) {
    std::filesystem::path folder;
    std::int64_t bucket = 0;
    {
        std::lock_guard lock(mutex_);
        if (!isBucketed()) return {requireLoaded(models_.vectorEstimator), latentLength};
        bucket = bucketFor(latentLength);
        if (auto found = bucketModels_.find(bucket); found != bucketModels_.end()) return {found->second, bucket};
        if (!repoDirectory_) throw Supertonic3Error::notInitialized();
        // Copied out so that the load below can run unlocked; other accessors do not wait for it.
        folder = *repoDirectory_;
    }
    const std::string name = Supertonic3Names::vectorEstimatorFile(veOption_.precisionSuffix(), bucket);
    ModelPtr model = loadModel(folder, name, vectorEstimatorComputeUnits());

    std::lock_guard lock(mutex_);
    // Another caller may have loaded the bucket meanwhile; the first model stored stays.
    auto [slot, inserted] = bucketModels_.try_emplace(bucket, std::move(model));
    // Returns the stored model, not necessarily the one just loaded, so callers racing for one
    // bucket end up sharing a single instance.
    return {slot->second, bucket};
}

std::filesystem::path Supertonic3ModelStore::repoDir() const {
    std::lock_guard lock(mutex_);
    if (!repoDirectory_) throw Supertonic3Error::notInitialized();
    return *repoDirectory_;
}

// Takes no lock itself: repoDir() does, and std::mutex must not be locked twice by one thread.
std::filesystem::path Supertonic3ModelStore::unicodeIndexerURL() const {
    return repoDir() / Supertonic3Names::unicodeIndexerFile;
}

Supertonic3Config Supertonic3ModelStore::config() const {
    std::lock_guard lock(mutex_);
    return config_;
}

void Supertonic3ModelStore::unload() {
    std::lock_guard lock(mutex_);
    models_.textEncoder.reset();
    models_.durationPredictor.reset();
    models_.vectorEstimator.reset();
    // The temporary takes over the bucket models and releases them at the end of this statement,
    // still under the lock.
    std::map<std::int64_t, ModelPtr>().swap(bucketModels_);
    models_.vocoder.reset();
}

}  // namespace coravox
