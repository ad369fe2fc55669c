/*
 * Checks the rank of a model output once, then caches its data pointer and the sizes and strides
 * of the second and third dimensions for the reads that follow.
 */
#include "engine/vocabulary/decoding/ctc_log_prob_array.h"

#include "platform/ml/ml_error.h"

namespace coravox {

CtcLogProbArray::CtcLogProbArray(const platform::ml::MultiArray& array) {
    const auto& shape = array.shape();
    if (shape.size() < 3) {
        throw platform::ml::MLError(platform::ml::MLError::Kind::invalidArray,
                                    "CTC log-probabilities need a [batch, T, V] array, not " +
                                        platform::ml::describeShape(shape));
    }
    base_ = array.dataAs<float>();
    // No batch 0 (or nothing in a further dimension): no frames to read.
    for (std::size_t axis = 0; axis < shape.size(); ++axis) {
        // Returning here leaves both counts at 0, so {0, 3, 4} reports no frames, not 3.
        if (axis != 1 && axis != 2 && shape[axis] == 0) return;
    }
    frames_ = shape[1];
    tokens_ = shape[2];
    frameStride_ = array.strides()[1];
    tokenStride_ = array.strides()[2];
}

}  // namespace coravox
