#include "speech/providers/local_parakeet_model_cache.h"

#include <filesystem>
#include <utility>

#include "core/wire/tavrin_error.h"
#include "platform/ml/model_loader.h"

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

bool LocalParakeetModelCache::isSupported() {
    return platform::ml::canOpenFormat(platform::ml::ModelFormat::compiledBundle);
}

std::optional<AsrModels> LocalParakeetModelCache::reduxModels() const {
    std::lock_guard lock(mutex_);
    return reduxModels_;
}

AsrModels LocalParakeetModelCache::load(std::stop_token stop) {
    {
        std::lock_guard lock(mutex_);
        if (reduxModels_) return *reduxModels_;
    }
    // Asked before the first byte: a set nothing here can open is not worth 220 MB. The
    // engine's logging stays as the application set it, so its own lines about a failure
    // reach the journal.
    if (!isSupported()) throw TavrinError::message(std::string(kLocalModelUnsupported));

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
