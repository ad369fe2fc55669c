#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/ml/multi_array.h"

namespace coravox {

// The numeric steps between the StyleTTS2 models. Flat arrays are row-major. Sizes that do not
// fit together throw StyleTTS2Error::invalidTensorShape naming the step, so nothing reads or
// writes past an array.
namespace StyleTTS2GlueOps {

struct Alignment {
    std::vector<float> matrix;  // tokens × totalFrames, one 1.0 per frame column
    std::int64_t totalFrames = 0;
};

struct BlendedStyle {
    std::vector<float> ref128;  // for the decoders
    std::vector<float> s128;    // for the duration and F0 models
};

// One duration per token of [1, T, C] logits: the sum of the C sigmoids, rounded half away
// from zero, at least 1. Any element type and strides. Another rank, a zero batch with tokens
// to read, or a sum that is not finite (a NaN logit) throws ("duration_logits").
std::vector<std::int64_t> roundDurations(const platform::ml::MultiArray& logits);

// The one-hot token-to-frame matrix; a negative duration throws ("alignment").
Alignment buildAlignmentMatrix(std::span<const std::int64_t> durations);

// features (channels × realN) × alignment (realN × totalFrames). Value counts that do not match,
// negative sizes or sizes beyond 32 bits throw ("alignment").
std::vector<float> matmulAligned(std::span<const float> features, std::int64_t channels, std::int64_t realN,
                                 std::span<const float> alignment, std::int64_t totalFrames);

// The cols × rows transpose; a count other than rows × cols throws ("transpose").
std::vector<float> transposeLast2D(std::span<const float> input, std::int64_t rows, std::int64_t cols);

// Every channel row one frame later, its first frame doubled and its last dropped. A count other
// than channels × frames, or channels with no frame, throws ("hifigan_shift").
std::vector<float> hifiganShift(std::span<const float> input, std::int64_t channels, std::int64_t frames);

// ref128 = alpha · first half of sPred + (1 − alpha) · first half of refS, s128 the same over the
// second halves with beta. Styles of another length throw ("style").
BlendedStyle blendStyle(std::span<const float> sPred256, std::span<const float> refS256, float alpha, float beta);

}  // namespace StyleTTS2GlueOps

// Flat arrays to and from multi-arrays.
namespace StyleTTS2MultiArray {

// New contiguous arrays of the shape. The count must be the shape's product and the shape must
// have a dimension (the model layer has no one-element scalar array), else invalidTensorShape
// ("multi_array"); the layer's own creation errors pass through.
platform::ml::MultiArray makeFloat32(std::span<const float> values, std::span<const std::int64_t> shape);
platform::ml::MultiArray makeInt32(std::span<const std::int32_t> values, std::span<const std::int64_t> shape);

// Every element in row-major logical order as a float, whatever the type and strides.
std::vector<float> extractFloats(const platform::ml::MultiArray& array);

std::vector<std::int64_t> shape(const platform::ml::MultiArray& array);

}  // namespace StyleTTS2MultiArray

}  // namespace coravox
