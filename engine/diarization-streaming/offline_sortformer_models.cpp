/*
 * Loads the offline model from a local path or through the hub and runs it on one window at a
 * time. Both ways of loading end in the constructor, which allocates the two input arrays that
 * later runs overwrite. A run checks its input, lays the mel out as the model expects, predicts,
 * and checks the size of the answer before handing it over. Nothing here takes a lock, so callers
 * must keep runs on the same arrays apart, copies of the struct included.
 */
#include "engine/diarization-streaming/offline_sortformer_models.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "engine/diarization-streaming/sortformer_error.h"
#include "engine/foundation/core/repo.h"
#include "engine/foundation/ml/ml_model_configuration_utils.h"
#include "engine/foundation/system/elapsed_time.h"
#include "engine/foundation/text/number_text.h"
#include "engine/hub/models/model_loading.h"
#include "engine/hub/models/model_names.h"
#include "platform/ml/feature_provider.h"
#include "platform/ml/model_loader.h"

namespace coravox {

namespace fs = std::filesystem;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

const AppLogger& OfflineSortformerModels::logger() {
    // A function-local static is built on first use, once even with several threads, so the static
    // load functions can log before any instance exists.
    static const AppLogger instance(AppLogger::defaultSubsystem(), "OfflineSortformerModels");
    return instance;
}

// Members are initialised in their declaration order, not in the order of this list. The optimizer
// allocates both arrays and must therefore stay declared ahead of them.
OfflineSortformerModels::OfflineSortformerModels(const OfflineSortformerConfig& config,
                                                 std::shared_ptr<platform::ml::Model> main, double compilationDuration)
    : mainModel(std::move(main)),
      compilationDuration(compilationDuration),
      config(config),
      memoryOptimizer(std::make_shared<ANEMemoryOptimizer>()),
      melArray(memoryOptimizer->createAlignedArray({1, config.melFeatures, config.windowMelFrames()},
                                                   MultiArrayDataType::float32)),
      melLengthArray(memoryOptimizer->createAlignedArray({1}, MultiArrayDataType::int32)) {
    // Tests the member, because the parameter was moved from and is empty by now. The arrays
    // already exist at this point and are freed as the exception unwinds.
    if (!mainModel) throw SortformerError::modelLoadFailed("No offline Sortformer model was given");
}

OfflineSortformerModels OfflineSortformerModels::load(const OfflineSortformerConfig& config, const fs::path& modelPath,
                                                      platform::ml::ComputeUnits computeUnits) {
    // Started before the compile step, so the stored duration covers compiling as well as opening.
    const auto started = std::chrono::steady_clock::now();
    // Just the last path component's extension counts, and the comparison is case-sensitive.
    const fs::path compiled = modelPath.extension() == ".mlmodelc" ? modelPath : platform::ml::compileModel(modelPath);
    std::shared_ptr<platform::ml::Model> model =
        platform::ml::loadModel(compiled, platform::ml::ModelConfiguration{computeUnits, false});
    if (!model) throw SortformerError::modelLoadFailed("No model could be opened at " + modelPath.string());
    const double elapsed = elapsedSeconds(started);
    logger().info("Loaded offline Sortformer model in " + fixedText(elapsed, 2) + "s " +
                  "(computeUnits=" + std::to_string(platform::ml::rawValue(computeUnits)) + ")");
    return OfflineSortformerModels(config, std::move(model), elapsed);
}

OfflineSortformerModels OfflineSortformerModels::loadFromHuggingFace(const OfflineSortformerConfig& config,
                                                                     const std::optional<fs::path>& cacheDirectory,
                                                                     platform::ml::ComputeUnits computeUnits,
                                                                     const ProgressHandler& progressHandler,
                                                                     const ModelHub::TransferContext& context) {
    const auto started = std::chrono::steady_clock::now();
    // Never the temporary folder: without a user data folder this refuses.
    const fs::path base = cacheDirectory ? *cacheDirectory : MLModelConfigurationUtils::defaultModelsDirectory();
    const std::string bundle = ModelNames::Sortformer::offlineBundle(config.precision);
    logger().info("Downloading offline Sortformer model: " + bundle + "...");

    const ModelHub::LoadedModels models = ModelHub::loadModels(Repo::sortformer, {bundle}, base, computeUnits, bundle,
                                                               DownloadConfig::defaults(), progressHandler, context);
    // The result is looked up by the bundle name that was requested. An absent entry and an empty
    // pointer are reported as the same load failure.
    const auto found = models.find(bundle);
    if (found == models.end() || !found->second) {
        throw SortformerError::modelLoadFailed("Failed to load offline Sortformer model from HuggingFace");
    }

    // Measured from before the hub call, so any download time is part of it.
    const double elapsed = elapsedSeconds(started);
    logger().info("Offline Sortformer model loaded from HuggingFace in " + fixedText(elapsed, 2) + "s");
    return OfflineSortformerModels(config, found->second, elapsed);
}

std::vector<float> OfflineSortformerModels::runOffline(std::span<const float> melTimeMajor,
                                                       std::int64_t validMelFrames) {
    const std::int64_t frames = config.windowMelFrames();
    const std::int64_t bands = config.melFeatures;
    // Out-of-range counts are corrected, not refused: -5 becomes 0 and 5000 becomes 3072. With 0
    // the model still runs, on an all-zero window of length 0.
    const std::int64_t valid = std::clamp<std::int64_t>(validMelFrames, 0, frames);
    // The integer division counts whole frames only: 101 frames need 12928 values, and 12927 / 128
    // gives 100, which is refused. This keeps the reads in the copy loop inside the span.
    if (static_cast<std::int64_t>(melTimeMajor.size()) / bands < valid) {
        throw SortformerError::inferenceFailed("mel input holds " + std::to_string(melTimeMajor.size()) +
                                               " values, fewer than " + std::to_string(valid) + " frames of " +
                                               std::to_string(bands));
    }
    // The loop below writes through a raw pointer with a fixed layout, which is valid only for
    // contiguous float32 storage of exactly 128 * 3072 = 393216 values.
    if (melArray.dataType() != MultiArrayDataType::float32 || !melArray.isContiguous() ||
        static_cast<std::int64_t>(melArray.count()) != bands * frames) {
        throw SortformerError::inferenceFailed("mel array does not hold [1, " + std::to_string(bands) + ", " +
                                               std::to_string(frames) + "] float32 values");
    }

    float* mel = melArray.dataAs<float>();
    // Turns frame-major input into band-major rows: band 2 of frame 5 is read at 5 * 128 + 2 = 642
    // and written at 2 * 3072 + 5 = 6149.
    for (std::int64_t f = 0; f < bands; ++f) {
        float* row = mel + f * frames;
        for (std::int64_t t = 0; t < valid; ++t) row[t] = melTimeMajor[static_cast<std::size_t>(t * bands + f)];
        // The array still holds the previous window. Without this, a last window of 928 frames
        // would keep 2144 old columns behind its own.
        std::fill(row + valid, row + frames, 0.0f);
    }
    // Tells the model where the real frames end and the padding begins. The value is at most 3072,
    // so it passes through double and int32 exactly.
    melLengthArray.setValue(std::size_t{0}, static_cast<double>(static_cast<std::int32_t>(valid)));

    const platform::ml::DictionaryFeatureProvider provider({{"mel", melArray}, {"mel_length", melLengthArray}});
    const std::shared_ptr<platform::ml::FeatureProvider> result = mainModel->prediction(provider);
    // No result at all and a result without this output both end as an empty optional, and so in
    // the same error.
    const std::optional<MultiArray> preds = result ? result->multiArrayValue("speaker_preds") : std::nullopt;
    // An int32 output is refused too, under the same message.
    if (!preds || preds->dataType() == MultiArrayDataType::int32) {
        throw SortformerError::inferenceFailed("Missing speaker_preds");
    }
    std::vector<float> values = preds->floatValues();
    // 384 * 4 = 1536 for the usual window, whatever the valid length was. More values than that
    // are accepted.
    const std::size_t needed = static_cast<std::size_t>(config.windowOutputFrames * config.numSpeakers);
    if (values.size() < needed) {
        // The window loop reads a whole window of predictions.
        throw SortformerError::inferenceFailed("speaker_preds holds " + std::to_string(values.size()) +
                                               " values, fewer than " + std::to_string(config.windowOutputFrames) +
                                               " frames of " + std::to_string(config.numSpeakers) + " speakers");
    }
    // The rows past the valid frames are included: after a window of 101 mel frames only the first
    // 13 output frames stand for audio, and cutting off the rest is left to the caller.
    return values;
}

}  // namespace coravox
