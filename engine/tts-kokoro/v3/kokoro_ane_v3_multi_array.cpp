/*
 * Builds new arrays from value lists and converts existing arrays to float16, float32 or a plain
 * float vector. The builders compare the shape's element count with the number of values before
 * they allocate, then hand the new storage to a copier. The copies split on v3IsDense: a strided
 * source is first flattened by v3FloatValues and passed to a builder, while a dense one is
 * converted straight into the result, in bulk where the type pair has a bulk route and element by
 * element otherwise. No state is kept between calls.
 */
#include "engine/tts-kokoro/v3/kokoro_ane_v3_multi_array.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "engine/tts-kokoro/kokoro_ane_multi_array.h"
#include "platform/ml/float16.h"
#include "platform/ml/ml_error.h"

namespace coravox {

namespace ml = platform::ml;

namespace {

// The sign is tested before the cast, since -1 as std::size_t would become a huge factor. The
// product grows from left to right, so {0, 2^40, 2^40} counts 0, while {2^40, 2^40, 0} throws
// before its zero is reached.
std::size_t v3ElementCount(const ml::MultiArray::Shape& shape) {
    std::size_t count = 1;
    for (std::int64_t dimension : shape) {
        if (dimension < 0) {
            throw ml::MLError(ml::MLError::Kind::invalidArray, "negative dimension in shape " + ml::describeShape(shape));
        }
        if (__builtin_mul_overflow(count, static_cast<std::size_t>(dimension), &count)) {
            throw ml::MLError(ml::MLError::Kind::invalidArray, "shape " + ml::describeShape(shape) + " is too large");
        }
    }
    return count;
}

// MultiArray counts no element in a rank-0 array; these helpers count one, so
// they reach it through a one-element view (which checks the storage holds it).
ml::MultiArray v3ElementView(const ml::MultiArray& array) {
    if (!array.shape().empty()) return array;
    return array.view(0, {1}, {1});
}

template <class Value>
void v3CopyRaw(const Value* source, void* destination, std::size_t count) {
    // An empty list may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (count == 0 || source == destination) return;
    std::memcpy(destination, source, count * sizeof(Value));
}

}  // namespace

namespace v3detail {

std::size_t checkedValueCount(const ml::MultiArray::Shape& shape, std::size_t valueCount) {
    const std::size_t count = v3ElementCount(shape);
    if (count != valueCount) {
        throw std::invalid_argument(std::to_string(valueCount) + " values for shape " + ml::describeShape(shape) +
                                    " of " + std::to_string(count) + " elements");
    }
    return count;
}

}  // namespace v3detail

bool v3IsDense(const ml::MultiArray& array) {
    const ml::MultiArray::Shape& shape = array.shape();
    const ml::MultiArray::Shape& strides = array.strides();
    std::int64_t expected = 1;
    bool beyondRange = false;  // no stride can equal an expected stride past int64
    // Runs from the last axis outwards. Shape {2, 3} must have strides 1, then 3. For {2, 0} the
    // expected stride falls to 0 after the last axis, so the first axis passes only with stride 0.
    // Axes of size 0 or 1 are not compared, because no step is taken along them.
    for (std::size_t i = shape.size(); i-- > 0;) {
        if (shape[i] >= 2 && (beyondRange || i >= strides.size() || strides[i] != expected)) return false;
        if (!beyondRange) beyondRange = __builtin_mul_overflow(expected, shape[i], &expected);
    }
    return true;
}

void v3CopyElementsViaNumbers(const ml::MultiArray& source, ml::MultiArray destination, std::size_t count) {
    const ml::MultiArray from = v3ElementView(source);
    // The destination arrives by value, but the handle shares its storage with the caller's array,
    // so the writes below are seen there.
    ml::MultiArray to = v3ElementView(destination);
    // Checked before the first write, so a refused call leaves the destination unchanged.
    if (count > from.count() || count > to.count()) {
        throw std::invalid_argument("copying " + std::to_string(count) + " elements from " +
                                    std::to_string(from.count()) + " into " + std::to_string(to.count()));
    }
    // The cast narrows even between two wider types: int32 16777217 is written as 16777216.
    for (std::size_t i = 0; i < count; ++i) to.setValue(i, static_cast<float>(from.value(i)));
}

ml::MultiArray v3Float16MultiArray(const ml::MultiArray::Shape& shape, std::span<const float> values) {
    return v3TypedMultiArray(shape, values, ml::MultiArrayDataType::float16,
                             [](const float* source, void* destination, std::size_t count) {
                                 convertFloat32ToFloat16(source, destination, count);
                             });
}

ml::MultiArray v3Float32MultiArray(const ml::MultiArray::Shape& shape, std::span<const float> values) {
    return v3TypedMultiArray(shape, values, ml::MultiArrayDataType::float32, v3CopyRaw<float>);
}

ml::MultiArray v3Int32MultiArray(const ml::MultiArray::Shape& shape, std::span<const std::int32_t> values) {
    return v3TypedMultiArray(shape, values, ml::MultiArrayDataType::int32, v3CopyRaw<std::int32_t>);
}

ml::MultiArray v3AttentionMaskOnes(std::int64_t count) {
    const ml::MultiArray::Shape shape{1, count};
    // Counting through v3ElementCount makes a negative count throw MLError before it can be used
    // as a vector size.
    const std::vector<std::int32_t> ones(v3ElementCount(shape), 1);
    return v3Int32MultiArray(shape, ones);
}

std::vector<float> v3FloatValues(const ml::MultiArray& array) {
    const ml::MultiArray from = v3ElementView(array);
    const std::size_t count = from.count();
    std::vector<float> result(count);
    if (count == 0) return result;
    // The tests use the view, not the argument, so a rank-0 array takes the bulk routes as one
    // element with stride 1.
    if (v3IsDense(from) && from.dataType() == ml::MultiArrayDataType::float32) {
        std::memcpy(result.data(), from.dataPointer(), count * sizeof(float));
    } else if (v3IsDense(from) && from.dataType() == ml::MultiArrayDataType::float16) {
        ml::convertFloat16ToFloat32(from.dataAs<ml::Float16>(), result.data(), count);
    } else {
        // The linear index follows the strides, so this serves dense and strided sources alike.
        for (std::size_t i = 0; i < count; ++i) result[i] = static_cast<float>(from.value(i));
    }
    return result;
}

namespace {

ml::MultiArray v3Copy(const ml::MultiArray::Shape& shape, const ml::MultiArray& source,
                      ml::MultiArrayDataType target) {
    if (!v3IsDense(source)) {
        // The builder compares the counts here, after the source has been read. Strided float16
        // data passes through float32 and back, which keeps its finite values exact, since float32
        // holds each of them.
        const std::vector<float> values = v3FloatValues(source);
        return target == ml::MultiArrayDataType::float16 ? v3Float16MultiArray(shape, values)
                                                         : v3Float32MultiArray(shape, values);
    }
    const ml::MultiArray from = v3ElementView(source);
    const std::size_t count = v3detail::checkedValueCount(shape, from.count());
    ml::MultiArray result(shape, target);
    if (count == 0) return result;
    // Shares the result's storage, so filling it fills the array returned below, including a
    // rank-0 one.
    ml::MultiArray to = v3ElementView(result);
    if (from.dataType() == target) {
        // Equal types are copied as bytes, so no value is rounded.
        std::memcpy(to.dataPointer(), from.dataPointer(), count * ml::elementSize(target));
    } else if (from.dataType() == ml::MultiArrayDataType::float32 && target == ml::MultiArrayDataType::float16) {
        convertFloat32ToFloat16(from.dataAs<float>(), to.dataPointer(), count);
    } else if (from.dataType() == ml::MultiArrayDataType::float16 && target == ml::MultiArrayDataType::float32) {
        ml::convertFloat16ToFloat32(from.dataAs<ml::Float16>(), to.dataAs<float>(), count);
    } else {
        // Serves the remaining dense sources, such as int32 and float64.
        v3CopyElementsViaNumbers(from, to, count);
    }
    return result;
}

}  // namespace

ml::MultiArray v3Float16Copy(const ml::MultiArray::Shape& shape, const ml::MultiArray& source) {
    return v3Copy(shape, source, ml::MultiArrayDataType::float16);
}

ml::MultiArray v3Float32Copy(const ml::MultiArray::Shape& shape, const ml::MultiArray& source) {
    return v3Copy(shape, source, ml::MultiArrayDataType::float32);
}

}  // namespace coravox
