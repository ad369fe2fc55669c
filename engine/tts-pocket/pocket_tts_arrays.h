#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/ml/multi_array.h"

namespace coravox::PocketTtsArrays {

// Readers for arrays a model hands back. Outputs are adopted as the backend returns them, so
// they may be strided or half precision: a dense array takes one block copy, any other goes
// element by element in linear order.

// Writes the first n elements of `array` in linear order as 32-bit floats into `destination`
// (16-bit floats converted exactly, other types converted from their value). An array of fewer
// than n elements is a model fault, never padded: PocketTTSError::processingFailed("PocketTTS
// <output> output has <count> values, expected <n>") and nothing is written.
void copyLeadingFloats(const platform::ml::MultiArray& array, float* destination, std::size_t n,
                       std::string_view output);

// The same as a list of n floats.
std::vector<float> leadingFloats(const platform::ml::MultiArray& array, std::size_t n, std::string_view output);

// An independent, contiguous array of the same shape and data type holding the same elements.
platform::ml::MultiArray copyArray(const platform::ml::MultiArray& array);

// Copies the elements of `source` into `destination` in linear order; both must have the same
// element count (MLError(invalidArray) otherwise). The same data type and both dense: one block
// copy; otherwise element by element, converting between the types.
void copyElements(const platform::ml::MultiArray& source, platform::ml::MultiArray& destination);

}  // namespace coravox::PocketTtsArrays
