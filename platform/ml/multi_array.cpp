/*
 * Implements a typed, strided n-dimensional array over reference-counted memory. An array holds a
 * shared, constant layout (shape, strides, type, start address) that in turn holds the storage, so
 * views and their source see the same elements and keep the memory alive together. Bounds are
 * settled in two places: construction proves that every reachable element lies inside the storage,
 * and element access turns a checked index into an offset before readAt or writeAt touches memory.
 * Failures are thrown as MLError of kind invalidArray, except a failed allocation, which is
 * std::bad_alloc.
 */
#include "platform/ml/multi_array.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "platform/ml/float16.h"
#include "platform/ml/ml_error.h"

namespace platform::ml {

namespace {

std::string describe(const MultiArray::Shape& values) { return describeShape(values); }

[[noreturn]] void fail(const std::string& message) { throw MLError(MLError::Kind::invalidArray, message); }

// Number of elements in a shape: [2, 3] gives 6. An empty shape counts as 0 elements, not as a
// scalar with one.
std::size_t checkedCount(const MultiArray::Shape& shape) {
    if (shape.empty()) return 0;
    std::size_t count = 1;
    for (std::int64_t dimension : shape) {
        // Has to come before the cast below, which would turn -1 into a huge unsigned number.
        if (dimension < 0) fail("negative dimension in shape " + describe(shape));
        if (__builtin_mul_overflow(count, static_cast<std::size_t>(dimension), &count)) {
            fail("shape " + describe(shape) + " is too large");
        }
    }
    return count;
}

// Next multiple of "unit": 65 with a unit of 64 gives (65 + 63) / 64 * 64 = 128, while 64 stays
// 64.
std::size_t roundUp(std::size_t value, std::size_t unit) { return (value + unit - 1) / unit * unit; }

}  // namespace

std::string describeShape(const std::vector<std::int64_t>& shape) {
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i) text += ", ";
        text += std::to_string(shape[i]);
    }
    return text + "]";
}

std::int32_t rawValue(MultiArrayDataType type) { return static_cast<std::int32_t>(type); }

std::size_t elementSize(MultiArrayDataType type) {
    // The low 16 bits of a type's raw value are its width in bits, so 32 there gives 4 bytes. The
    // bits above them are masked off.
    return static_cast<std::size_t>(static_cast<std::int32_t>(type) & 0xFFFF) / 8;
}

std::string_view dataTypeName(MultiArrayDataType type) {
    switch (type) {
    case MultiArrayDataType::float64: return "float64";
    case MultiArrayDataType::float32: return "float32";
    case MultiArrayDataType::float16: return "float16";
    case MultiArrayDataType::int32: return "int32";
    }
    // Reached for a raw number cast to the enum that matches no enumerator.
    return "unknown";
}

// Owns one block of memory and runs its deallocator once, when the last array or view using it
// goes. Copying is deleted because two owners would release the block twice. With an empty
// deallocator the memory stays the caller's to free.
struct MultiArray::Storage {
    void* data = nullptr;
    std::size_t byteCount = 0;
    Deallocator deallocator;

    Storage(void* d, std::size_t n, Deallocator release) : data(d), byteCount(n), deallocator(std::move(release)) {}
    ~Storage() {
        if (deallocator) deallocator(data);
    }
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;
};

MultiArray::MultiArray(Shape shape, MultiArrayDataType dataType) {
    Layout layout;
    // The count and strides are taken from "shape" before it is moved into the layout.
    layout.count = checkedCount(shape);
    layout.strides = contiguousStrides(shape);
    layout.shape = std::move(shape);
    layout.dataType = dataType;
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(layout.count, elementSize(dataType), &bytes)) {
        fail("shape " + describe(layout.shape) + " is too large");
    }
    // aligned_alloc wants a size that is a multiple of the alignment. The lower limit of one unit
    // gives even an array without elements a real address.
    const std::size_t allocation = std::max(roundUp(bytes, kMultiArrayAlignment), kMultiArrayAlignment);
    void* data = std::aligned_alloc(kMultiArrayAlignment, allocation);
    if (!data) throw std::bad_alloc();
    // New arrays read as zero until written.
    std::memset(data, 0, allocation);
    layout.storage = std::make_shared<Storage>(data, allocation, [](void* p) { std::free(p); });
    layout.address = data;
    layout.contiguous = true;
    layout_ = std::make_shared<const Layout>(std::move(layout));
}

// Builds an array over existing storage, for wrapped memory and for views. Nothing is kept unless
// all checks pass.
MultiArray::MultiArray(std::shared_ptr<Storage> storage, std::size_t byteOffset, Shape shape, Shape strides,
                       MultiArrayDataType dataType) {
    Layout layout;
    layout.count = checkedCount(shape);
    layout.shape = std::move(shape);
    layout.strides = std::move(strides);
    layout.dataType = dataType;
    // Must precede extentElements, which indexes the strides by the dimensions of the shape.
    if (layout.strides.size() != layout.shape.size()) {
        fail("strides " + describe(layout.strides) + " do not match shape " + describe(layout.shape));
    }
    for (std::int64_t stride : layout.strides) {
        if (stride < 0) fail("negative stride in " + describe(layout.strides));
    }
    // Every reachable element must lie inside the storage.
    const std::size_t extent = extentElements(layout);
    std::size_t bytes = 0;
    // The offset is compared first so that the subtraction cannot wrap below zero. Example: a
    // float32 array of shape [2, 2] with strides [3, 1] reaches 5 elements, or 20 bytes. In 24
    // bytes of storage it fits at offset 4 but not at offset 8, where 16 bytes are left.
    if (__builtin_mul_overflow(extent, elementSize(dataType), &bytes) || byteOffset > storage->byteCount ||
        bytes > storage->byteCount - byteOffset) {
        fail("an array of shape " + describe(layout.shape) + " and strides " + describe(layout.strides) +
             " does not fit its storage");
    }
    layout.address = static_cast<std::byte*>(storage->data) + byteOffset;
    layout.byteOffset = byteOffset;
    layout.contiguous = hasContiguousStrides(layout.shape, layout.strides);
    // Moved last, because the lines above still read the storage.
    layout.storage = std::move(storage);
    layout_ = std::make_shared<const Layout>(std::move(layout));
}

// Takes over the memory along with its deallocator. If the shape or strides are then refused, the
// storage is destroyed during the throw and the deallocator runs, so the caller must not free the
// memory again. A null pointer is refused before that, and the deallocator is not called.
MultiArray MultiArray::wrapping(void* data, std::size_t byteCount, Shape shape, MultiArrayDataType dataType,
                                Shape strides, Deallocator deallocator) {
    if (!data) fail("no memory to wrap");
    auto storage = std::make_shared<Storage>(data, byteCount, std::move(deallocator));
    return MultiArray(std::move(storage), 0, std::move(shape), std::move(strides), dataType);
}

// The offset counts elements from this array's own start, so views nest: in float32, element 3 of
// a view that starts at element 2 lies at 12 + 8 = 20 bytes. The limit is the end of the storage,
// not of this array, so a view may reach beyond its source.
MultiArray MultiArray::view(std::int64_t elementOffset, Shape shape, Shape strides) const {
    if (elementOffset < 0) fail("negative view offset");
    std::size_t offsetBytes = 0;
    if (__builtin_mul_overflow(static_cast<std::size_t>(elementOffset), elementSize(dataType()), &offsetBytes) ||
        __builtin_add_overflow(offsetBytes, layout_->byteOffset, &offsetBytes)) {
        fail("view offset too large");
    }
    return MultiArray(layout_->storage, offsetBytes, std::move(shape), std::move(strides), dataType());
}

// Row-major strides, last dimension fastest: [2, 3, 4] gives [12, 4, 1]. A zero dimension counts
// as 1 here, so [2, 0, 4] gives [4, 4, 1] instead of zero strides.
MultiArray::Shape MultiArray::contiguousStrides(const Shape& shape) {
    Shape strides(shape.size());
    std::int64_t product = 1;
    for (std::size_t i = shape.size(); i-- > 0;) {
        strides[i] = product;
        product *= std::max<std::int64_t>(shape[i], 1);
    }
    return strides;
}

bool MultiArray::hasContiguousStrides(const Shape& sizes, const Shape& steps) {
    std::int64_t expected = 1;
    for (std::size_t i = sizes.size(); i-- > 0;) {
        // The stride of a dimension of size 1 is never stepped along, so it may be anything: [1,
        // 4] with strides [99, 1] is still contiguous.
        if (sizes[i] > 1 && steps[i] != expected) return false;
        expected *= sizes[i];
    }
    return true;
}

// Elements from the first to the last reachable one, gaps included: shape [2, 3] with strides [4,
// 1] gives 1 * 4 + 2 * 1 + 1 = 7, not 6.
std::size_t MultiArray::extentElements(const Layout& layout) {
    // Also guards the "- 1" below, which a zero dimension would turn into a huge unsigned number.
    if (layout.count == 0) return 0;
    std::size_t last = 0;
    for (std::size_t i = 0; i < layout.shape.size(); ++i) {
        std::size_t term = 0;
        if (__builtin_mul_overflow(static_cast<std::size_t>(layout.shape[i] - 1),
                                   static_cast<std::size_t>(layout.strides[i]), &term) ||
            __builtin_add_overflow(last, term, &last)) {
            fail("strides " + describe(layout.strides) + " reach too far");
        }
    }
    return last + 1;
}

// For an array with gaps the span covers them too, and they may hold elements of another view.
std::span<std::byte> MultiArray::mutableBytes() {
    return {static_cast<std::byte*>(address()), extentElements(*layout_) * elementSize(dataType())};
}

std::span<const std::byte> MultiArray::bytes() const {
    return {static_cast<const std::byte*>(address()), extentElements(*layout_) * elementSize(dataType())};
}

// Runs to the end of the storage, so it can exceed the size of bytes(), for instance by the
// padding of an owned array.
std::size_t MultiArray::bytesAvailable() const { return layout_->storage->byteCount - layout_->byteOffset; }

void MultiArray::failElementType(MultiArrayDataType type) const {
    fail("a " + std::string(dataTypeName(dataType())) + " array read as " + std::string(dataTypeName(type)));
}

// Maps a row-major position to an offset in elements by peeling off dimensions from the last.
// Shape [2, 3] with strides [4, 1], index 4: 4 % 3 = 1 adds 1, the rest is 1, and 1 % 2 = 1 adds
// 4, giving 5.
std::int64_t MultiArray::elementOffset(std::size_t linearIndex) const {
    const std::size_t elements = count();
    const Shape& sizes = shape();
    const Shape& steps = strides();
    // Rejects every index of an empty array, which also keeps a zero dimension out of the modulo
    // below.
    if (linearIndex >= elements) {
        fail("linear index " + std::to_string(linearIndex) + " outside " + std::to_string(elements) + " elements");
    }
    // Without gaps the logical position is the offset.
    if (layout_->contiguous) return static_cast<std::int64_t>(linearIndex);
    std::int64_t offset = 0;
    std::size_t rest = linearIndex;
    for (std::size_t i = sizes.size(); i-- > 0;) {
        const auto dimension = static_cast<std::size_t>(sizes[i]);
        offset += static_cast<std::int64_t>(rest % dimension) * steps[i];
        rest /= dimension;
    }
    return offset;
}

// Sum of index times stride: [1, 2] with strides [4, 1] gives 6. The number of dimensions is
// checked first because the loop reads the shape and strides by the index's length.
std::int64_t MultiArray::elementOffset(std::span<const std::int64_t> index) const {
    const Shape& sizes = shape();
    const Shape& steps = strides();
    if (index.size() != sizes.size()) {
        fail("an index of " + std::to_string(index.size()) + " dimensions for shape " + describe(sizes));
    }
    std::int64_t offset = 0;
    for (std::size_t i = 0; i < index.size(); ++i) {
        if (index[i] < 0 || index[i] >= sizes[i]) {
            fail("index " + describe(Shape(index.begin(), index.end())) + " outside shape " + describe(sizes));
        }
        offset += index[i] * steps[i];
    }
    return offset;
}

// Takes an offset that elementOffset has already checked and tests no bounds itself. The value is
// copied out with memcpy because wrapped memory need not be aligned for its type.
double MultiArray::readAt(std::int64_t offset) const {
    const std::byte* base = static_cast<const std::byte*>(address()) + offset * elementSize(dataType());
    switch (dataType()) {
    case MultiArrayDataType::float64: {
        double v;
        std::memcpy(&v, base, sizeof v);
        return v;
    }
    case MultiArrayDataType::float32: {
        float v;
        std::memcpy(&v, base, sizeof v);
        return v;
    }
    case MultiArrayDataType::float16: {
        Float16 v;
        std::memcpy(&v.bits, base, sizeof v.bits);
        return float16ToFloat32(v);
    }
    case MultiArrayDataType::int32: {
        std::int32_t v;
        std::memcpy(&v, base, sizeof v);
        return v;
    }
    }
    return 0;
}

void MultiArray::writeAt(std::int64_t offset, double value) {
    std::byte* base = static_cast<std::byte*>(address()) + offset * elementSize(dataType());
    switch (dataType()) {
    case MultiArrayDataType::float64: std::memcpy(base, &value, sizeof value); break;
    case MultiArrayDataType::float32: {
        const float v = static_cast<float>(value);
        std::memcpy(base, &v, sizeof v);
        break;
    }
    case MultiArrayDataType::float16: {
        const Float16 v = float32ToFloat16(static_cast<float>(value));
        std::memcpy(base, &v.bits, sizeof v.bits);
        break;
    }
    case MultiArrayDataType::int32: {
        std::int32_t v = 0;
        // Casting NaN or an out-of-range double to an integer is undefined, so NaN becomes 0 and
        // large values stop at the int32 limits. Others are cut towards zero: 2.9 becomes 2 and
        // -2.9 becomes -2.
        if (std::isnan(value)) v = 0;
        else if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) v = std::numeric_limits<std::int32_t>::max();
        else if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) v = std::numeric_limits<std::int32_t>::min();
        else v = static_cast<std::int32_t>(value);
        std::memcpy(base, &v, sizeof v);
        break;
    }
    }
}

double MultiArray::value(std::size_t linearIndex) const { return readAt(elementOffset(linearIndex)); }
void MultiArray::setValue(std::size_t linearIndex, double v) { writeAt(elementOffset(linearIndex), v); }
double MultiArray::value(std::span<const std::int64_t> index) const { return readAt(elementOffset(index)); }
void MultiArray::setValue(std::span<const std::int64_t> index, double v) { writeAt(elementOffset(index), v); }

// In row-major order whatever the strides, since value() maps the linear index.
std::vector<double> MultiArray::values() const {
    std::vector<double> result(count());
    for (std::size_t i = 0; i < result.size(); ++i) result[i] = value(i);
    return result;
}

std::vector<float> MultiArray::floatValues() const {
    std::vector<float> result(count());
    for (std::size_t i = 0; i < result.size(); ++i) result[i] = static_cast<float>(value(i));
    return result;
}

// Compares identity, not contents: two arrays with equal values in separate storage differ, while
// a view with the same offset, shape and strides matches its source.
bool MultiArray::hasSameLayout(const MultiArray& other) const {
    const Layout& a = *layout_;
    const Layout& b = *other.layout_;
    return a.storage == b.storage && a.byteOffset == b.byteOffset && a.dataType == b.dataType && a.shape == b.shape &&
           a.strides == b.strides;
}

std::vector<float> floatsInLogicalOrder(const MultiArray& array) {
    const std::size_t count = array.count();
    std::vector<float> result(count);
    if (count == 0) return result;
    // Only a dense row-major storage is in logical order.
    if (!array.isContiguous()) {
        // Slower, as every element has its offset worked out, but right for arrays with gaps.
        for (std::size_t i = 0; i < count; ++i) result[i] = static_cast<float>(array.value(i));
        return result;
    }
    switch (array.dataType()) {
    case MultiArrayDataType::float32:
        // The elements are already floats in the right order, so one block copy does.
        std::memcpy(result.data(), array.dataAs<float>(), count * sizeof(float));
        break;
    case MultiArrayDataType::int32: {
        const std::int32_t* source = array.dataAs<std::int32_t>();
        // An int32 beyond 24 bits of magnitude may be rounded, as float cannot hold them all.
        for (std::size_t i = 0; i < count; ++i) result[i] = static_cast<float>(source[i]);
        break;
    }
    case MultiArrayDataType::float64: {
        const double* source = array.dataAs<double>();
        for (std::size_t i = 0; i < count; ++i) result[i] = static_cast<float>(source[i]);
        break;
    }
    case MultiArrayDataType::float16:
        convertFloat16ToFloat32(array.dataAs<Float16>(), result.data(), count);
        break;
    default:
        for (std::size_t i = 0; i < count; ++i) result[i] = static_cast<float>(array.value(i));
        break;
    }
    return result;
}

}  // namespace platform::ml
