#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/system/environment.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"
#include "engine/tts-luxtts/luxtts_constants.h"
#include "engine/tts-luxtts/luxtts_g2p.h"
#include "engine/tts-luxtts/luxtts_synthesis_result.h"
#include "platform/concurrency/single_flight.h"
#include "platform/ml/model_configuration.h"

namespace coravox {

class LuxTtsModelStore;
class LuxTtsSynthesizer;

// What the product leaves at its defaults and tests replace.
struct LuxTtsManagerOptions {
    // The stop request and environment of the model downloads.
    ModelHub::TransferContext context = {};
    // Where the default variant is read from.
    Environment environment = processEnvironment();
    // Builds the English converter; none: the one bundled with the engine.
    std::function<LuxTtsG2p()> makeG2p = {};
};

// A phoneme string as the tokenizer reads it, kept apart from plain text by its type.
struct LuxTtsPhonemes {
    std::string value;
};

// LuxTTS's public entry: a short recording, its transcript and a text become mono speech at
// 48 kHz in the recording's voice. initialize() makes the models present and loads them; the
// three synthesize levels (text, phonemes, token ids) all end in the continuation run.
//
// Operations may be called from several threads. The lock guards the fields only and is never
// held across a download, a load or a synthesis. Initialisations run one at a time: a call
// arriving while one runs waits for it and shares its outcome (a failure is not remembered; the
// next call starts afresh). A synthesis keeps the store and synthesizer it took; a cleanup()
// meanwhile makes its next model access fail with the store's notInitialized.
class LuxTtsManager {
public:
    using Options = LuxTtsManagerOptions;

    // Stores the values; touches no file. The default variant comes from `options.environment`.
    explicit LuxTtsManager(std::optional<std::filesystem::path> directory = std::nullopt,
                           std::optional<std::string> variant = std::nullopt,
                           std::optional<platform::ml::ComputeUnits> computeUnitsOverride = std::nullopt,
                           Options options = {});
    LuxTtsManager(const LuxTtsManager&) = delete;
    LuxTtsManager& operator=(const LuxTtsManager&) = delete;
    virtual ~LuxTtsManager();

    // True between a completed initialize() and the next cleanup().
    virtual bool isAvailable() const;

    // Downloads what is missing and loads the models; returns at once, without calling the
    // handler, when available. A failure leaves the manager not ready.
    virtual void initialize(ProgressHandler progressHandler = {});

    // English text: normalised and phonemized here; pause positions from the raw text.
    virtual LuxTtsSynthesisResult synthesize(std::string_view text, const std::filesystem::path& promptAudio,
                                             std::string_view promptText,
                                             float speed = LuxTtsConstants::defaultSpeed,
                                             std::uint64_t seed = LuxTtsConstants::defaultSeed,
                                             std::int64_t maxRedraws = LuxTtsConstants::spuriousPauseRetries,
                                             const std::stop_token& stop = {});

    // The cached converter, built on the first call; a failure is not kept.
    virtual const LuxTtsG2p& englishG2p();

    // Phoneme strings, tokenized here; never builds the converter.
    virtual LuxTtsSynthesisResult synthesize(const LuxTtsPhonemes& phonemes,
                                             const std::filesystem::path& promptAudio,
                                             const LuxTtsPhonemes& promptPhonemes,
                                             float speed = LuxTtsConstants::defaultSpeed,
                                             std::uint64_t seed = LuxTtsConstants::defaultSeed,
                                             std::int64_t maxRedraws = LuxTtsConstants::spuriousPauseRetries,
                                             std::int64_t extraPauseAllowance = 0, const std::stop_token& stop = {});

    // Token ids as the tokenizer gives them.
    virtual LuxTtsSynthesisResult synthesize(const std::vector<std::int64_t>& tokenIds,
                                             const std::filesystem::path& promptAudio,
                                             const std::vector<std::int64_t>& promptTokenIds,
                                             float speed = LuxTtsConstants::defaultSpeed,
                                             std::uint64_t seed = LuxTtsConstants::defaultSeed,
                                             std::int64_t maxRedraws = LuxTtsConstants::spuriousPauseRetries,
                                             std::int64_t extraPauseAllowance = 0, const std::stop_token& stop = {});

    // Unloads the models and drops the synthesizer; the converter stays. Harmless on a manager
    // that holds none.
    virtual void cleanup();

    // A manager on `cacheDirectory`, initialised without a progress handler; initialize()'s
    // error passes through and the manager is dropped.
    static std::unique_ptr<LuxTtsManager> downloadAndCreate(
        std::optional<std::filesystem::path> cacheDirectory = std::nullopt,
        std::optional<std::string> variant = std::nullopt,
        std::optional<platform::ml::ComputeUnits> computeUnitsOverride = std::nullopt, Options options = {});

    // The text level's pause positions: those of the raw text as the caller wrote it, before
    // normalisation can add or drop the characters that count.
    static std::vector<double> textPausePositions(std::string_view text);
    // n evenly spread positions (i + 0.5) / n for an allowance n above 0; none otherwise.
    static std::vector<double> allowancePositions(std::int64_t extraPauseAllowance);

    const AppLogger& logger() const { return logger_; }
    const std::optional<std::filesystem::path>& directory() const { return directory_; }
    const std::string& variant() const { return variant_; }
    const std::optional<platform::ml::ComputeUnits>& computeUnitsOverride() const { return computeUnitsOverride_; }
    // Whether the converter has been built.
    bool hasEnglishG2p() const;
    // Callers waiting for a running initialisation now (not counting the one running it).
    std::size_t waitingInitializations() const { return initialization_.waiting(); }

private:
    struct Loaded {
        std::shared_ptr<LuxTtsModelStore> store;
        std::shared_ptr<LuxTtsSynthesizer> synthesizer;
    };

    void runInitialization(const ProgressHandler& progressHandler);
    std::shared_ptr<LuxTtsModelStore> currentStore() const;
    LuxTtsSynthesisResult continuation(const std::vector<std::int64_t>& targetIds,
                                       const std::filesystem::path& promptAudio,
                                       const std::vector<std::int64_t>& promptIds, float speed, std::uint64_t seed,
                                       std::int64_t maxRedraws, const std::vector<double>& pausePositions,
                                       const std::stop_token& stop);

    const AppLogger logger_;
    const std::optional<std::filesystem::path> directory_;
    const std::string variant_;
    const std::optional<platform::ml::ComputeUnits> computeUnitsOverride_;
    const Options options_;

    mutable std::mutex mutex_;
    Loaded loaded_;
    std::shared_ptr<const LuxTtsG2p> g2p_;
    // Serialises building the converter so that it is built once; never the fields' lock.
    std::mutex g2pBuild_;
    platform::SingleFlight<> initialization_;
};

}  // namespace coravox
