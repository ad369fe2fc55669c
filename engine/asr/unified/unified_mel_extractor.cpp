/*
 * Turns one fixed-length audio window into the encoder's two input arrays. The constructor fixes
 * the front end and the frame count; extract computes the log-mel values, normalises each bin over
 * the valid frames, and transposes the result from frame major to bin major. The output shape
 * depends only on the window size, while melLength tells how much of it is real.
 */
#include "engine/asr/unified/unified_mel_extractor.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace coravox {

namespace {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

constexpr std::int64_t kFftSize = 512;
constexpr std::int64_t kWindowLength = 400;
constexpr float kPreemphasis = 0.97f;
constexpr float kLogFloor = 5.9604645e-08f;  // 2^-24
// Keeps the divisor above zero: a bin that is constant over the valid frames gives 0 / 0.00001 =
// 0, not NaN.
constexpr float kStdEpsilon = 0.00001f;

}  // namespace

UnifiedMelExtractor::UnifiedMelExtractor(std::int64_t melFeatures, std::int64_t windowSamples)
    : nMels(melFeatures), windowSamples(windowSamples) {
    if (melFeatures < 1) throw std::invalid_argument("UnifiedMelExtractor: melFeatures must be positive");
    if (windowSamples < 0) throw std::invalid_argument("UnifiedMelExtractor: windowSamples must not be negative");
    mel = std::make_shared<AudioMelSpectrogram>(frontEndSampleRate, melFeatures, kFftSize, frontEndHopLength,
                                                kWindowLength, kPreemphasis, 0, kLogFloor,
                                                AudioMelSpectrogram::LogFloorMode::additive, false);
    // The extra frame comes from centred framing: 240000 samples / 160 + 1 = 1501 frames.
    totalFrames = windowSamples / hopLength + 1;
}

UnifiedMelExtractor::Features UnifiedMelExtractor::extract(std::span<const float> audio,
                                                           std::int64_t validSamples) const {
    if (validSamples < 0 || validSamples > static_cast<std::int64_t>(audio.size())) {
        throw std::invalid_argument("UnifiedMelExtractor: validSamples outside the audio");
    }
    const auto flat =
        mel->computeFlatTransposed(audio, 0.0f, AudioMelSpectrogram::PaddingMode::center, totalFrames).mel;
    // Does not count the extra centred frame, so a full window of 240000 samples has 1500 valid
    // frames of 1501 and its last frame stays zero.
    const std::int64_t validFrames = std::min(totalFrames, validSamples / hopLength);

    MultiArray melArray({1, nMels, totalFrames}, MultiArrayDataType::float32);  // zero-filled
    float* out = melArray.dataAs<float>();
    // The front end gives fewer values only for audio too short for one frame; those frames read 0.
    auto at = [&](std::int64_t frame, std::int64_t bin) {
        // The front end's output is frame major: with 128 bins, bin 5 of frame 2 is at 2 * 128 + 5
        // = 261.
        const auto index = static_cast<std::size_t>(frame * nMels + bin);
        return index < flat.size() ? flat[index] : 0.0f;
    };
    if (validFrames >= 1) {
        const float count = static_cast<float>(validFrames);
        // Sample deviation divides by n - 1; a single valid frame would divide by zero, so it uses
        // 1 and the frame normalises to 0.
        const float dof = validFrames > 1 ? static_cast<float>(validFrames - 1) : 1.0f;
        for (std::int64_t m = 0; m < nMels; ++m) {
            float sum = 0;
            for (std::int64_t t = 0; t < validFrames; ++t) sum += at(t, m);
            const float mean = sum / count;
            float squares = 0;
            for (std::int64_t t = 0; t < validFrames; ++t) {
                const float d = at(t, m) - mean;
                squares += d * d;
            }
            const float stddev = std::sqrt(squares / dof) + kStdEpsilon;
            // Rows are totalFrames long, not validFrames; the tail past the valid frames is never
            // written and keeps its zeros.
            float* row = out + m * totalFrames;
            for (std::int64_t t = 0; t < validFrames; ++t) row[t] = (at(t, m) - mean) / stddev;
        }
    }

    MultiArray melLength({1}, MultiArrayDataType::int32);
    melLength.dataAs<std::int32_t>()[0] = static_cast<std::int32_t>(validFrames);
    return Features{melArray, melLength};
}

}  // namespace coravox
