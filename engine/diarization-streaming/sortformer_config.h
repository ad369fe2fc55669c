#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/foundation/audio/audio_mel_spectrogram.h"
#include "engine/hub/models/model_names.h"

namespace coravox {

namespace defaults {

struct SortformerConfig {
    static constexpr std::int64_t sampleRate = 16000;
    static constexpr std::int64_t melWindow = 400;
    static constexpr std::int64_t melStride = 160;
    static constexpr std::int64_t melFeatures = 128;
    static constexpr std::int64_t subsamplingFactor = 8;
    static constexpr std::int64_t preEncoderDims = 512;
    static constexpr std::int64_t numSpeakers = 4;
    static constexpr std::int64_t chunkLen = 6;
    static constexpr std::int64_t chunkLeftContext = 1;
    static constexpr std::int64_t chunkRightContext = 7;
    static constexpr std::int64_t fifoLen = 40;
    static constexpr std::int64_t spkcacheLen = 188;
    static constexpr std::int64_t spkcacheUpdatePeriod = 31;
    static constexpr std::int64_t spkcacheSilFramesPerSpk = 3;
    static constexpr std::int64_t maxIndex = 99999;
    static constexpr float silenceThreshold = 0.2f;
    static constexpr float predScoreThreshold = 0.25f;
    static constexpr float scoresBoostLatest = 0.05f;
    static constexpr float strongBoostRate = 0.75f;
    static constexpr float weakBoostRate = 1.5f;
    static constexpr float minPosScoresRate = 0.5f;
};

// The 128-band mel front end the Sortformer diarizers start with.
struct MelSpectrogram {
    static constexpr std::int64_t sampleRate = 16000;
    static constexpr std::int64_t nMels = 128;
    static constexpr std::int64_t nFFT = 512;
    static constexpr std::int64_t hopLength = 160;
    static constexpr std::int64_t winLength = 400;
    static constexpr float preemph = 0.97f;
    static constexpr std::int64_t padTo = 0;
    static constexpr float logFloor = 5.9604645e-8f;  // 2^-24
    static constexpr coravox::AudioMelSpectrogram::LogFloorMode logFloorMode =
        coravox::AudioMelSpectrogram::LogFloorMode::additive;
    static constexpr bool windowPeriodic = false;
};
coravox::AudioMelSpectrogram makeMelSpectrogram();

}  // namespace defaults

// The geometry of a streaming Sortformer model and the tunables of its
// speaker-cache update. The chunk, FIFO and cache sizes are baked into each
// shipped model, so every model variant has a preset of its own name.
struct SortformerConfig {
    using Defaults = defaults::SortformerConfig;

    std::optional<ModelNames::Sortformer::Variant> modelVariant;
    ModelNames::Sortformer::ModelPrecision precision = ModelNames::Sortformer::ModelPrecision::fp16;
    std::int64_t numSpeakers = Defaults::numSpeakers;
    std::int64_t preEncoderDims = Defaults::preEncoderDims;
    std::int64_t subsamplingFactor = Defaults::subsamplingFactor;
    std::int64_t chunkLen = Defaults::chunkLen;
    std::int64_t chunkLeftContext = Defaults::chunkLeftContext;
    std::int64_t chunkRightContext = Defaults::chunkRightContext;
    std::int64_t fifoLen = Defaults::fifoLen;
    std::int64_t spkcacheLen = Defaults::spkcacheLen;
    std::int64_t spkcacheUpdatePeriod = Defaults::spkcacheUpdatePeriod;
    std::int64_t spkcacheSilFramesPerSpk = Defaults::spkcacheSilFramesPerSpk;
    bool debugMode = false;
    std::int64_t sampleRate = Defaults::sampleRate;
    std::int64_t melWindow = Defaults::melWindow;
    std::int64_t melStride = Defaults::melStride;
    std::int64_t melFeatures = Defaults::melFeatures;
    float silenceThreshold = Defaults::silenceThreshold;
    float predScoreThreshold = Defaults::predScoreThreshold;
    float scoresBoostLatest = Defaults::scoresBoostLatest;
    float strongBoostRate = Defaults::strongBoostRate;
    float weakBoostRate = Defaults::weakBoostRate;
    float minPosScoresRate = Defaults::minPosScoresRate;
    std::int64_t maxIndex = Defaults::maxIndex;

    // Raises a zero chunk to one frame, keeps room for every speaker's silence
    // frames in the cache and bounds the update period by the chunk and the
    // FIFO; the other values are kept as given. Bounds that do not fit 64 bits
    // throw SortformerError::configurationError.
    static SortformerConfig make(std::optional<ModelNames::Sortformer::Variant> modelVariant,
                                 ModelNames::Sortformer::ModelPrecision precision, std::int64_t chunkLen,
                                 std::int64_t chunkLeftContext, std::int64_t chunkRightContext, std::int64_t fifoLen,
                                 std::int64_t spkcacheLen, std::int64_t spkcacheUpdatePeriod, float silenceThreshold,
                                 std::int64_t spkcacheSilFramesPerSpk, float predScoreThreshold,
                                 float scoresBoostLatest, float strongBoostRate, float weakBoostRate,
                                 float minPosScoresRate, bool debugMode);

    // Equal to fastV2_1.
    static SortformerConfig default_();
    static SortformerConfig fastV2();
    static SortformerConfig fastV2_1();
    static SortformerConfig balancedV2();
    static SortformerConfig balancedV2_1();
    static SortformerConfig highContextV2();
    static SortformerConfig highContextV2_1();
    static SortformerConfig efficientV2_1();

    float frameDurationSeconds() const;
    // Mel frames of a full chunk with both contexts, and of its core. Throw
    // SortformerError::configurationError for sizes that do not fit 64 bits.
    std::int64_t chunkMelFrames() const;
    std::int64_t coreFrames() const;

    // The same chunk window in mel frames, FIFO length and cache length; a
    // window too large for 64 bits matches nothing.
    bool isCompatible(const SortformerConfig& other) const;
};

namespace ModelNames::Sortformer {

// The preset configuration of the variant's name.
SortformerConfig defaultConfiguration(Variant variant);
// Whether a configuration has the variant's geometry: the same mel frames per
// chunk with both contexts, FIFO length and speaker-cache length. A window
// whose size does not fit 64 bits matches nothing.
bool isCompatible(Variant variant, const SortformerConfig& config);
// None when the configuration names no model variant.
std::optional<std::string> bundle(const SortformerConfig& config);

}  // namespace ModelNames::Sortformer

}  // namespace coravox
