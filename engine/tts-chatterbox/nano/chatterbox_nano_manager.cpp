/*
 * Loads one capacity's model set on first need and runs each synthesis on its own copy of that
 * set. The loaded set sits in models_, which mutex_ guards for brief reads and writes, while
 * initialization_ keeps loads to one at a time; neither is held while a synthesis runs. synthesize
 * calls initialize itself when nothing is loaded, so callers may start with either.
 */
#include "engine/tts-chatterbox/nano/chatterbox_nano_manager.h"

#include <utility>

#include "engine/foundation/core/raw_value_enum.h"
#include "engine/tts-chatterbox/chatterbox_constants.h"
#include "engine/tts-chatterbox/nano/chatterbox_nano_constants.h"

namespace coravox {

ChatterboxNanoManager::ChatterboxNanoManager(ChatterboxNanoOutputCapacity outputCapacity)
    : ChatterboxNanoManager(outputCapacity, Options{}) {}

ChatterboxNanoManager::ChatterboxNanoManager(ChatterboxNanoOutputCapacity outputCapacity, Options options)
    : outputCapacity_(outputCapacity), options_(std::move(options)) {}

const AppLogger& ChatterboxNanoManager::logger() {
    static const AppLogger instance("ChatterboxNanoManager");
    return instance;
}

// Returns a copy made under the lock, so the caller can go on using the set after the lock is
// released.
std::optional<ChatterboxNanoModels> ChatterboxNanoManager::loadedModels() const {
    std::lock_guard lock(mutex_);
    return models_;
}

bool ChatterboxNanoManager::isReady() const {
    std::lock_guard lock(mutex_);
    return models_.has_value();
}

void ChatterboxNanoManager::initialize(const ProgressHandler& progressHandler) {
    if (isReady()) {
        return;
    }
    initialization_.run([&] {
        // A run that ended between the check above and this one may have loaded the set.
        if (isReady()) {
            return;
        }
        // Runs without mutex_, so isReady still answers during a long load. If this throws,
        // models_ stays empty and a later call tries again.
        ChatterboxNanoModels models = ChatterboxNanoModels::downloadAndLoad(
            options_.directory, outputCapacity_, progressHandler, options_.context, options_.geometry);
        {
            std::lock_guard lock(mutex_);
            models_ = std::move(models);
        }
        logger().info("Chatterbox Nano models ready (" + std::string(rawValue(outputCapacity_)) + " capacity)");
    });
}

ChatterboxNanoManager::Audio ChatterboxNanoManager::synthesize(std::string_view text, float temperature,
                                                               std::int64_t topK, float topP,
                                                               float repetitionPenalty, std::uint64_t seed) {
    std::optional<ChatterboxNanoModels> models = loadedModels();
    if (!models) {
        initialize();
        models = loadedModels();
    }
    if (!models) {
        throw ChatterboxError::processingFailed("models unavailable");
    }
    // A copy of the set shares the loaded models; nothing is loaded again.
    const ChatterboxNanoSynthesizer synthesizer =
        options_.geometry ? ChatterboxNanoSynthesizer(std::move(*models), *options_.geometry)
                          : ChatterboxNanoSynthesizer(std::move(*models));
    ChatterboxNanoSynthesizer::Result result =
        synthesizer.synthesize(text, temperature, topK, topP, repetitionPenalty, seed);
    // Has to come before the samples are moved out below, because the line takes its seconds from
    // their count. A synthesis that throws logs nothing.
    logger().info(timingLine(result));
    return Audio{std::move(result.samples), static_cast<int>(ChatterboxNanoConstants::sampleRate)};
}

std::string ChatterboxNanoManager::timingLine(const ChatterboxNanoSynthesizer::Result& result) { return chatterboxTimingLine(result); }

}  // namespace coravox
