/*
 * Keeps one loaded model set for the whole process of synthesis and hands out copies of it. A
 * synthesis takes a copy under the mutex, initialises first if there is none, then works on that
 * copy with the mutex free. Loading goes through the single-flight member, and its result is
 * published under the mutex in one move, so a reader sees either no set or a complete one.
 */
#include "engine/tts-chatterbox/chatterbox_constants.h"
#include "engine/tts-chatterbox/chatterbox_manager.h"

#include <utility>

namespace coravox {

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
    // Spares the common case the single flight altogether once a set is present.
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
    // The set is read a second time after initialising, since initialize() returns nothing and the
    // load may have been run by another caller. If initialising throws, the error leaves from
    // here.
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
    // The line is built before the samples are moved out below, because its duration comes from
    // their count.
    logger().info(timingLine(result));
    return Audio{std::move(result.samples), static_cast<int>(ChatterboxConstants::sampleRate)};
}

std::string ChatterboxManager::timingLine(const ChatterboxSynthesizer::Result& result) { return chatterboxTimingLine(result); }

}  // namespace coravox
