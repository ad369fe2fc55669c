/*
 * Moves elements out of arrays whose memory may be strided or hold another number type. The
 * element count is checked before anything is written; then dense data takes a block copy or bulk
 * conversion where one fits, and the rest is read through a walk over element offsets.
 * leadingFloats and copyArray only allocate a result and pass it to copyLeadingFloats and
 * copyElements, so the count checks live in those two.
 */
#include "engine/tts-pocket/pocket_tts_arrays.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/tts-pocket/pocket_tts_config.h"
#include "platform/ml/float16.h"
#include "platform/ml/ml_error.h"

namespace coravox::PocketTtsArrays {

using platform::ml::Float16;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace {

// Calls visit(offset) for the first `limit` elements in linear order, offset being in elements
// from the first element. Walks the index like an odometer, so no division per element.
template <class Visit>
void pocketWalkOffsets(const MultiArray& array, std::size_t limit, Visit&& visit) {
    const auto& shape = array.shape();
    const auto& strides = array.strides();
    const std::size_t rank = shape.size();
    // The clamp keeps the walk inside the array. A shape with a zero axis has count 0 and leaves
    // here, so the loop can rely on every axis being at least 1.
    limit = std::min(limit, array.count());
    if (limit == 0) return;
    std::vector<std::int64_t> index(rank, 0);
    std::int64_t offset = 0;
    for (std::size_t done = 0;;) {
        visit(offset);
        if (++done == limit) return;
        // The last axis turns fastest. With shape {2, 3} and strides {8, 2} the offsets are 0, 2,
        // 4; then axis 1 wraps to 0 and axis 0 adds 8, giving 8, 10, 12.
        for (std::size_t axis = rank; axis-- > 0;) {
            if (++index[axis] < shape[axis]) {
                offset += strides[axis];
                break;
            }
            // The offset stands shape - 1 steps along this axis, since the step that overflowed
            // was never added.
            offset -= strides[axis] * (shape[axis] - 1);
            index[axis] = 0;
        }
    }
}

// T must be the array's real element type, because base[offset] scales the offset by sizeof(T).
// Large int32 values may lose low bits: 16777217 has no exact float.
template <class T>
void pocketReadAs(const MultiArray& array, float* destination, std::size_t n) {
    const T* base = static_cast<const T*>(array.dataPointer());
    std::size_t i = 0;
    pocketWalkOffsets(array, n, [&](std::int64_t offset) {
        if constexpr (std::is_same_v<T, Float16>) {
            destination[i++] = platform::ml::float16ToFloat32(base[offset]);
        } else {
            destination[i++] = static_cast<float>(base[offset]);
        }
    });
}

// Copies the first n elements of `source` in linear order, bit for bit, to contiguous memory.
template <class Bits>
void pocketGather(const MultiArray& source, void* destination, std::size_t n) {
    const Bits* from = static_cast<const Bits*>(source.dataPointer());
    Bits* to = static_cast<Bits*>(destination);
    pocketWalkOffsets(source, n, [&](std::int64_t offset) { *to++ = from[offset]; });
}

}  // namespace

void copyLeadingFloats(const MultiArray& array, float* destination, std::size_t n, std::string_view output) {
    if (array.count() < n) {
        throw PocketTTSError::processingFailed("PocketTTS " + std::string(output) + " output has " +
                                               std::to_string(array.count()) + " values, expected " +
                                               std::to_string(n));
    }
    const std::size_t available = n;
    // With n of 0 neither pointer is touched, so leadingFloats may pass the data() of an empty
    // vector, which can be null.
    if (available > 0) {
        if (array.isContiguous() && array.dataType() == MultiArrayDataType::float32) {
            std::memcpy(destination, array.dataPointer(), available * sizeof(float));
        } else if (array.isContiguous() && array.dataType() == MultiArrayDataType::float16) {
            platform::ml::convertFloat16ToFloat32(static_cast<const Float16*>(array.dataPointer()), destination,
                                                  available);
        } else {
            // Left for this switch are strided arrays and dense float64 or int32, which have no
            // bulk route above.
            switch (array.dataType()) {
            case MultiArrayDataType::float32: pocketReadAs<float>(array, destination, available); break;
            case MultiArrayDataType::float16: pocketReadAs<Float16>(array, destination, available); break;
            case MultiArrayDataType::float64: pocketReadAs<double>(array, destination, available); break;
            case MultiArrayDataType::int32: pocketReadAs<std::int32_t>(array, destination, available); break;
            }
        }
    }
}

std::vector<float> leadingFloats(const MultiArray& array, std::size_t n, std::string_view output) {
    std::vector<float> values(n);
    copyLeadingFloats(array, values.data(), n, output);
    return values;
}

MultiArray copyArray(const MultiArray& array) {
    MultiArray copy(array.shape(), array.dataType());
    copyElements(array, copy);
    return copy;
}

void copyElements(const MultiArray& source, MultiArray& destination) {
    // Only the counts are compared, not the shapes: {3, 4} copies into {12}, row after row.
    if (source.count() != destination.count()) {
        throw platform::ml::MLError(platform::ml::MLError::Kind::invalidArray,
                                    "cannot copy " + std::to_string(source.count()) + " elements into an array of " +
                                        std::to_string(destination.count()));
    }
    const std::size_t n = source.count();
    if (n == 0) return;
    if (source.dataType() == destination.dataType() && source.isContiguous() && destination.isContiguous()) {
        std::memcpy(destination.dataPointer(), source.dataPointer(), n * platform::ml::elementSize(source.dataType()));
        return;
    }
    if (source.dataType() == destination.dataType() && destination.isContiguous()) {
        // Same type: the elements keep their bits, whatever the source's strides.
        switch (platform::ml::elementSize(source.dataType())) {
        case 2: pocketGather<std::uint16_t>(source, destination.dataPointer(), n); return;
        case 4: pocketGather<std::uint32_t>(source, destination.dataPointer(), n); return;
        case 8: pocketGather<std::uint64_t>(source, destination.dataPointer(), n); return;
        default: break;
        }
    }
    // Reached when the types differ or the destination is strided; value and setValue each resolve
    // the linear index in their own array's layout.
    for (std::size_t i = 0; i < n; ++i) destination.setValue(i, source.value(i));
}

}  // namespace coravox::PocketTtsArrays
