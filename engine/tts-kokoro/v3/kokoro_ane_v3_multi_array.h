#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "platform/ml/multi_array.h"

// Array builders and converters of the V3 pipeline. Arrays come from
// MultiArray's own allocation (no spare bytes). Element counts are the product
// of the shape, 1 for an empty shape; a value list or dense source whose count
// differs from the shape's throws std::invalid_argument, and a negative
// dimension or a size that overflows throws MLError(invalidArray).
namespace coravox {

// Dense for the V3 helpers: every dimension of size 2 or more has the row-major
// stride, the expected stride being multiplied by every size (0 included).
bool v3IsDense(const platform::ml::MultiArray& array);

// Elements 0 ..< count by linear index, each through its single-precision
// value; a count beyond either array throws std::invalid_argument.
void v3CopyElementsViaNumbers(const platform::ml::MultiArray& source, platform::ml::MultiArray destination,
                              std::size_t count);

namespace v3detail {
// The shape's element count once it equals `valueCount`.
std::size_t checkedValueCount(const platform::ml::MultiArray::Shape& shape, std::size_t valueCount);
}  // namespace v3detail

// A new array of the shape and type; `copy(values.data(), storage, count)`
// moves the raw values into its storage.
template <class Value, class Copier>
platform::ml::MultiArray v3TypedMultiArray(const platform::ml::MultiArray::Shape& shape,
                                           std::span<const Value> values, platform::ml::MultiArrayDataType dataType,
                                           Copier&& copy) {
    const std::size_t count = v3detail::checkedValueCount(shape, values.size());
    platform::ml::MultiArray array(shape, dataType);
    std::forward<Copier>(copy)(values.data(), array.dataPointer(), count);
    return array;
}

platform::ml::MultiArray v3Float16MultiArray(const platform::ml::MultiArray::Shape& shape,
                                             std::span<const float> values);
platform::ml::MultiArray v3Float32MultiArray(const platform::ml::MultiArray::Shape& shape,
                                             std::span<const float> values);
platform::ml::MultiArray v3Int32MultiArray(const platform::ml::MultiArray::Shape& shape,
                                           std::span<const std::int32_t> values);

// Int32 ones of shape [1, count].
platform::ml::MultiArray v3AttentionMaskOnes(std::int64_t count);

// A new array of the shape holding the source's elements in linear-index order.
platform::ml::MultiArray v3Float16Copy(const platform::ml::MultiArray::Shape& shape,
                                       const platform::ml::MultiArray& source);
platform::ml::MultiArray v3Float32Copy(const platform::ml::MultiArray::Shape& shape,
                                       const platform::ml::MultiArray& source);

// Every element as a float, in linear-index order.
std::vector<float> v3FloatValues(const platform::ml::MultiArray& array);

}  // namespace coravox
