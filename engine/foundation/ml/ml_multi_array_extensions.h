#pragma once

#include <cstddef>
#include <memory>

#include "platform/ml/feature_provider.h"
#include "platform/ml/float16.h"
#include "platform/ml/model.h"
#include "platform/ml/multi_array.h"

namespace coravox {

// Sets every element to `value`. A contiguous array is filled in one raw pass
// (zero bytes for 0 whatever the type; int32, float64 and float32 typed
// stores otherwise); any other array, and float16 with a non-zero value, goes
// element by element.
void fill(platform::ml::MultiArray& array, double value);

// Copies the source's elements into `destination`: one memory move when type,
// shape and strides are equal and the destination is contiguous, else element
// by element over the destination's linear indices. The source needs at least
// as many elements (std::invalid_argument otherwise).
void copyValues(platform::ml::MultiArray& destination, const platform::ml::MultiArray& source);

// Half to single precision over contiguous runs is
// platform::ml::convertFloat16ToFloat32 (found by argument lookup).

// The model's prediction with the same input and options; errors pass through.
std::shared_ptr<platform::ml::FeatureProvider> compatPrediction(const platform::ml::Model& model,
                                                                const platform::ml::FeatureProvider& input,
                                                                const platform::ml::PredictionOptions& options);

}  // namespace coravox
