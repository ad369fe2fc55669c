#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "platform/ml/multi_array.h"

namespace coravox {

// Aligned arrays for the neural engine: storage aligned to 64 bytes and the
// innermost dimension padded to whole tiles of 16 elements.
namespace ANEMemoryUtils {

inline constexpr std::size_t aneAlignment = 64;
inline constexpr std::int64_t aneTileSize = 16;

class ANEMemoryError : public std::runtime_error {
public:
    enum class Kind { allocationFailed, invalidShape, unsupportedDataType };
    explicit ANEMemoryError(Kind kind);
    Kind kind() const { return kind_; }
    friend bool operator==(const ANEMemoryError& a, const ANEMemoryError& b) { return a.kind_ == b.kind_; }

private:
    Kind kind_;
};

// Row-major strides with the last dimension rounded up to a multiple of 16:
// [2, 3, 20] gives [96, 32, 1]; a single dimension always gets [1].
platform::ml::MultiArray::Shape calculateOptimalStrides(const platform::ml::MultiArray::Shape& shape);

// 2 bytes for float16, 8 for float64, 4 for the others.
std::size_t getElementSize(platform::ml::MultiArrayDataType dataType);

// Elements the storage of an aligned array of this shape covers (first stride
// × first dimension, 0 for an empty shape) and its bytes (rounded up to a
// multiple of 64, at least 64).
std::size_t alignedElementCount(const platform::ml::MultiArray::Shape& shape);
std::size_t alignedByteCount(const platform::ml::MultiArray::Shape& shape, platform::ml::MultiArrayDataType dataType);

// A new array with the optimal strides over freshly allocated 64-byte aligned
// memory, zero-filled when asked. Throws ANEMemoryError(allocationFailed) when
// no memory is available.
platform::ml::MultiArray createAlignedArray(const platform::ml::MultiArray::Shape& shape,
                                            platform::ml::MultiArrayDataType dataType, bool zeroClear);

// A view over `source`'s memory from `offset` elements, with the given strides
// or the optimal ones of `shape`. Throws ANEMemoryError(invalidShape) when the
// view needs more than the source covers.
platform::ml::MultiArray createZeroCopyView(const platform::ml::MultiArray& source, std::int64_t offset,
                                            const platform::ml::MultiArray::Shape& shape,
                                            const std::optional<platform::ml::MultiArray::Shape>& strides);

// Copies every element of `source` into `destination`: both of one shape and
// type with an innermost stride of 1 (else ANEMemoryError(invalidShape), or
// unsupportedDataType for differing types). One block for equal strides, one
// block per innermost row otherwise.
void strideAwareCopy(const platform::ml::MultiArray& source, platform::ml::MultiArray& destination);

// A new aligned float16 array of the same shape holding the source's values,
// element by element through both arrays' strides. Only float32 sources;
// others throw ANEMemoryError(unsupportedDataType).
platform::ml::MultiArray convertToFloat16(const platform::ml::MultiArray& source);

}  // namespace ANEMemoryUtils

}  // namespace coravox
