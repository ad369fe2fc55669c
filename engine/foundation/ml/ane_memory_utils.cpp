/*
 * Lays out, allocates, views and copies arrays whose innermost dimension is padded to a tile
 * multiple. The stride calculation is the base: the size functions turn its strides into elements
 * and bytes, and the allocator uses those for the block and the wrapped array. Copying and float16
 * conversion walk two arrays row by row, each through its own strides, so padded and unpadded
 * layouts can be mixed. Apart from the memory blocks, which belong to the arrays that wrap them,
 * no state is kept between calls.
 */
#include "engine/foundation/ml/ane_memory_utils.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/ml/ml_error.h"

namespace coravox::ANEMemoryUtils {

using platform::ml::Float16;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace {

const char* describe(ANEMemoryError::Kind kind) {
    switch (kind) {
    case ANEMemoryError::Kind::allocationFailed: return "allocationFailed";
    case ANEMemoryError::Kind::invalidShape: return "invalidShape";
    case ANEMemoryError::Kind::unsupportedDataType: return "unsupportedDataType";
    }
    return "ANEMemoryError";
}

// Takes the outermost stride times its dimension as the extent, which includes the padding after
// the last row. Strides {32, 1} for {3, 20} give 96 elements, though only 60 are values. A single
// dimension has stride 1, so {20} gives 20 without padding.
std::size_t spanElements(const MultiArray::Shape& shape, const MultiArray::Shape& strides) {
    if (shape.empty()) return 0;
    return static_cast<std::size_t>(strides[0]) * static_cast<std::size_t>(shape[0]);
}

// Calls `visit(sourceOffset, destinationOffset)` for the first element of every
// innermost row, in row-major order; offsets in elements.
template <class Visit>
void forEachRow(const MultiArray::Shape& shape, const MultiArray::Shape& sourceStrides,
                const MultiArray::Shape& destinationStrides, Visit visit) {
    // The shape must not be empty, or this subtraction wraps around.
    const std::size_t outer = shape.size() - 1;
    // The loop below visits a row before it tests any index, so an outer dimension of zero has to
    // be caught first.
    for (std::size_t i = 0; i < outer; ++i) {
        if (shape[i] == 0) return;
    }
    std::vector<std::int64_t> index(outer, 0);
    while (true) {
        std::int64_t s = 0, d = 0;
        for (std::size_t i = 0; i < outer; ++i) {
            s += index[i] * sourceStrides[i];
            d += index[i] * destinationStrides[i];
        }
        visit(s, d);
        // Counts like an odometer: the last outer index advances first, and one that reaches its
        // dimension returns to 0 and carries to the left. For {2, 3, 8} the indices run (0,0),
        // (0,1), (0,2), (1,0) and so on; a carry out of the first index ends the walk.
        std::size_t k = outer;
        while (k > 0) {
            --k;
            if (++index[k] < shape[k]) break;
            index[k] = 0;
            if (k == 0) return;
        }
        // A one-dimensional array has a single row and no index to advance.
        if (outer == 0) return;
    }
}

}  // namespace

ANEMemoryError::ANEMemoryError(Kind kind) : std::runtime_error(describe(kind)), kind_(kind) {}

// Works from the innermost dimension outwards, each stride being the product of the dimensions
// inside it, with only the innermost rounded up. With a tile of 16, {3, 20} rounds 20 to 32 and
// gets strides {32, 1}.
MultiArray::Shape calculateOptimalStrides(const MultiArray::Shape& shape) {
    MultiArray::Shape strides(shape.size());
    std::int64_t product = 1;
    for (std::size_t i = shape.size(); i-- > 0;) {
        strides[i] = product;
        const std::int64_t dimension =
            i + 1 == shape.size() ? (shape[i] + aneTileSize - 1) / aneTileSize * aneTileSize : shape[i];
        product *= dimension;
    }
    return strides;
}

std::size_t getElementSize(MultiArrayDataType dataType) {
    switch (dataType) {
    case MultiArrayDataType::float16: return 2;
    case MultiArrayDataType::float64: return 8;
    default: return 4;
    }
}

std::size_t alignedElementCount(const MultiArray::Shape& shape) {
    // Checked before the sizes are cast to unsigned, where a negative dimension would become a
    // huge count.
    for (std::int64_t dimension : shape) {
        if (dimension < 0) throw ANEMemoryError(ANEMemoryError::Kind::invalidShape);
    }
    return spanElements(shape, calculateOptimalStrides(shape));
}

std::size_t alignedByteCount(const MultiArray::Shape& shape, MultiArrayDataType dataType) {
    const std::size_t bytes = alignedElementCount(shape) * getElementSize(dataType);
    // Rounds up because aligned_alloc expects a size that is a multiple of the alignment. The
    // lower bound covers arrays without elements: a request for 0 bytes may return null, which
    // would look like a failed allocation.
    return std::max<std::size_t>((bytes + aneAlignment - 1) / aneAlignment * aneAlignment, aneAlignment);
}

// Without `zeroClear` the contents are indeterminate, and the caller must write each element
// before reading it.
MultiArray createAlignedArray(const MultiArray::Shape& shape, MultiArrayDataType dataType, bool zeroClear) {
    const std::size_t bytes = alignedByteCount(shape, dataType);
    void* memory = std::aligned_alloc(aneAlignment, bytes);
    if (!memory) throw ANEMemoryError(ANEMemoryError::Kind::allocationFailed);
    if (zeroClear) std::memset(memory, 0, bytes);
    try {
        // On success the array owns the block and releases it through this deleter. If building
        // the strides or the array throws, the handler frees the block instead, so a wrapping that
        // fails must not have run the deleter.
        return MultiArray::wrapping(memory, bytes, shape, dataType, calculateOptimalStrides(shape),
                                    [](void* p) { std::free(p); });
    } catch (...) {
        std::free(memory);
        throw;
    }
}

// `offset` counts elements, not bytes, and is added to the view's span before comparing with the
// source's span, padding included.
MultiArray createZeroCopyView(const MultiArray& source, std::int64_t offset, const MultiArray::Shape& shape,
                              const std::optional<MultiArray::Shape>& strides) {
    const MultiArray::Shape viewStrides = strides.value_or(calculateOptimalStrides(shape));
    // The sign is tested here because the cast to unsigned further down would hide a negative
    // offset.
    if (viewStrides.size() != shape.size() || offset < 0) throw ANEMemoryError(ANEMemoryError::Kind::invalidShape);
    const std::size_t needed = spanElements(shape, viewStrides);
    const std::size_t available = spanElements(source.shape(), source.strides());
    if (available < needed + static_cast<std::size_t>(offset)) throw ANEMemoryError(ANEMemoryError::Kind::invalidShape);
    try {
        return source.view(offset, shape, viewStrides);
    } catch (const platform::ml::MLError&) {
        // Strides that reach past the storage although the first-stride check passed.
        throw ANEMemoryError(ANEMemoryError::Kind::invalidShape);
    }
}

void strideAwareCopy(const MultiArray& source, MultiArray& destination) {
    const auto& shape = source.shape();
    // Returns before the checks below, since back() on an empty stride list is undefined.
    if (shape.empty()) return;
    if (source.dataType() != destination.dataType()) throw ANEMemoryError(ANEMemoryError::Kind::unsupportedDataType);
    // Rows are copied as blocks of bytes, so the innermost elements must be adjacent in both
    // arrays; the outer strides may differ.
    if (shape != destination.shape() || source.strides().back() != 1 || destination.strides().back() != 1) {
        throw ANEMemoryError(ANEMemoryError::Kind::invalidShape);
    }
    if (source.count() == 0) return;
    const std::size_t size = getElementSize(source.dataType());
    const auto* from = static_cast<const std::byte*>(source.dataPointer());
    auto* to = static_cast<std::byte*>(destination.dataPointer());
    if (source.strides() == destination.strides()) {
        // Equal layouts: one move over every reachable element.
        std::memmove(to, from, source.bytes().size());
        return;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(shape.back()) * size;
    // For {2, 20} with strides {20, 1} and {32, 1}, the rows start at (0, 0) and (20, 32). Padding
    // in the destination is left as it was, and memcpy requires that the rows do not overlap.
    forEachRow(shape, source.strides(), destination.strides(), [&](std::int64_t s, std::int64_t d) {
        std::memcpy(to + d * static_cast<std::int64_t>(size), from + s * static_cast<std::int64_t>(size), rowBytes);
    });
}

MultiArray convertToFloat16(const MultiArray& source) {
    if (source.dataType() != MultiArrayDataType::float32) {
        throw ANEMemoryError(ANEMemoryError::Kind::unsupportedDataType);
    }
    // Clearing is skipped because the conversion writes every element; only the padding between
    // rows stays unset.
    MultiArray result = createAlignedArray(source.shape(), MultiArrayDataType::float16, false);
    const auto& shape = source.shape();
    if (source.count() == 0) return result;
    const float* from = source.dataAs<float>();
    Float16* to = result.dataAs<Float16>();
    const std::int64_t row = shape.back();
    const std::int64_t sourceStep = source.strides().back();
    const std::int64_t destinationStep = result.strides().back();
    // Row by row through each array's own strides: the padded result's rows
    // start at multiples of its tile-rounded stride, not where a flat run would put them.
    forEachRow(shape, source.strides(), result.strides(), [&](std::int64_t s, std::int64_t d) {
        // The bulk conversion needs adjacent elements on both sides. A source with an innermost
        // stride of 2, say, is read at s, s + 2, s + 4 and converted one value at a time.
        if (sourceStep == 1 && destinationStep == 1) {
            platform::ml::convertFloat32ToFloat16(from + s, to + d, static_cast<std::size_t>(row));
        } else {
            for (std::int64_t k = 0; k < row; ++k) to[d + k * destinationStep] = platform::ml::float32ToFloat16(from[s + k * sourceStep]);
        }
    });
    return result;
}

}  // namespace coravox::ANEMemoryUtils
