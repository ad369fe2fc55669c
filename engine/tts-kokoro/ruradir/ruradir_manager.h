#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/file_download.h"
#include "engine/tts-frontend/kokoro_ane_english_phonemizer.h"
#include "engine/tts-frontend/lexicon_asset_cache.h"
#include "engine/tts-kokoro/ruradir/ruradir_model_store.h"
#include "engine/tts-kokoro/ruradir/ruradir_types.h"
#include "platform/ml/feature_provider.h"
#include "platform/ml/model.h"
#include "platform/ml/model_configuration.h"

namespace coravox {

// The acoustic model's noise: SplitMix64 feeding the Box–Muller method in single precision, so a
// seed always gives the same samples.
class RuradirNoise {
public:
    static constexpr std::uint64_t goldenGamma = 0x9E3779B97F4A7C15ull;

    // Seed 0 would start SplitMix64 at a state of all zero bits; it starts at the gamma instead.
    explicit RuradirNoise(std::uint64_t seed) : state_(seed == 0 ? goldenGamma : seed) {}

    std::uint64_t state() const { return state_; }
    // One draw: the top 24 bits of the next SplitMix64 value, as a float in (0, 1].
    float nextUniform();
    // Gaussian values in pairs (cosine then sine); an odd count drops the last sine.
    void fill(std::span<float> values);

    static std::vector<float> gaussian(std::size_t count, std::uint64_t seed);

private:
    std::uint64_t state_;
};

// English text or a phoneme string to 24 kHz mono samples through the Ruradir text and acoustic
// models, with the Kokoro English front end. Safe to call from any thread; the lock guards only the
// manager's own fields and is never held while the store loads, the front end downloads or a model
// runs.
class RuradirManager {
public:
    static constexpr int sampleRate = RuradirConstants::sampleRate;

    // A phoneme string to be synthesised as it is, skipping the front end.
    struct Phonemes {
        std::string_view text;
    };

    // `context` goes to the store's download and to the front end's (tests point it at their hub).
    RuradirManager(RuradirVariant variant, std::optional<std::filesystem::path> directory,
                   platform::ml::ComputeUnits computeUnits, ModelHub::TransferContext context = {});

    RuradirManager(const RuradirManager&) = delete;
    RuradirManager& operator=(const RuradirManager&) = delete;

    // Loads the store, then (once per manager) brings in the G2P assets, loads the G2P vocabulary
    // and fetches the English lexicon. Throws what those throw.
    void initialize();
    // True when the store hands out both models.
    bool isAvailable() const;

    // Samples of the whole text, sentence by sentence, chunks joined end to end. Chunk i uses the
    // noise seed noiseSeed + i (wrapping). Throws RuradirError, the front end's errors, or
    // platform::CancellationError when `stop` is requested before a chunk.
    std::vector<float> synthesize(std::string_view text, float speed = RuradirConstants::defaultSpeed,
                                  std::uint64_t noiseSeed = 0, std::stop_token stop = {});
    std::vector<float> synthesize(Phonemes phonemes, float speed = RuradirConstants::defaultSpeed,
                                  std::uint64_t noiseSeed = 0, std::stop_token stop = {});

    // The phoneme string synthesize would use for one sentence, with U+027E as "T" and U+0294 as
    // "t". RuradirError::notInitialized before initialize().
    std::string phonemes(std::string_view text);

    // Unloads the store and forgets the phonemizer; the front-end assets stay prepared.
    void cleanup();

    // The phonemizer built with the store's vocabulary and the English lexicon; cached only once
    // the lexicon loaded, so the fallbacks without one are rebuilt on each call.
    std::shared_ptr<const KokoroAneEnglishPhonemizer> loadEnglishPhonemizer();

    // Lines, and stretches ended by white space after ".", "!", "?" or "…", trimmed; no empty ones.
    static std::vector<std::string> splitSentences(std::string_view text);
    // At most 510 Unicode scalars each, preferring breaks after white space and punctuation.
    static std::vector<std::string> phonemeChunks(std::string_view phonemes);

    // One chunk's ids through both models: the audio, 600 samples per duration frame.
    static std::vector<float> runModels(float speed, const std::vector<std::int32_t>& ids, std::uint64_t seed,
                                        const platform::ml::Model& textModel,
                                        const platform::ml::Model& acousticModel);
    // Each raw duration divided by speed, rounded half to even, at least 1. Throws predictionFailed
    // for a value that is not finite or too large for a frame count, durationOverflow past 4000.
    static std::vector<std::int64_t> frameDurations(std::span<const float> rawDurations, float speed);
    // The output `name` as a channel-major channels × length array, whatever its strides.
    static std::vector<float> readOutput(const platform::ml::FeatureProvider& result, std::string_view name,
                                         std::int64_t channels, std::int64_t length);

private:
    std::vector<float> synthesizeChunks(const std::vector<std::string>& chunks, float speed, std::uint64_t noiseSeed,
                                        const std::stop_token& stop);
    bool frontendReady() const;

    const AppLogger logger_;
    RuradirModelStore store_;
    LexiconAssetCache englishLexiconCache_;
    const ModelHub::TransferContext context_;

    mutable std::mutex mutex_;
    std::shared_ptr<const KokoroAneEnglishPhonemizer> englishPhonemizer_;
    bool englishFrontendReady_ = false;
};

}  // namespace coravox
