/*
 * Turns the output of one StyleTTS2 model into the input of the next with plain arithmetic on flat
 * arrays. Duration logits become whole frame counts, the counts become a one-hot alignment matrix,
 * and a product with that matrix stretches per-token features to per-frame ones. The transpose,
 * the shift and the style blend stand apart from that chain. The functions share no state, but
 * matmulAligned has to be given the frame total that belongs to its matrix. Sizes are checked
 * before values are read or copied, since the loops and the platform calls work on raw pointers.
 */
#include "engine/tts-styletts2/styletts2_glue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/tts-styletts2/styletts2_constants.h"
#include "platform/dsp/matrix_ops.h"
#include "platform/ml/float16.h"

namespace coravox {

namespace {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// The span may refer to a temporary vector, as several callers pass one; it lives until the call
// ends, and the text is made from a copy.
std::string styleTts2Shape(std::span<const std::int64_t> dims) {
    return platform::ml::describeShape(std::vector<std::int64_t>(dims.begin(), dims.end()));
}

std::string styleTts2Values(std::size_t count) { return std::to_string(count) + " values"; }

// a × b for sizes already known to be non-negative; none on overflow.
bool styleTts2Product(std::int64_t a, std::int64_t b, std::int64_t& product) {
    // The builtin returns true on overflow, hence the negation. In that case product holds a
    // wrapped number and must not be used.
    return !__builtin_mul_overflow(a, b, &product);
}

constexpr std::int64_t kStyleTts2Int32Max = std::numeric_limits<std::int32_t>::max();

template <class T>
MultiArray styleTts2MakeArray(std::span<const T> values, std::span<const std::int64_t> shape,
                              MultiArrayDataType type) {
    if (shape.empty()) {
        throw StyleTTS2Error::invalidTensorShape("multi_array", "a shape with at least one dimension", "[]");
    }
    // The model layer refuses negative and oversized shapes itself.
    MultiArray array(MultiArray::Shape(shape.begin(), shape.end()), type);
    // Compared after the array exists, so the element count comes from the model layer and no
    // product of the dimensions has to be computed here.
    if (array.count() != values.size()) {
        throw StyleTTS2Error::invalidTensorShape("multi_array", styleTts2Values(array.count()) + " for " +
                                                                    styleTts2Shape(shape),
                                                 styleTts2Values(values.size()));
    }
    // The byte copy needs a gapless array and a T of the same size as the element type; the two
    // callers pair float with float32 and std::int32_t with int32. An empty span may hold a null
    // pointer, which memcpy must not get even for zero bytes.
    if (!values.empty()) std::memcpy(array.dataPointer(), values.data(), values.size_bytes());
    return array;
}

}  // namespace

namespace StyleTTS2GlueOps {

std::vector<std::int64_t> roundDurations(const MultiArray& logits) {
    const MultiArray::Shape& dims = logits.shape();
    if (dims.size() != 3) throw StyleTTS2Error::invalidTensorShape("duration_logits", "[1, T, C]", styleTts2Shape(dims));
    const std::int64_t tokens = dims[1];
    const std::int64_t classes = dims[2];
    // With a batch of 0 the loops below would still read at batch index 0, where there is no
    // element. Without tokens or classes nothing is read, so [0, 0, 50] passes and gives an empty
    // result.
    if (dims[0] < 1 && tokens > 0 && classes > 0) {
        throw StyleTTS2Error::invalidTensorShape("duration_logits", "[1, T, C]", styleTts2Shape(dims));
    }
    std::vector<std::int64_t> durations(static_cast<std::size_t>(tokens), 0);
    // The first index stays 0, so only the first batch entry is read, whatever dims[0] is.
    std::int64_t index[3] = {0, 0, 0};
    for (std::int64_t t = 0; t < tokens; ++t) {
        index[1] = t;
        float sum = 0.0f;
        for (std::int64_t c = 0; c < classes; ++c) {
            index[2] = c;
            const float v = static_cast<float>(logits.value(std::span<const std::int64_t>(index, 3)));
            // Large logits do no harm: for −100, exp(100) is infinite as a float and the term
            // becomes 0; for 100 the term becomes 1.
            sum += 1.0f / (1.0f + std::exp(-v));
        }
        // Infinite logits still give terms of 0 or 1, so it is a NaN that ends up here. It must be
        // stopped before llround, whose result for a NaN is unspecified.
        if (!std::isfinite(sum)) {
            throw StyleTTS2Error::invalidTensorShape("duration_logits", "finite logits",
                                                     "a sigmoid sum of " + std::to_string(sum) + " for token " +
                                                         std::to_string(t));
        }
        // Five logits of 0 sum to 2.5 and give 3. Two of −100 sum to 0 and are raised to 1, so
        // each token keeps at least one frame.
        durations[static_cast<std::size_t>(t)] = std::max<std::int64_t>(1, std::llround(sum));
    }
    return durations;
}

Alignment buildAlignmentMatrix(std::span<const std::int64_t> durations) {
    std::int64_t frames = 0;
    for (std::size_t i = 0; i < durations.size(); ++i) {
        // A negative entry can hide in a plausible total: {2, −1, 3} adds up to 4, but std::fill
        // below would get a range that ends before it starts.
        if (durations[i] < 0) {
            throw StyleTTS2Error::invalidTensorShape("alignment", "durations of at least 0",
                                                     std::to_string(durations[i]) + " for token " + std::to_string(i));
        }
        if (__builtin_add_overflow(frames, durations[i], &frames)) {
            throw StyleTTS2Error::invalidTensorShape("alignment", "a frame total within 64 bits",
                                                     "an overflowing total");
        }
    }
    const auto tokens = static_cast<std::int64_t>(durations.size());
    std::int64_t entries = 0;
    // A total that fits is not enough. Durations {2^62, 0} sum to 2^62, but two rows of that
    // length need 2^63 entries.
    if (!styleTts2Product(tokens, frames, entries)) {
        throw StyleTTS2Error::invalidTensorShape("alignment", "a matrix within 64 bits",
                                                 std::to_string(tokens) + " × " + std::to_string(frames));
    }
    Alignment result;
    result.totalFrames = frames;
    result.matrix.assign(static_cast<std::size_t>(entries), 0.0f);
    // The cursor carries over from row to row, so each token starts where the previous one stopped
    // and no column gets two ones. {2, 0, 3} puts token 0 in columns 0 and 1, leaves row 1 all
    // zero and puts token 2 in columns 2 to 4. The cursor ends at totalFrames, so no row is
    // overrun.
    std::int64_t cursor = 0;
    for (std::int64_t i = 0; i < tokens; ++i) {
        float* row = result.matrix.data() + i * frames;
        const std::int64_t d = durations[static_cast<std::size_t>(i)];
        std::fill(row + cursor, row + cursor + d, 1.0f);
        cursor += d;
    }
    return result;
}

std::vector<float> matmulAligned(std::span<const float> features, std::int64_t channels, std::int64_t realN,
                                 std::span<const float> alignment, std::int64_t totalFrames) {
    const std::string expected = "features " + styleTts2Shape(std::vector<std::int64_t>{channels, realN}) +
                                 " and alignment " +
                                 styleTts2Shape(std::vector<std::int64_t>{realN, totalFrames});
    // This must come before the products below, which rely on the limit to stay within 64 bits.
    for (const std::int64_t size : {channels, realN, totalFrames}) {
        if (size < 0 || size > kStyleTts2Int32Max) {
            throw StyleTTS2Error::invalidTensorShape("alignment", expected + " with sizes from 0 to 2147483647",
                                                     std::to_string(size));
        }
    }
    // Each size fits 31 bits, so these products fit 64.
    if (static_cast<std::int64_t>(features.size()) != channels * realN ||
        static_cast<std::int64_t>(alignment.size()) != realN * totalFrames) {
        throw StyleTTS2Error::invalidTensorShape("alignment", expected,
                                                 styleTts2Values(features.size()) + " and " +
                                                     styleTts2Values(alignment.size()));
    }
    std::vector<float> result(static_cast<std::size_t>(channels * totalFrames), 0.0f);
    // Each pointer is followed by the row length of its matrix; then come the rows and columns of
    // the result and the shared inner size. With a one-hot alignment each output column copies the
    // features of the token owning that frame: durations {2, 0, 3} give token columns 0, 0, 2, 2,
    // 2.
    platform::mat::multiply(features.data(), static_cast<std::size_t>(realN), alignment.data(),
                            static_cast<std::size_t>(totalFrames), result.data(), static_cast<std::size_t>(totalFrames),
                            static_cast<std::size_t>(channels), static_cast<std::size_t>(totalFrames),
                            static_cast<std::size_t>(realN));
    return result;
}

std::vector<float> transposeLast2D(std::span<const float> input, std::int64_t rows, std::int64_t cols) {
    std::int64_t count = 0;
    // The signs are tested first because −2 × −3 would otherwise pass as 6, and count is compared
    // only after the product is known not to have wrapped.
    if (rows < 0 || cols < 0 || !styleTts2Product(rows, cols, count) ||
        static_cast<std::int64_t>(input.size()) != count) {
        throw StyleTTS2Error::invalidTensorShape("transpose", styleTts2Shape(std::vector<std::int64_t>{rows, cols}),
                                                 styleTts2Values(input.size()));
    }
    std::vector<float> result(input.size());
    // Element [r][c] lands at c × rows + r, so 1 2 3 / 4 5 6 becomes 1 4 / 2 5 / 3 6.
    platform::mat::transpose(input.data(), result.data(), static_cast<std::size_t>(rows), static_cast<std::size_t>(cols));
    return result;
}

std::vector<float> hifiganShift(std::span<const float> input, std::int64_t channels, std::int64_t frames) {
    std::int64_t count = 0;
    // A channel without frames is refused because the loop reads from[0] and copies frames − 1
    // values. No channels at all is fine with any frame count, as the loop then never runs.
    if (channels < 0 || frames < 0 || (channels > 0 && frames == 0) || !styleTts2Product(channels, frames, count) ||
        static_cast<std::int64_t>(input.size()) != count) {
        throw StyleTTS2Error::invalidTensorShape("hifigan_shift",
                                                 styleTts2Shape(std::vector<std::int64_t>{channels, frames}) +
                                                     " with at least one frame",
                                                 styleTts2Values(input.size()));
    }
    std::vector<float> result(input.size());
    for (std::int64_t c = 0; c < channels; ++c) {
        const float* from = input.data() + c * frames;
        float* to = result.data() + c * frames;
        to[0] = from[0];
        // Stopping one short drops the last frame: 1, 2, 3 becomes 1, 1, 2. With a single frame
        // the range is empty and only the line above writes.
        std::copy(from, from + frames - 1, to + 1);
    }
    return result;
}

BlendedStyle blendStyle(std::span<const float> sPred256, std::span<const float> refS256, float alpha, float beta) {
    const auto dim = static_cast<std::size_t>(StyleTTS2Constants::styleDim);
    const auto split = static_cast<std::size_t>(StyleTTS2Constants::refSplit);
    if (sPred256.size() != dim || refS256.size() != dim) {
        throw StyleTTS2Error::invalidTensorShape("style", "[" + std::to_string(dim) + "] and [" + std::to_string(dim) + "]",
                                                 "[" + std::to_string(sPred256.size()) + "] and [" +
                                                     std::to_string(refS256.size()) + "]");
    }
    BlendedStyle result;
    result.ref128.resize(split);
    result.s128.resize(dim - split);
    // The weight belongs to the prediction: alpha 0.25 with a predicted 8 and a reference 16 gives
    // 2 + 12 = 14. Weights are not clamped, so values outside 0 to 1 go beyond the two styles.
    for (std::size_t i = 0; i < split; ++i) result.ref128[i] = alpha * sPred256[i] + (1.0f - alpha) * refS256[i];
    for (std::size_t i = 0; i < dim - split; ++i) {
        result.s128[i] = beta * sPred256[split + i] + (1.0f - beta) * refS256[split + i];
    }
    return result;
}

}  // namespace StyleTTS2GlueOps

namespace StyleTTS2MultiArray {

MultiArray makeFloat32(std::span<const float> values, std::span<const std::int64_t> shape) {
    return styleTts2MakeArray(values, shape, MultiArrayDataType::float32);
}

MultiArray makeInt32(std::span<const std::int32_t> values, std::span<const std::int64_t> shape) {
    return styleTts2MakeArray(values, shape, MultiArrayDataType::int32);
}

// Padded or permuted outputs (the Neural Engine hands such back) are read through their strides.
std::vector<float> extractFloats(const MultiArray& array) { return platform::ml::floatsInLogicalOrder(array); }

std::vector<std::int64_t> shape(const MultiArray& array) { return array.shape(); }

}  // namespace StyleTTS2MultiArray

}  // namespace coravox
