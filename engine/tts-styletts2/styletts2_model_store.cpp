/*
 * Keeps loaded StyleTTS2 models behind one mutex and hands them out as shared pointers.
 * loadIfNeeded() has to run first: it obtains the folder from the downloader, records it, then
 * fills the default set in one assignment. Requests by token count go through bucketModel(), which
 * answers from the defaults for short inputs and otherwise from a per-kind map, downloading into
 * the recorded folder on a miss. unload() empties the models but leaves the folder, so buckets can
 * be loaded again without the defaults.
 */
#include "engine/tts-styletts2/styletts2_model_store.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "engine/hub/models/model_names.h"
#include "engine/tts-frontend/synthesizer_model_loading.h"
#include "engine/tts-styletts2/styletts2_constants.h"
#include "engine/tts-styletts2/styletts2_resource_downloader.h"
#include "platform/ml/model.h"
#include "platform/ml/model_loader.h"

namespace coravox {

namespace {

using platform::ml::ComputeUnits;
namespace Names = ModelNames::StyleTTS2;

// The bucket is expected to come from resolveBucket(). The largest size has no case of its own:
// 256 lands in the default branch, as would a size added to the table without a case here.
std::string_view styleTts2BucketFile(bool bert, std::int64_t bucket) {
    switch (bucket) {
        case 64: return bert ? Names::bertT64File : Names::fusedDiffusionSamplerT64File;
        case 128: return bert ? Names::bertT128File : Names::fusedDiffusionSamplerT128File;
        default: return bert ? Names::bertT256File : Names::fusedDiffusionSamplerT256File;
    }
}

}  // namespace

StyleTTS2ModelStore::StyleTTS2ModelStore(std::optional<std::filesystem::path> directory, ComputeUnits computeUnits,
                                         ModelHub::TransferContext context)
    : logger_("StyleTTS2ModelStore"),
      directory_(std::move(directory)),
      computeUnits_(computeUnits),
      context_(std::move(context)) {}

// Only cpuOnly acts as an override. A store built with cpuAndGPU still gives the text encoder
// cpuOnly and BERT all, because the preferred units win in every other case.
platform::ml::ModelConfiguration StyleTTS2ModelStore::configuration(ComputeUnits preferred) const {
    platform::ml::ModelConfiguration configuration;
    configuration.computeUnits = computeUnits_ == ComputeUnits::cpuOnly ? ComputeUnits::cpuOnly : preferred;
    return configuration;
}

// The template argument makes load failures surface as StyleTTS2Error. No lock is taken here; both
// callers already hold mutex_.
StyleTTS2ModelStore::ModelPtr StyleTTS2ModelStore::loadModel(
    const std::filesystem::path& folder, std::string_view name,
    const platform::ml::ModelConfiguration& configuration) const {
    return loadSynthesizerModel<StyleTTS2Error>(folder, name, configuration, &logger_);
}

void StyleTTS2ModelStore::loadIfNeeded() {
    {
        std::lock_guard lock(mutex_);
        // One field can speak for all eight because defaults_ is replaced as a whole, after the
        // last load has succeeded.
        if (defaults_.textEncoder) return;
    }
    std::filesystem::path folder = StyleTTS2ResourceDownloader::ensureDefaultModels(directory_, {}, context_);

    std::lock_guard lock(mutex_);
    // Recorded before any model loads, so after a failed load repoDir() answers and bucket models
    // can be loaded, while the default accessors still throw.
    repoDirectory_ = folder;
    logger_.info("Loading StyleTTS2 CoreML models from " + folder.string() + "\u2026");
    // The clock starts after the download and after the lock is taken, so the logged time covers
    // model loading alone.
    const auto started = std::chrono::steady_clock::now();

    // The set is built aside and stored only once the eighth model has loaded: a load that
    // fails part-way drops what it loaded, so the store stays unloaded (or keeps a set another
    // call completed meanwhile) and the next call downloads and loads again.
    DefaultModels loaded;
    // Each row ties a member of DefaultModels to its file and preferred units. Rows load from top
    // to bottom, and the first failure ends the loop, so the order decides which file an error
    // names.
    const std::pair<ModelPtr DefaultModels::*, std::pair<std::string_view, ComputeUnits>> order[] = {
        {&DefaultModels::textEncoder, {Names::textEncoderFile, ComputeUnits::cpuOnly}},
        {&DefaultModels::bert, {Names::bertFile, ComputeUnits::all}},
        {&DefaultModels::refEncoder, {Names::refEncoderFile, ComputeUnits::cpuAndGPU}},
        {&DefaultModels::fusedDiffusionSampler, {Names::fusedDiffusionSamplerFile, ComputeUnits::all}},
        {&DefaultModels::durationPredictor, {Names::durationPredictorFile, ComputeUnits::cpuOnly}},
        {&DefaultModels::fusedF0nHarSource, {Names::fusedF0nHarSourceFile, ComputeUnits::cpuOnly}},
        {&DefaultModels::decoderPre, {Names::decoderPreFile, ComputeUnits::cpuAndNeuralEngine}},
        {&DefaultModels::decoderUpsample, {Names::decoderUpsampleFile, ComputeUnits::cpuOnly}},
    };
    for (const auto& [field, file] : order) {
        loaded.*field = loadModel(folder, file.first, configuration(file.second));
    }
    defaults_ = std::move(loaded);

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char line[96];
    std::snprintf(line, sizeof line, "StyleTTS2 default models loaded in %.2fs", seconds);
    logger_.info(line);
}

// Takes no lock, since its callers hold the non-recursive mutex_. The returned copy shares
// ownership, so a caller can go on using a model after unload() has dropped it from the store.
StyleTTS2ModelStore::ModelPtr StyleTTS2ModelStore::requireLoaded(const ModelPtr& model) {
    if (!model) throw StyleTTS2Error::notInitialized();
    return model;
}

StyleTTS2ModelStore::ModelPtr StyleTTS2ModelStore::textEncoder() const {
    std::lock_guard lock(mutex_);
    return requireLoaded(defaults_.textEncoder);
}
StyleTTS2ModelStore::ModelPtr StyleTTS2ModelStore::bert() const {
    std::lock_guard lock(mutex_);
    return requireLoaded(defaults_.bert);
}
StyleTTS2ModelStore::ModelPtr StyleTTS2ModelStore::refEncoder() const {
    std::lock_guard lock(mutex_);
    return requireLoaded(defaults_.refEncoder);
}
StyleTTS2ModelStore::ModelPtr StyleTTS2ModelStore::fusedDiffusionSampler() const {
    std::lock_guard lock(mutex_);
    return requireLoaded(defaults_.fusedDiffusionSampler);
}
StyleTTS2ModelStore::ModelPtr StyleTTS2ModelStore::durationPredictor() const {
    std::lock_guard lock(mutex_);
    return requireLoaded(defaults_.durationPredictor);
}
StyleTTS2ModelStore::ModelPtr StyleTTS2ModelStore::fusedF0nHarSource() const {
    std::lock_guard lock(mutex_);
    return requireLoaded(defaults_.fusedF0nHarSource);
}
StyleTTS2ModelStore::ModelPtr StyleTTS2ModelStore::decoderPre() const {
    std::lock_guard lock(mutex_);
    return requireLoaded(defaults_.decoderPre);
}
StyleTTS2ModelStore::ModelPtr StyleTTS2ModelStore::decoderUpsample() const {
    std::lock_guard lock(mutex_);
    return requireLoaded(defaults_.decoderUpsample);
}

std::int64_t StyleTTS2ModelStore::resolveBucket(std::int64_t tokenCount) {
    // Returning the first fit gives the smallest bucket only while the table is in ascending
    // order: 65 passes over 64 and stops at 128. Zero and negative counts get the first entry.
    for (std::int64_t size : StyleTTS2Constants::bucketTokenSizes) {
        if (size >= tokenCount) return size;
    }
    throw StyleTTS2Error::noBucketAvailable(tokenCount);
}

std::filesystem::path StyleTTS2ModelStore::repoDir() const {
    std::lock_guard lock(mutex_);
    if (!repoDirectory_) throw StyleTTS2Error::notInitialized();
    return *repoDirectory_;
}

StyleTTS2ModelStore::ModelPtr StyleTTS2ModelStore::bertModel(std::int64_t tokenCount) {
    return bucketModel(BucketKind::bert, tokenCount);
}

StyleTTS2ModelStore::ModelPtr StyleTTS2ModelStore::samplerModel(std::int64_t tokenCount) {
    return bucketModel(BucketKind::sampler, tokenCount);
}

StyleTTS2ModelStore::ModelPtr StyleTTS2ModelStore::bucketModel(BucketKind kind, std::int64_t tokenCount) {
    const bool isBert = kind == BucketKind::bert;
    // Binding the reference needs no lock; the map's contents are read and written under mutex_
    // below.
    auto& models = isBert ? bucketBertModels_ : bucketSamplerModels_;
    std::filesystem::path folder;
    std::int64_t bucket = 0;
    {
        std::lock_guard lock(mutex_);
        // Short counts, including zero and negative ones, end here and never touch the bucket
        // maps, although resolveBucket() would give 64 for them.
        if (tokenCount <= StyleTTS2Constants::defaultBertTokens) {
            return requireLoaded(isBert ? defaults_.bert : defaults_.fusedDiffusionSampler);
        }
        // The size is resolved before the folder is checked, so a count of 300 reports
        // noBucketAvailable even on a store that has loaded nothing.
        bucket = resolveBucket(tokenCount);
        if (auto found = models.find(bucket); found != models.end()) return found->second;
        if (!repoDirectory_) throw StyleTTS2Error::notInitialized();
        // The folder is copied out because the download below runs after the lock is released.
        folder = *repoDirectory_;
    }
    StyleTTS2ResourceDownloader::ensureBucket(bucket, folder, context_);

    std::lock_guard lock(mutex_);
    ModelPtr model = loadModel(folder, styleTts2BucketFile(isBert, bucket), configuration(ComputeUnits::all));
    // Reached only once the load has succeeded, so a failure leaves no null entry and the next
    // request tries again. Assignment replaces a model that an overlapping call stored meanwhile;
    // that caller's pointer stays valid.
    models[bucket] = model;
    return model;
}

void StyleTTS2ModelStore::unload() {
    // repoDirectory_ is deliberately absent from the resets below: bucketModel() relies on it to
    // reload a bucket after an unload.
    std::lock_guard lock(mutex_);
    defaults_ = DefaultModels{};
    std::map<std::int64_t, ModelPtr>().swap(bucketBertModels_);
    std::map<std::int64_t, ModelPtr>().swap(bucketSamplerModels_);
}

}  // namespace coravox
