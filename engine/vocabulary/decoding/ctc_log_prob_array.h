#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ml/multi_array.h"

namespace coravox {

// Batch 0 of a CTC model's [batch, T, V, …] float32 output, read through the array's strides so
// that a padded array reads as right as a contiguous one (for a contiguous array frame t starts at
// element t·V). Indices past the third dimension are 0. Throws platform::ml::MLError
// (invalidArray) for a rank below three or elements other than 32-bit floats.
class CtcLogProbArray {
public:
    explicit CtcLogProbArray(const platform::ml::MultiArray& array);

    // T, or 0 when the batch (or a dimension past the third) is empty.
    std::int64_t frameCount() const { return frames_; }
    std::int64_t tokenCount() const { return tokens_; }
    float at(std::int64_t frame, std::int64_t token) const {
        return base_[frame * frameStride_ + token * tokenStride_];
    }

private:
    const float* base_ = nullptr;
    std::int64_t frames_ = 0;
    std::int64_t tokens_ = 0;
    std::int64_t frameStride_ = 0;
    std::int64_t tokenStride_ = 0;
};

}  // namespace coravox
