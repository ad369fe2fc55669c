#include "speech/providers/local_parakeet_model_cache.h"

#include <filesystem>
#include <utility>

#include "engine/foundation/app_logger.h"

namespace velmar {

using coravox::AsrModels;
using coravox::AsrModelVersion;
using coravox::ParakeetEncoderPrecision;

LocalParakeetModelCache& LocalParakeetModelCache::shared() {
    // Never destroyed: the models stay in memory until the process quits.
    static auto* cache = new LocalParakeetModelCache();
    return *cache;
}

LocalParakeetModelCache::LocalParakeetModelCache(coravox::ModelHub::TransferContext context)
    : context_(std::move(context)) {}

std::optional<AsrModels> LocalParakeetModelCache::reduxModels() const {
    std::lock_guard lock(mutex_);
    return reduxModels_;
}

AsrModels LocalParakeetModelCache::load(std::stop_token stop) {
    {
        std::lock_guard lock(mutex_);
        if (reduxModels_) return *reduxModels_;
    }
    // The engine stays quiet in the application's log and off its console, for every attempt
    // until one succeeds.
    coravox::AppLogger::setMinimumLevel(coravox::AppLogger::Level::fault);
    coravox::AppLogger::setMirrorsToConsole(false);

    coravox::ModelHub::TransferContext context = context_;
    context.stop = std::move(stop);
    const std::filesystem::path folder = AsrModels::download(std::nullopt, false, AsrModelVersion::redux,
                                                             ParakeetEncoderPrecision::int8, {}, context);
    AsrModels models = AsrModels::load(folder, std::nullopt, AsrModelVersion::redux, ParakeetEncoderPrecision::int8,
                                       platform::ml::ComputeUnits::cpuAndGPU, {}, context);
    std::lock_guard lock(mutex_);
    reduxModels_ = models;
    return models;
}

}  // namespace velmar
