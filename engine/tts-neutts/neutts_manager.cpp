/*
 * Keeps one lazily loaded model set and runs speech synthesis over it. A synthesis takes a copy of
 * the set under the mutex, loading it first if there is none, then works without the lock and logs
 * one timing line. Loading goes through the single flight, while the mutex guards only the short
 * reads and the one write of the set.
 */
#include "engine/tts-neutts/neutts_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace coravox {

namespace {

// Milliseconds truncated towards zero; a non-finite time counts as 0 rather than overflowing.
std::int64_t neuTtsWholeMilliseconds(double seconds) {
    const double ms = seconds * 1000.0;
    return std::isfinite(ms) ? static_cast<std::int64_t>(std::trunc(ms)) : 0;
}

}  // namespace

NeuTtsManager::NeuTtsManager() : NeuTtsManager(Options{}) {}

NeuTtsManager::NeuTtsManager(Options options) : options_(std::move(options)) {}

const AppLogger& NeuTtsManager::logger() {
    static const AppLogger instance("NeuTtsManager");
    return instance;
}

std::optional<NeuTtsModels> NeuTtsManager::loadedModels() const {
    std::lock_guard lock(mutex_);
    return models_;
}

bool NeuTtsManager::isReady() const {
    std::lock_guard lock(mutex_);
    return models_.has_value();
}

void NeuTtsManager::initialize(const ProgressHandler& progressHandler) {
    // A loaded manager skips the single flight, so the call neither waits nor reports progress.
    if (isReady()) {
        return;
    }
    initialization_.run([&] {
        // A run that ended between the check above and this one may have loaded them.
        if (isReady()) {
            return;
        }
        // Runs without the mutex, so isReady() can answer false meanwhile. If it throws, models_
        // stays empty and a later call can start over.
        NeuTtsModels models =
            NeuTtsModels::downloadAndLoad(options_.cacheDirectory, progressHandler, options_.context);
        {
            std::lock_guard lock(mutex_);
            models_ = std::move(models);
        }
        logger().info("NeuTTS-2E models ready");
    });
}

NeuTtsManager::Audio NeuTtsManager::synthesize(std::string_view text, std::string_view speaker,
                                               std::string_view emotion, float temperature, std::int64_t topK,
                                               std::uint64_t seed) {
    std::optional<NeuTtsModels> models = loadedModels();
    if (!models) {
        initialize();
        // initialize() has either thrown or left the set in place, and nothing clears it, so the
        // dereference below finds a value.
        models = loadedModels();
    }
    // A copy of the set shares the loaded models; nothing is loaded again.
    const NeuTtsSynthesizer synthesizer(std::move(*models), options_.geometry);
    NeuTtsSynthesizer::Output output = synthesizer.synthesize(text, speaker, emotion, temperature, topK, seed);
    // Reached only when the synthesis succeeded; one that throws logs no timing line.
    logger().info(timingLine(output));
    return Audio{std::move(output.samples), static_cast<int>(NeuTtsConstants::sampleRate)};
}

std::string NeuTtsManager::timingLine(const NeuTtsSynthesizer::Output& output) {
    const double duration =
        static_cast<double>(output.samples.size()) / static_cast<double>(NeuTtsConstants::sampleRate);
    // Counts at least one token, so a run that generated none does not divide by zero: 0.0125 s
    // over 0 tokens gives 12.5 ms.
    const double perToken =
        output.decodeSeconds * 1000.0 / static_cast<double>(std::max<std::int64_t>(output.generatedTokenCount, 1));
    char durationText[64];
    char perTokenText[64];
    std::snprintf(durationText, sizeof durationText, "%.2f", duration);
    std::snprintf(perTokenText, sizeof perTokenText, "%.1f", perToken);
    return "Synthesized " + std::string(durationText) + "s (" + std::to_string(output.codeCount) +
           " codes): prefill " + std::to_string(neuTtsWholeMilliseconds(output.prefillSeconds)) + "ms, decode " +
           perTokenText + "ms/token, codec " + std::to_string(neuTtsWholeMilliseconds(output.codecSeconds)) + "ms";
}

}  // namespace coravox
