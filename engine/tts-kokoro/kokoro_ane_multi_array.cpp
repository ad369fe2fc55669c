/*
 * Builds, copies and reads multi-dimensional arrays on buffers allocated here with alignment, zero
 * fill and spare room. The value builders compare the count with the shape first, then allocate
 * through makeAlignedMultiArray and fill the buffer. float16Copy and float32Copy share legacyCopy,
 * which converts in bulk when both arrays are dense and otherwise goes element by element through
 * copyElementsViaNumbers. Code that counts or indexes elements first passes the array through
 * legacyElementView, so a rank-0 array behaves like one element.
 */
#include "engine/tts-kokoro/kokoro_ane_multi_array.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/ml/float16.h"
#include "platform/ml/ml_error.h"

namespace coravox {

namespace ml = platform::ml;

namespace {

constexpr std::size_t kLegacySpareBytes = 16384;

[[noreturn]] void legacyFailShape(const std::string& message) {
    throw ml::MLError(ml::MLError::Kind::invalidArray, message);
}

// The product starts at 1, so an empty shape gives 1 and {2, 0} gives 0. Dimensions are multiplied
// left to right: {2^40, 2^40, 0} is refused because 2^80 overflows before the zero is reached,
// while {0, 2^40, 2^40} gives 0.
std::size_t legacyElementCount(const ml::MultiArray::Shape& shape) {
    std::size_t count = 1;
    for (std::int64_t dimension : shape) {
        // This has to come before the cast below, which would turn -1 into the largest
        // std::size_t.
        if (dimension < 0) legacyFailShape("negative dimension in shape " + ml::describeShape(shape));
        if (__builtin_mul_overflow(count, static_cast<std::size_t>(dimension), &count)) {
            legacyFailShape("shape " + ml::describeShape(shape) + " is too large");
        }
    }
    return count;
}

void legacyCheckCount(std::size_t given, const ml::MultiArray::Shape& shape, std::size_t expected,
                      const char* what) {
    if (given != expected) {
        throw std::invalid_argument(std::to_string(given) + " " + what + " for shape " + ml::describeShape(shape) +
                                    " of " + std::to_string(expected) + " elements");
    }
}

// MultiArray counts no element in a rank-0 array; these helpers count one, so
// they reach it through a one-element view (which checks the storage holds it).
ml::MultiArray legacyElementView(const ml::MultiArray& array) {
    if (!array.shape().empty()) return array;
    // The view shares the storage of the rank-0 array, so legacyCopy can write through the view
    // and still return the original array with its empty shape.
    return array.view(0, {1}, {1});
}

}  // namespace

ml::MultiArray makeAlignedMultiArray(const ml::MultiArray::Shape& shape, ml::MultiArrayDataType dataType) {
    switch (dataType) {
    case ml::MultiArrayDataType::float16:
    case ml::MultiArrayDataType::float32:
    case ml::MultiArrayDataType::int32:
    case ml::MultiArrayDataType::float64: break;
    // Other element types skip the aligned, padded buffer and get whatever storage the MultiArray
    // constructor allocates.
    default: return ml::MultiArray(shape, dataType);
    }
    const std::size_t count = legacyElementCount(shape);
    std::size_t bytes = 0;
    // aligned_alloc wants a multiple of the alignment; the rounding stays zeroed too.
    if (__builtin_mul_overflow(count, ml::elementSize(dataType), &bytes) ||
        __builtin_add_overflow(bytes, kLegacySpareBytes + (ml::kMultiArrayAlignment - 1), &bytes)) {
        legacyFailShape("shape " + ml::describeShape(shape) + " is too large");
    }
    // Adding alignment minus one and then cutting down to a multiple rounds up, so the data and
    // the spare bytes still fit. Six float32 values with an alignment of 64: 24 + 16384 + 63 =
    // 16471, cut to 16448, which covers the 16408 needed.
    bytes -= bytes % ml::kMultiArrayAlignment;
    void* data = std::aligned_alloc(ml::kMultiArrayAlignment, bytes);
    if (!data) throw std::bad_alloc();
    std::memset(data, 0, bytes);
    // The array frees the buffer through its deleter once wrapping has returned; if wrapping
    // throws, the buffer must be freed here or it leaks.
    try {
        return ml::MultiArray::wrapping(data, bytes, shape, dataType, ml::MultiArray::contiguousStrides(shape),
                                        [](void* p) { std::free(p); });
    } catch (...) {
        std::free(data);
        throw;
    }
}

void convertFloat32ToFloat16(const float* source, void* destination, std::size_t count) {
    ml::convertFloat32ToFloat16(source, static_cast<ml::Float16*>(destination), count);
}

ml::MultiArray float16MultiArray(const ml::MultiArray::Shape& shape, std::span<const float> values) {
    // The arguments are evaluated first, so a bad shape throws MLError before the counts are
    // compared, and a wrong count throws before anything is allocated.
    legacyCheckCount(values.size(), shape, legacyElementCount(shape), "values");
    ml::MultiArray array = makeAlignedMultiArray(shape, ml::MultiArrayDataType::float16);
    convertFloat32ToFloat16(values.data(), array.dataPointer(), values.size());
    return array;
}

ml::MultiArray float32MultiArray(const ml::MultiArray::Shape& shape, std::span<const float> values) {
    legacyCheckCount(values.size(), shape, legacyElementCount(shape), "values");
    ml::MultiArray array = makeAlignedMultiArray(shape, ml::MultiArrayDataType::float32);
    // An empty span may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!values.empty()) std::memcpy(array.dataPointer(), values.data(), values.size_bytes());
    return array;
}

ml::MultiArray int32MultiArray(const ml::MultiArray::Shape& shape, std::span<const std::int32_t> values) {
    legacyCheckCount(values.size(), shape, legacyElementCount(shape), "values");
    ml::MultiArray array = makeAlignedMultiArray(shape, ml::MultiArrayDataType::int32);
    if (!values.empty()) std::memcpy(array.dataPointer(), values.data(), values.size_bytes());
    return array;
}

ml::MultiArray attentionMaskOnes(std::int64_t count) {
    const ml::MultiArray::Shape shape{1, count};
    // Sizing the vector through legacyElementCount makes a negative count throw MLError instead of
    // becoming a huge vector size.
    const std::vector<std::int32_t> ones(legacyElementCount(shape), 1);
    return int32MultiArray(shape, ones);
}

bool isRowMajorContiguous(const ml::MultiArray& array) {
    const ml::MultiArray::Shape& shape = array.shape();
    const ml::MultiArray::Shape& strides = array.strides();
    if (strides.size() != shape.size()) return false;
    std::int64_t expected = 1;
    bool beyondRange = false;  // no stride can equal an expected stride past int64
    // Walks from the innermost dimension outwards, tracking the stride a dense array would have.
    // Shape {2, 1, 4} with strides {6, 100, 1}: the 4 matches stride 1 and raises the expected
    // stride to 4, the 1 is skipped whatever its stride, and the 2 fails because 6 is not 4. A
    // rank-0 array has nothing to check and counts as dense.
    for (std::size_t i = shape.size(); i-- > 0;) {
        if (shape[i] < 2) continue;
        if (beyondRange || strides[i] != expected) return false;
        // An overflow is recorded, not refused, since it matters only if another dimension of size
        // 2 or more follows further out.
        beyondRange = __builtin_mul_overflow(expected, shape[i], &expected);
    }
    return true;
}

void copyElementsViaNumbers(const ml::MultiArray& source, ml::MultiArray destination, std::size_t count) {
    const ml::MultiArray from = legacyElementView(source);
    ml::MultiArray to = legacyElementView(destination);
    // Both limits are checked before the first write, so a refused call leaves the destination as
    // it was.
    if (count > from.count() || count > to.count()) {
        throw std::invalid_argument("copying " + std::to_string(count) + " elements from " +
                                    std::to_string(from.count()) + " into " + std::to_string(to.count()));
    }
    for (std::size_t i = 0; i < count; ++i) to.setValue(i, static_cast<float>(from.value(i)));
}

namespace {

ml::MultiArray legacyCopy(const ml::MultiArray& source, const ml::MultiArray::Shape& shape,
                          ml::MultiArrayDataType target) {
    const std::size_t count = legacyElementCount(shape);
    const ml::MultiArray from = legacyElementView(source);
    legacyCheckCount(from.count(), shape, count, "source elements");
    ml::MultiArray result = makeAlignedMultiArray(shape, target);
    ml::MultiArray to = legacyElementView(result);
    // With nothing to copy, the data pointers are not touched.
    if (count == 0) return result;
    // The bulk routes walk memory from the first element on, which equals linear-index order only
    // when both sides are dense; a strided source would hand over the elements it is meant to
    // skip.
    if (isRowMajorContiguous(from) && isRowMajorContiguous(to)) {
        if (from.dataType() == target) {
            std::memcpy(to.dataPointer(), from.dataPointer(), count * ml::elementSize(target));
            return result;
        }
        if (from.dataType() == ml::MultiArrayDataType::float32 && target == ml::MultiArrayDataType::float16) {
            convertFloat32ToFloat16(from.dataAs<float>(), to.dataPointer(), count);
            return result;
        }
        if (from.dataType() == ml::MultiArrayDataType::float16 && target == ml::MultiArrayDataType::float32) {
            ml::convertFloat16ToFloat32(from.dataAs<ml::Float16>(), to.dataAs<float>(), count);
            return result;
        }
    }
    // Reached by strided sources and by type pairs without a bulk route, such as int32 to float16.
    copyElementsViaNumbers(from, to, count);
    return result;
}

}  // namespace

ml::MultiArray float16Copy(const ml::MultiArray& source, const ml::MultiArray::Shape& shape) {
    return legacyCopy(source, shape, ml::MultiArrayDataType::float16);
}

ml::MultiArray float32Copy(const ml::MultiArray& source, const ml::MultiArray::Shape& shape) {
    return legacyCopy(source, shape, ml::MultiArrayDataType::float32);
}

std::vector<float> floatValues(const ml::MultiArray& array) {
    const ml::MultiArray from = legacyElementView(array);
    const std::size_t count = from.count();
    std::vector<float> result(count);
    if (count == 0) return result;
    if (isRowMajorContiguous(from) && from.dataType() == ml::MultiArrayDataType::float32) {
        std::memcpy(result.data(), from.dataPointer(), count * sizeof(float));
    } else if (isRowMajorContiguous(from) && from.dataType() == ml::MultiArrayDataType::float16) {
        ml::convertFloat16ToFloat32(from.dataAs<ml::Float16>(), result.data(), count);
    } else {
        // Strided arrays and the remaining types are read one by one through their linear index,
        // each narrowed to float.
        for (std::size_t i = 0; i < count; ++i) result[i] = static_cast<float>(from.value(i));
    }
    return result;
}

}  // namespace coravox
