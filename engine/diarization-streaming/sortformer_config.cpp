/*
 * Builds and checks the sizes that a streaming Sortformer model runs with. The named presets go
 * through one helper into SortformerConfig::make, which clamps the values that depend on each
 * other. The size methods compute mel-frame counts with overflow checks, because the fields are
 * public and can be changed after make. The ModelNames functions map a variant to its preset and
 * reuse that preset to judge compatibility.
 */
#include "engine/diarization-streaming/sortformer_config.h"

#include <algorithm>

#include "engine/diarization-streaming/sortformer_error.h"

namespace coravox {

namespace defaults {

// The arguments are positional and several share a type, so their order has to follow the
// constructor's.
coravox::AudioMelSpectrogram makeMelSpectrogram() {
    return coravox::AudioMelSpectrogram(MelSpectrogram::sampleRate, MelSpectrogram::nMels, MelSpectrogram::nFFT,
                                        MelSpectrogram::hopLength, MelSpectrogram::winLength, MelSpectrogram::preemph,
                                        MelSpectrogram::padTo, MelSpectrogram::logFloor, MelSpectrogram::logFloorMode,
                                        MelSpectrogram::windowPeriodic);
}

}  // namespace defaults

namespace {

using ModelNames::Sortformer::ModelPrecision;
using ModelNames::Sortformer::Variant;

// Mel frames of a chunk with both contexts: the default (6 + 1 + 7) * 8 is 112. Overflow gives an
// empty result instead of an exception, so isCompatible can answer false where chunkMelFrames
// throws.
std::optional<std::int64_t> checkedChunkMelFrames(const SortformerConfig& c) {
    std::int64_t sum = 0;
    std::int64_t product = 0;
    if (__builtin_add_overflow(c.chunkLen, c.chunkLeftContext, &sum) ||
        __builtin_add_overflow(sum, c.chunkRightContext, &sum) ||
        __builtin_mul_overflow(sum, c.subsamplingFactor, &product)) {
        return std::nullopt;
    }
    return product;
}

// Fixes what the presets share, such as fp16 precision, a left context of one frame and the
// default cache length, and leaves the four sizes that differ as parameters.
SortformerConfig preset(Variant variant, std::int64_t chunkLen, std::int64_t chunkRightContext, std::int64_t fifoLen,
                        std::int64_t spkcacheUpdatePeriod) {
    using D = defaults::SortformerConfig;
    return SortformerConfig::make(variant, ModelPrecision::fp16, chunkLen, D::chunkLeftContext, chunkRightContext,
                                  fifoLen, D::spkcacheLen, spkcacheUpdatePeriod, D::silenceThreshold,
                                  D::spkcacheSilFramesPerSpk, D::predScoreThreshold, D::scoresBoostLatest,
                                  D::strongBoostRate, D::weakBoostRate, D::minPosScoresRate, false);
}

}  // namespace

SortformerConfig SortformerConfig::make(std::optional<Variant> modelVariant, ModelPrecision precision,
                                        std::int64_t chunkLen, std::int64_t chunkLeftContext,
                                        std::int64_t chunkRightContext, std::int64_t fifoLen,
                                        std::int64_t spkcacheLen, std::int64_t spkcacheUpdatePeriod,
                                        float silenceThreshold, std::int64_t spkcacheSilFramesPerSpk,
                                        float predScoreThreshold, float scoresBoostLatest, float strongBoostRate,
                                        float weakBoostRate, float minPosScoresRate, bool debugMode) {
    // Starts from the defaults in the header, so fields without a parameter, such as the sample
    // rate, mel stride and number of speakers, keep their default values.
    SortformerConfig c;
    c.modelVariant = modelVariant;
    c.precision = precision;
    // Set before the update period is worked out, since both of its bounds use the raised chunk
    // length. Negative lengths become one frame too.
    c.chunkLen = std::max<std::int64_t>(chunkLen, 1);
    c.chunkLeftContext = chunkLeftContext;
    c.chunkRightContext = chunkRightContext;
    c.fifoLen = fifoLen;
    // The cache needs room for each speaker's silence frames plus one more frame: with 3 silence
    // frames and 4 speakers the floor is (3 + 1) * 4 = 16, well below the default of 188.
    std::int64_t silenceFloor = 0;
    if (__builtin_add_overflow(spkcacheSilFramesPerSpk, 1, &silenceFloor) ||
        __builtin_mul_overflow(c.numSpeakers, silenceFloor, &silenceFloor)) {
        throw SortformerError::configurationError("speaker cache size does not fit 64 bits");
    }
    c.spkcacheLen = std::max(spkcacheLen, silenceFloor);
    std::int64_t periodCeiling = 0;
    if (__builtin_add_overflow(fifoLen, c.chunkLen, &periodCeiling)) {
        throw SortformerError::configurationError("update period does not fit 64 bits");
    }
    // The period is held between one chunk and a full FIFO plus one chunk. With a chunk of 6 and a
    // FIFO of 40, a period of 31 stays, 60 becomes 46 and 2 becomes 6. The outer maximum lets the
    // chunk length win if a negative FIFO length puts the ceiling below it.
    c.spkcacheUpdatePeriod = std::max(c.chunkLen, std::min(spkcacheUpdatePeriod, periodCeiling));
    c.spkcacheSilFramesPerSpk = spkcacheSilFramesPerSpk;
    c.silenceThreshold = silenceThreshold;
    c.predScoreThreshold = predScoreThreshold;
    c.scoresBoostLatest = scoresBoostLatest;
    c.strongBoostRate = strongBoostRate;
    c.weakBoostRate = weakBoostRate;
    c.minPosScoresRate = minPosScoresRate;
    c.debugMode = debugMode;
    return c;
}

SortformerConfig SortformerConfig::default_() { return fastV2_1(); }

SortformerConfig SortformerConfig::fastV2() {
    // The arguments after the variant are chunk length, right context, FIFO length and update
    // period. The value is built once, on the first call, and callers get copies.
    static const SortformerConfig value = preset(Variant::fastV2, 6, 7, 40, 31);
    return value;
}
SortformerConfig SortformerConfig::fastV2_1() {
    static const SortformerConfig value = preset(Variant::fastV2_1, 6, 7, 40, 31);
    return value;
}
SortformerConfig SortformerConfig::balancedV2() {
    // The longer FIFO raises the period's ceiling to 188 + 6 = 194, so 144 passes unclamped.
    static const SortformerConfig value = preset(Variant::balancedV2, 6, 7, 188, 144);
    return value;
}
SortformerConfig SortformerConfig::balancedV2_1() {
    static const SortformerConfig value = preset(Variant::balancedV2_1, 6, 7, 188, 144);
    return value;
}
SortformerConfig SortformerConfig::highContextV2() {
    // A core here is 340 * 8 = 2720 mel frames, 27.2 seconds of audio, against 0.48 seconds for a
    // chunk length of 6.
    static const SortformerConfig value = preset(Variant::highContextV2, 340, 40, 40, 340);
    return value;
}
SortformerConfig SortformerConfig::highContextV2_1() {
    static const SortformerConfig value = preset(Variant::highContextV2_1, 340, 40, 40, 340);
    return value;
}
SortformerConfig SortformerConfig::efficientV2_1() {
    static const SortformerConfig value = preset(Variant::efficientV2_1, 25, 7, 40, 31);
    return value;
}

float SortformerConfig::frameDurationSeconds() const {
    // Converted to float before dividing, as the integer quotient 1280 / 16000 would be zero. The
    // defaults give 0.08 seconds.
    return static_cast<float>(subsamplingFactor) * static_cast<float>(melStride) / static_cast<float>(sampleRate);
}

std::int64_t SortformerConfig::chunkMelFrames() const {
    if (auto frames = checkedChunkMelFrames(*this)) return *frames;
    throw SortformerError::configurationError("chunk size does not fit 64 bits");
}

// Leaves out both contexts, so the default is 6 * 8 = 48. It can succeed for a configuration whose
// full window overflows in chunkMelFrames.
std::int64_t SortformerConfig::coreFrames() const {
    std::int64_t frames = 0;
    if (__builtin_mul_overflow(chunkLen, subsamplingFactor, &frames)) {
        throw SortformerError::configurationError("chunk size does not fit 64 bits");
    }
    return frames;
}

bool SortformerConfig::isCompatible(const SortformerConfig& other) const {
    const auto mine = checkedChunkMelFrames(*this);
    const auto theirs = checkedChunkMelFrames(other);
    // Only the total window is compared, not how it is divided: 6 + 1 + 7 matches 5 + 1 + 8. Two
    // windows that both overflow do not match, so such a configuration is not even compatible with
    // itself.
    return mine && theirs && *mine == *theirs && fifoLen == other.fifoLen && spkcacheLen == other.spkcacheLen;
}

SortformerConfig ModelNames::Sortformer::defaultConfiguration(Variant variant) {
    switch (variant) {
    case Variant::fastV2: return SortformerConfig::fastV2();
    case Variant::fastV2_1: return SortformerConfig::fastV2_1();
    case Variant::balancedV2: return SortformerConfig::balancedV2();
    case Variant::balancedV2_1: return SortformerConfig::balancedV2_1();
    case Variant::highContextV2: return SortformerConfig::highContextV2();
    case Variant::highContextV2_1: return SortformerConfig::highContextV2_1();
    case Variant::efficientV2_1: return SortformerConfig::efficientV2_1();
    }
    // Reached only by a value that matches none of the cases above.
    return SortformerConfig::default_();
}

bool ModelNames::Sortformer::isCompatible(Variant variant, const SortformerConfig& config) {
    return defaultConfiguration(variant).isCompatible(config);
}

std::optional<std::string> ModelNames::Sortformer::bundle(const SortformerConfig& config) {
    // Without a variant there is nothing to name, and the dereference below needs one to be
    // present.
    if (!config.modelVariant) return std::nullopt;
    return fileName(*config.modelVariant, config.precision);
}

}  // namespace coravox
