/*
 * Holds one LocalVQE model and enhances recordings with it through streams. The model comes from
 * ModelHub, from a given directory or ready-made from the caller, depending on the constructor.
 * The process overloads all end in the one that takes two spans, which opens a new stream,
 * enhances the recording and appends what flush returns. Access to the model pointer after
 * construction goes through heldModel, which takes the mutex.
 */
#include "engine/streaming/enhancement/local_vqe_manager.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <utility>

#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/core/repo.h"
#include "engine/foundation/ml/ml_model_configuration_utils.h"
#include "engine/hub/models/model_loading.h"
#include "engine/hub/models/model_names.h"
#include "engine/streaming/enhancement/local_vqe_error.h"
#include "platform/ml/model_loader.h"

namespace coravox {

namespace fs = std::filesystem;

LocalVqeManager::LocalVqeManager(LocalVqeConfig config, const ProgressHandler& progressHandler,
                                 const ModelHub::TransferContext& context)
    : logger_("LocalVqeManager"), config_(config) {
    // The clock starts before loadModels, so the logged time includes any transfer made there; a
    // steady clock is not disturbed by changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    const std::string modelFile = ModelNames::LocalVQE::modelFile(config_.variant, config_.chunk);
    const ModelHub::LoadedModels models =
        ModelHub::loadModels(Repo::localVqe, {modelFile}, modelsDirectory(), config_.computeUnits,
                             ModelNames::LocalVQE::variantKey(config_.variant, config_.chunk), DownloadConfig::defaults(),
                             progressHandler, context);
    const auto found = models.find(modelFile);
    // An absent entry and a null pointer both fail, so a manager built this way starts out with a
    // model.
    if (found == models.end() || !found->second) {
        throw LocalVqeError::modelLoadingFailed(modelFile + " missing after download");
    }
    model_ = found->second;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    logger_.info(loadedMessage(config_, elapsed.count()));
}

// Loads straight from the given directory, without ModelHub, a progress handler or a log line.
LocalVqeManager::LocalVqeManager(LocalVqeConfig config, const fs::path& modelDirectory)
    : logger_("LocalVqeManager"), config_(config) {
    const fs::path location = modelDirectory / ModelNames::LocalVQE::modelFile(config_.variant, config_.chunk);
    platform::ml::ModelConfiguration configuration;
    configuration.computeUnits = config_.computeUnits;
    try {
        model_ = platform::ml::loadModel(location, configuration);
    } catch (...) {
        // Whatever the loader throws leaves as modelLoadingFailed, with the path and the original
        // error's text in the message, so callers have one type to catch.
        throw LocalVqeError::modelLoadingFailed(location.string() + ": " + describeError(std::current_exception()));
    }
    // A backend that answers with nothing has not loaded the model either.
    if (!model_) throw LocalVqeError::modelLoadingFailed(location.string() + ": no model was loaded");
}

// Takes the model as given. A null pointer is accepted here and shows later: isAvailable() is
// false and makeStream() throws notInitialized.
LocalVqeManager::LocalVqeManager(LocalVqeConfig config, std::shared_ptr<platform::ml::Model> model)
    : logger_("LocalVqeManager"), config_(config), model_(std::move(model)) {}

// Copies the shared pointer under the mutex; the copy keeps the model alive, so callers can go on
// using it after the mutex is free.
std::shared_ptr<const platform::ml::Model> LocalVqeManager::heldModel() const {
    const std::lock_guard lock(mutex_);
    return model_;
}

bool LocalVqeManager::isAvailable() const { return heldModel() != nullptr; }

std::shared_ptr<LocalVqeStream> LocalVqeManager::makeStream() {
    // Taken once and then tested, so the pointer checked is the very one the stream receives.
    std::shared_ptr<const platform::ml::Model> model = heldModel();
    if (!model) throw LocalVqeError::notInitialized();
    return std::shared_ptr<LocalVqeStream>(new LocalVqeStream(std::move(model), samplesPerCall(config_.chunk)));
}

std::vector<float> LocalVqeManager::process(std::span<const float> mic, std::span<const float> reference,
                                            std::stop_token stop) {
    // A new stream for each call keeps one recording's stream state out of the next.
    const std::shared_ptr<LocalVqeStream> stream = makeStream();
    std::vector<float> enhanced = stream->enhance(mic, reference, stop);
    // Must follow enhance: flush ends the stream, and its samples belong after those already
    // returned.
    const std::vector<float> rest = stream->flush(stop);
    enhanced.insert(enhanced.end(), rest.begin(), rest.end());
    return enhanced;
}

std::vector<float> LocalVqeManager::process(std::span<const float> mic, std::stop_token stop) {
    // A missing reference is treated as silence with exactly as many samples as the microphone
    // signal.
    const std::vector<float> silence(mic.size(), 0.0f);
    return process(mic, silence, std::move(stop));
}

std::vector<float> LocalVqeManager::process(const fs::path& micURL, const std::optional<fs::path>& referenceURL,
                                            std::stop_token stop) {
    const std::vector<float> mic = audioConverter_.resampleAudioFile(micURL);
    std::vector<float> reference;
    if (referenceURL) reference = audioConverter_.resampleAudioFile(*referenceURL);
    // Fits the reference to the microphone signal. For 16,000 microphone samples, a reference of
    // 12,000 gains 4,000 zeros at its end and one of 20,000 loses its last 4,000; without a
    // reference file it becomes all zeros.
    reference.resize(mic.size(), 0.0f);
    return process(std::span<const float>(mic), std::span<const float>(reference), std::move(stop));
}

fs::path LocalVqeManager::modelsDirectory(const std::optional<fs::path>& dataFolder) {
    return MLModelConfigurationUtils::modelsDirectoryIn(dataFolder);
}

std::string LocalVqeManager::loadedMessage(const LocalVqeConfig& config, double seconds) {
    // With the default configuration and 1.234 seconds the text is "LocalVQE v1.3/256ms loaded in
    // 1.23s". snprintf is bounded by the array, so an extreme number would be cut short, not
    // overrun it.
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.2f", seconds);
    return "LocalVQE " + std::string(rawValue(config.variant)) + "/" + std::string(rawValue(config.chunk)) +
           " loaded in " + elapsed + "s";
}

}  // namespace coravox
