#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/file_download.h"
#include "engine/tts-supertonic3/supertonic3_config.h"
#include "engine/tts-supertonic3/supertonic3_constants.h"
#include "engine/tts-supertonic3/supertonic3_model_store.h"
#include "engine/tts-supertonic3/supertonic3_synthesizer.h"
#include "platform/concurrency/single_flight.h"
#include "platform/ml/model_configuration.h"

namespace coravox {

// What the product leaves at its defaults and tests replace.
struct Supertonic3ManagerOptions {
    // The stop request and environment of the model downloads.
    ModelHub::TransferContext context = {};
    // Where the synthesizer draws its noise; none: a source seeded from std::random_device, so
    // no two syntheses sound alike.
    Supertonic3RandomBits randomBits = nullptr;
};

// The samples of a whole text and its length in seconds (silences counted as asked for).
struct Supertonic3Speech {
    std::vector<float> samples;
    float duration = 0.0f;
};

// The Supertonic-3 family's public entry: text in one of 32 languages to mono samples at the
// configuration's sample rate, in one of ten voice styles. initialize() makes the repository
// present and loads the models; synthesize() cuts the text into chunks, renders them one after
// another and joins them with a silence.
//
// Operations may be called from several threads. The lock guards the fields only and is never
// held across a download, a load or a chunk's synthesis. Initialisations run one at a time: a
// call arriving while one runs waits for it and shares its outcome (a failure is not
// remembered; the next call starts afresh). A synthesis keeps the synthesizer it took.
class Supertonic3Manager {
public:
    using Options = Supertonic3ManagerOptions;

    // `directory` is the models root (none: the downloader's default); loads nothing.
    explicit Supertonic3Manager(std::optional<std::filesystem::path> directory = std::nullopt,
                                platform::ml::ComputeUnits computeUnits = platform::ml::ComputeUnits::all,
                                Supertonic3VectorEstimator vectorEstimator = Supertonic3VectorEstimator::defaultValue(),
                                Options options = {});
    Supertonic3Manager(const Supertonic3Manager&) = delete;
    Supertonic3Manager& operator=(const Supertonic3Manager&) = delete;
    virtual ~Supertonic3Manager() = default;

    // True between a completed initialize() and the next cleanup().
    virtual bool isAvailable() const;

    // Downloads what is missing, loads the models and the Unicode indexer; returns at once when
    // available. A failure leaves the manager as it was.
    virtual void initialize();

    // notInitialized without a synthesizer, emptyText for a text without a chunk; a chunk's
    // error ends the call. A silence that gives no countable number of samples is refused
    // before any chunk is rendered.
    virtual Supertonic3Speech synthesize(std::string_view text, std::string_view language,
                                         const Supertonic3VoiceStyle& style,
                                         std::int64_t totalSteps = Supertonic3Constants::defaultTotalSteps,
                                         float speed = Supertonic3Constants::defaultSpeed,
                                         float silenceDuration = Supertonic3Constants::defaultSilenceDuration);

    // Unloads the models and drops the synthesizer; harmless on a manager that holds none.
    virtual void cleanup();

    // A manager on `cacheDirectory`, initialised; initialize()'s error passes through.
    static std::unique_ptr<Supertonic3Manager> downloadAndCreate(
        std::optional<std::filesystem::path> cacheDirectory = std::nullopt,
        platform::ml::ComputeUnits computeUnits = platform::ml::ComputeUnits::all,
        Supertonic3VectorEstimator vectorEstimator = Supertonic3VectorEstimator::defaultValue(),
        Options options = {});

    // 57 for "ko" and "ja" (compared exactly), 70 for any other code.
    static std::int64_t chunkLimit(std::string_view language);
    // Cuts again, at words or else between characters, every chunk whose normalised form in the
    // tags of `language` exceeds the encoder's 128 scalars; fitting chunks pass unchanged. A
    // single character that alone exceeds them stays whole (the synthesis refuses it).
    static std::vector<std::string> fitToEncoder(std::vector<std::string> chunks, std::string_view language);
    // Zero samples for `seconds` at `sampleRate`, truncated, never negative; throws
    // std::invalid_argument when the product is not finite or does not fit 64 bits.
    static std::int64_t silenceSamples(std::int64_t sampleRate, float seconds);
    // "cpuOnly", "cpuAndGPU", "all", "cpuAndNeuralEngine", or "unknown" for any other value.
    static std::string computeUnitsName(platform::ml::ComputeUnits units);

    const AppLogger& logger() const { return logger_; }
    // Callers waiting for a running initialisation now (not counting the one running it).
    std::size_t waitingInitializations() const { return initialization_.waiting(); }

private:
    void runInitialization();
    std::shared_ptr<Supertonic3Synthesizer> currentSynthesizer() const;

    const AppLogger logger_;
    const std::optional<std::filesystem::path> directory_;
    const platform::ml::ComputeUnits computeUnits_;
    const Supertonic3VectorEstimator vectorEstimatorOption_;
    const Options options_;
    const Supertonic3RandomBits randomBits_;

    mutable std::mutex mutex_;
    std::shared_ptr<Supertonic3ModelStore> store_;
    std::shared_ptr<Supertonic3Synthesizer> synthesizer_;
    platform::SingleFlight<> initialization_;
};

}  // namespace coravox
