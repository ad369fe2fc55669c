/*
 * Obtains the model files of one variant, loads them and hands them out as shared pointers. A load
 * asks the downloader for the folder, records it, loads the encoder and decoder, reads the token
 * table and then publishes all three in one locked step. The getters only return what is stored or
 * throw, while a vocoder is loaded on demand and needs nothing but the recorded folder. The
 * directory, variant, unit override and transfer context are fixed at construction and read
 * without the lock; the mutex covers the fields that change.
 */
#include "engine/tts-luxtts/luxtts_model_store.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "engine/hub/models/model_names.h"
#include "engine/tts-frontend/synthesizer_model_loading.h"
#include "engine/tts-luxtts/luxtts_constants.h"
#include "engine/tts-luxtts/luxtts_resource_downloader.h"
#include "platform/ml/model.h"
#include "platform/ml/model_loader.h"

namespace coravox {

namespace {

using platform::ml::ComputeUnits;
namespace LuxTtsStoreNames = ModelNames::LuxTts;

// The getters call this while holding the mutex. It returns a copy of the shared pointer, so a
// caller's model outlives an unload() that happens meanwhile.
LuxTtsModelStore::ModelPtr luxTtsRequireLoaded(const LuxTtsModelStore::ModelPtr& model) {
    if (!model) throw LuxTtsError::notInitialized();
    return model;
}

}  // namespace

LuxTtsModelStore::LuxTtsModelStore(std::optional<std::filesystem::path> directory, std::string variant,
                                   std::optional<ComputeUnits> computeUnitsOverride,
                                   ModelHub::TransferContext context)
    : logger_("LuxTtsModelStore"),
      directory_(std::move(directory)),
      computeUnitsOverride_(computeUnitsOverride),
      variant_(std::move(variant)),
      context_(std::move(context)) {}

ComputeUnits LuxTtsModelStore::encoderComputeUnits() const {
    if (computeUnitsOverride_) return *computeUnitsOverride_;
    return variant_ == LuxTtsStoreNames::aneVariant ? ComputeUnits::cpuAndNeuralEngine : ComputeUnits::cpuAndGPU;
}

ComputeUnits LuxTtsModelStore::vocoderComputeUnits() const {
    return computeUnitsOverride_.value_or(ComputeUnits::cpuAndGPU);
}

// The name is relative to the folder and may include a subfolder, as in
// "gpu/TextEncoder.mlmodelc".
LuxTtsModelStore::ModelPtr LuxTtsModelStore::loadModel(const std::filesystem::path& folder, const std::string& name,
                                                       ComputeUnits units) const {
    platform::ml::ModelConfiguration configuration;
    configuration.computeUnits = units;
    return loadSynthesizerModel<LuxTtsError>(folder, name, configuration, &logger_);
}

void LuxTtsModelStore::loadIfNeeded(const ProgressHandler& progressHandler) {
    {
        std::lock_guard lock(mutex_);
        // The encoder alone can stand for the whole set because the three parts are stored under
        // one lock and dropped under one lock.
        if (textEncoderModel_) return;
    }
    const std::filesystem::path folder =
        LuxTtsResourceDownloader::ensureModels(directory_, variant_, progressHandler, context_);
    {
        std::lock_guard lock(mutex_);
        // Recorded before any model is loaded, so vocoder() works even if a later step of this
        // call fails. If the downloader throws, this line is not reached and the field keeps its
        // earlier state.
        repoDirectory_ = folder;
    }

    logger_.info("Loading LuxTTS CoreML models (" + variant_ + "/) from " + folder.string() + "\u2026");
    const auto started = std::chrono::steady_clock::now();

    // Gathered aside and stored together after the last step: a call that fails part-way keeps
    // nothing, so the next call loads again instead of finding an encoder and returning with the
    // decoder or the tokenizer missing.
    const ComputeUnits units = encoderComputeUnits();
    ModelPtr encoder = loadModel(folder, LuxTtsStoreNames::textEncoderFile(variant_), units);
    ModelPtr decoder = loadModel(folder, LuxTtsStoreNames::fmDecoderFile(variant_), units);
    // The tokenizer is built last, so a malformed token table is found only after both models have
    // loaded, and both are then discarded.
    LuxTtsTokenizer tokenizer(folder / std::string(LuxTtsStoreNames::tokensFile));
    {
        // Nothing but moves happens under this lock. If two first calls loaded side by side, the
        // one that gets here later replaces the other's set.
        std::lock_guard lock(mutex_);
        textEncoderModel_ = std::move(encoder);
        fmDecoderModel_ = std::move(decoder);
        loadedTokenizer_ = std::move(tokenizer);
    }

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char line[64];
    // snprintf cuts the text to the buffer, so even a huge duration cannot write past the 64
    // characters.
    std::snprintf(line, sizeof line, "LuxTTS models loaded in %.2fs", seconds);
    logger_.info(line);
}

LuxTtsModelStore::ModelPtr LuxTtsModelStore::textEncoder() const {
    std::lock_guard lock(mutex_);
    return luxTtsRequireLoaded(textEncoderModel_);
}

LuxTtsModelStore::ModelPtr LuxTtsModelStore::fmDecoder() const {
    std::lock_guard lock(mutex_);
    return luxTtsRequireLoaded(fmDecoderModel_);
}

LuxTtsTokenizer LuxTtsModelStore::tokenizer() const {
    std::lock_guard lock(mutex_);
    if (!loadedTokenizer_) throw LuxTtsError::notInitialized();
    // The copy is made under the lock, so the caller's tokenizer does not depend on a later
    // unload().
    return *loadedTokenizer_;
}

LuxTtsModelStore::ModelPtr LuxTtsModelStore::vocoder(std::int64_t bucket) {
    std::filesystem::path folder;
    {
        std::lock_guard lock(mutex_);
        if (auto found = vocoderModels_.find(bucket); found != vocoderModels_.end()) return found->second;
        if (!repoDirectory_) throw LuxTtsError::notInitialized();
        // Copied out so that the load below can use the path after the lock is released.
        folder = *repoDirectory_;
    }
    const std::string_view name =
        bucket == LuxTtsConstants::vocoderBuckets[0] ? LuxTtsStoreNames::vocoder282File : LuxTtsStoreNames::vocoder555File;
    ModelPtr model = loadModel(folder, std::string(name), vocoderComputeUnits());

    std::lock_guard lock(mutex_);
    // Another caller may have loaded the bucket meanwhile; the first model stored stays.
    const auto slot = vocoderModels_.try_emplace(bucket, std::move(model)).first;
    // Returns what the map holds, which may be another caller's model; in that case the one loaded
    // here is not used, and all callers of the bucket share one instance.
    return slot->second;
}

void LuxTtsModelStore::unload() {
    // Clearing the encoder makes the next loadIfNeeded() run its whole sequence again. Models
    // still held by callers live until their last pointer goes.
    std::lock_guard lock(mutex_);
    textEncoderModel_.reset();
    fmDecoderModel_.reset();
    vocoderModels_.clear();
    loadedTokenizer_.reset();
}

}  // namespace coravox
