#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/ml/multi_array.h"

// Array builders and converters of the seven-stage synthesizer. Arrays made
// here own a 64-byte aligned, zero-filled buffer with 16384 spare bytes behind
// the data. Element counts are the product of the shape, 1 for an empty shape.
// A value list or source whose count differs from the shape's throws
// std::invalid_argument; a negative dimension or a size that overflows throws
// MLError(invalidArray).
namespace coravox {

// A zero-filled row-major array of the shape and type.
platform::ml::MultiArray makeAlignedMultiArray(const platform::ml::MultiArray::Shape& shape,
                                               platform::ml::MultiArrayDataType dataType);

// The values rounded to half precision (nearest, ties to even).
platform::ml::MultiArray float16MultiArray(const platform::ml::MultiArray::Shape& shape,
                                           std::span<const float> values);
platform::ml::MultiArray float32MultiArray(const platform::ml::MultiArray::Shape& shape,
                                           std::span<const float> values);
platform::ml::MultiArray int32MultiArray(const platform::ml::MultiArray::Shape& shape,
                                         std::span<const std::int32_t> values);

// Int32 ones of shape [1, count].
platform::ml::MultiArray attentionMaskOnes(std::int64_t count);

// A new array of the shape holding the source's elements in linear-index order.
platform::ml::MultiArray float16Copy(const platform::ml::MultiArray& source,
                                     const platform::ml::MultiArray::Shape& shape);
platform::ml::MultiArray float32Copy(const platform::ml::MultiArray& source,
                                     const platform::ml::MultiArray::Shape& shape);

// Every element as a float, in linear-index order.
std::vector<float> floatValues(const platform::ml::MultiArray& array);

// Dense for these helpers: every dimension of size 2 or more has the row-major
// stride, where dimensions of size 0 and 1 count as size 1.
bool isRowMajorContiguous(const platform::ml::MultiArray& array);

// `count` floats at `source` to half precision at `destination` (which holds
// `count` Float16 values).
void convertFloat32ToFloat16(const float* source, void* destination, std::size_t count);

// Elements 0 ..< count by linear index, each through its single-precision
// value; `destination` is a handle, so the writes land in its storage. Works
// for any strides and element types. A count beyond either array throws
// std::invalid_argument.
void copyElementsViaNumbers(const platform::ml::MultiArray& source, platform::ml::MultiArray destination,
                            std::size_t count);

}  // namespace coravox
