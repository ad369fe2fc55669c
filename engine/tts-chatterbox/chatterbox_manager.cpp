#include "engine/tts-chatterbox/chatterbox_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace coravox {

namespace {

// Milliseconds truncated towards zero; a non-finite time counts as 0 rather than overflowing.
std::int64_t chatterboxWholeMilliseconds(double seconds) {
    const double ms = seconds * 1000.0;
    return std::isfinite(ms) ? static_cast<std::int64_t>(std::trunc(ms)) : 0;
}

}  // namespace

ChatterboxManager::ChatterboxManager() : ChatterboxManager(Options{}) {}

ChatterboxManager::ChatterboxManager(Options options) : options_(std::move(options)) {}

const AppLogger& ChatterboxManager::logger() {
    static const AppLogger instance("ChatterboxManager");
    return instance;
}

std::optional<ChatterboxModels> ChatterboxManager::loadedModels() const {
    std::lock_guard lock(mutex_);
    return models_;
}

bool ChatterboxManager::isReady() const {
    std::lock_guard lock(mutex_);
    return models_.has_value();
}

void ChatterboxManager::initialize(const ProgressHandler& progressHandler) {
    if (isReady()) {
        return;
    }
    initialization_.run([&] {
        // A run that ended between the check above and this one may have loaded the set.
        if (isReady()) {
            return;
        }
        ChatterboxModels models = ChatterboxModels::downloadAndLoad(options_.directory, progressHandler,
                                                                    options_.context, options_.geometry);
        {
            std::lock_guard lock(mutex_);
            models_ = std::move(models);
        }
        logger().info("Chatterbox Multilingual models ready");
    });
}

ChatterboxManager::Audio ChatterboxManager::synthesize(std::string_view text, std::string_view language,
                                                       float cfgWeight, float temperature, float repetitionPenalty,
                                                       float minP, float topP, std::uint64_t seed) {
    std::optional<ChatterboxModels> models = loadedModels();
    if (!models) {
        initialize();
        models = loadedModels();
    }
    if (!models) {
        throw ChatterboxError::processingFailed("models unavailable");
    }
    // A copy of the set shares the loaded models; nothing is loaded again.
    const ChatterboxSynthesizer synthesizer(std::move(*models), options_.geometry);
    ChatterboxSynthesizer::Result result =
        synthesizer.synthesize(text, language, cfgWeight, temperature, repetitionPenalty, minP, topP, seed);
    logger().info(timingLine(result));
    return Audio{std::move(result.samples), static_cast<int>(ChatterboxConstants::sampleRate)};
}

std::string ChatterboxManager::timingLine(const ChatterboxSynthesizer::Result& result) {
    const double duration =
        static_cast<double>(result.samples.size()) / static_cast<double>(ChatterboxConstants::sampleRate);
    const double perToken =
        result.decodeSeconds * 1000.0 / static_cast<double>(std::max<std::int64_t>(result.decodeSteps, 1));
    char durationText[64];
    char perTokenText[64];
    std::snprintf(durationText, sizeof durationText, "%.2f", duration);
    std::snprintf(perTokenText, sizeof perTokenText, "%.1f", perToken);
    return "Synthesized " + std::string(durationText) + "s (" + std::to_string(result.speechTokenCount) +
           " tokens): prefill " + std::to_string(chatterboxWholeMilliseconds(result.prefillSeconds)) +
           "ms, decode " + perTokenText + "ms/token, flow " +
           std::to_string(chatterboxWholeMilliseconds(result.flowSeconds)) + "ms, vocoder " +
           std::to_string(chatterboxWholeMilliseconds(result.vocoderSeconds)) + "ms";
}

}  // namespace coravox
