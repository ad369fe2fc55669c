#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/ml/float16.h"

namespace platform::ml {

// Element type of a multi-array. The raw values are a kind flag combined with
// the width in bits, so the element size follows from the value.
enum class MultiArrayDataType : std::int32_t {
    float64 = 0x10000 | 64,
    float32 = 0x10000 | 32,
    float16 = 0x10000 | 16,
    int32 = 0x20000 | 32,
};

std::int32_t rawValue(MultiArrayDataType type);
// Bytes per element: 8, 4, 2 or 4.
std::size_t elementSize(MultiArrayDataType type);
// "float64", "float32", "float16" or "int32".
std::string_view dataTypeName(MultiArrayDataType type);

// "[2, 3, 4]", for messages.
std::string describeShape(const std::vector<std::int64_t>& shape);

// Byte alignment of the storage that MultiArray allocates itself.
inline constexpr std::size_t kMultiArrayAlignment = 64;

// A strided n-dimensional array of numbers over shared storage.
//
// A MultiArray is a handle: copies refer to the same elements, and a view made
// from an array shares its storage, which lives as long as any handle on it.
// Shape, strides and type never change after creation, so handles share one
// immutable layout and a copy allocates nothing. A move copies the handle: a
// moved-from array is still the array it was. Element contents are not
// synchronised; callers that share an array across threads coordinate their
// writes.
//
// Strides are in elements and non-negative. The "linear index" of an element
// counts in row-major order over the shape, whatever the strides are.
class MultiArray {
public:
    using Shape = std::vector<std::int64_t>;
    using Deallocator = std::function<void(void* data)>;

    // New zero-filled storage, 64-byte aligned, with row-major contiguous
    // strides. Throws MLError(invalidArray) for a negative dimension.
    MultiArray(Shape shape, MultiArrayDataType dataType);
    MultiArray(std::initializer_list<std::int64_t> shape, MultiArrayDataType dataType)
        : MultiArray(Shape(shape), dataType) {}

    // An array over memory the caller allocated. `byteCount` bytes from `data`
    // belong to the array; every element the strides reach must lie inside
    // them. `deallocator`, when set, is called with `data` once the last handle
    // on the storage goes away.
    static MultiArray wrapping(void* data, std::size_t byteCount, Shape shape, MultiArrayDataType dataType,
                               Shape strides, Deallocator deallocator);

    // A view over this array's storage starting `elementOffset` elements after
    // this array's first element; throws MLError(invalidArray) when the view
    // would reach outside the storage.
    MultiArray view(std::int64_t elementOffset, Shape shape, Shape strides) const;

    // Row-major contiguous strides of a shape ([2, 3, 4] gives [12, 4, 1]).
    static Shape contiguousStrides(const Shape& shape);

    MultiArray(const MultiArray&) noexcept = default;
    MultiArray& operator=(const MultiArray&) noexcept = default;
    ~MultiArray() = default;

    const Shape& shape() const { return layout_->shape; }
    const Shape& strides() const { return layout_->strides; }
    MultiArrayDataType dataType() const { return layout_->dataType; }
    // Number of elements: the product of the shape, 0 for an empty shape.
    std::size_t count() const { return layout_->count; }
    // True when the strides are the row-major contiguous ones of the shape.
    bool isContiguous() const { return layout_->contiguous; }

    // Address of the first element.
    void* dataPointer() { return address(); }
    const void* dataPointer() const { return address(); }

    // The bytes from the first element to the end of the last one the strides
    // reach (count × element size for a contiguous array; longer when padded).
    std::span<std::byte> mutableBytes();
    std::span<const std::byte> bytes() const;
    // Bytes of storage available from the first element to the storage's end.
    std::size_t bytesAvailable() const;

    // Typed access to the first element; T must match the data type (double,
    // float, Float16, std::int32_t), else MLError(invalidArray).
    template <class T>
    T* dataAs() {
        checkElementType(typeOf<T>());
        return static_cast<T*>(address());
    }
    template <class T>
    const T* dataAs() const {
        checkElementType(typeOf<T>());
        return static_cast<const T*>(address());
    }

    // Offset in elements from the first element of the element with the given
    // linear index or full index. Out of range throws MLError(invalidArray).
    std::int64_t elementOffset(std::size_t linearIndex) const;
    std::int64_t elementOffset(std::span<const std::int64_t> index) const;

    // Element values as numbers. Reading converts exactly to double; writing
    // converts to the element type (rounded for floats, truncated towards zero
    // and saturated for int32, NaN as 0).
    double value(std::size_t linearIndex) const;
    void setValue(std::size_t linearIndex, double value);
    double value(std::span<const std::int64_t> index) const;
    void setValue(std::span<const std::int64_t> index, double value);
    double value(std::initializer_list<std::int64_t> index) const {
        return value(std::span<const std::int64_t>(index.begin(), index.size()));
    }
    void setValue(std::initializer_list<std::int64_t> index, double v) {
        setValue(std::span<const std::int64_t>(index.begin(), index.size()), v);
    }

    // All elements in linear-index order, as doubles or floats.
    std::vector<double> values() const;
    std::vector<float> floatValues() const;

    // True when both handles use the same storage.
    bool sharesStorage(const MultiArray& other) const { return layout_->storage == other.layout_->storage; }
    // True when both handles name the same array: same storage, first element,
    // shape, strides and type.
    bool isSameArray(const MultiArray& other) const { return layout_ == other.layout_ || hasSameLayout(other); }

private:
    struct Storage;
    struct Layout {
        std::shared_ptr<Storage> storage;
        std::size_t byteOffset = 0;
        void* address = nullptr;  // of the first element
        Shape shape;
        Shape strides;
        MultiArrayDataType dataType = MultiArrayDataType::float32;
        std::size_t count = 0;
        bool contiguous = true;  // row-major contiguous strides: a linear index is the offset
    };

    MultiArray(std::shared_ptr<Storage> storage, std::size_t byteOffset, Shape shape, Shape strides,
               MultiArrayDataType dataType);

    template <class T>
    static constexpr MultiArrayDataType typeOf() {
        if constexpr (std::is_same_v<T, double>) return MultiArrayDataType::float64;
        else if constexpr (std::is_same_v<T, float>) return MultiArrayDataType::float32;
        else if constexpr (std::is_same_v<T, Float16>) return MultiArrayDataType::float16;
        else {
            static_assert(std::is_same_v<T, std::int32_t>, "no multi-array element type for T");
            return MultiArrayDataType::int32;
        }
    }

    void* address() const { return layout_->address; }
    bool hasSameLayout(const MultiArray& other) const;
    void checkElementType(MultiArrayDataType type) const {
        if (type != dataType()) failElementType(type);
    }
    [[noreturn]] void failElementType(MultiArrayDataType type) const;
    // Elements from the first to one past the last element the strides reach.
    static std::size_t extentElements(const Layout& layout);
    static bool hasContiguousStrides(const Shape& shape, const Shape& strides);
    double readAt(std::int64_t offset) const;
    void writeAt(std::int64_t offset, double value);

    std::shared_ptr<const Layout> layout_;
};

// Every element as a float in logical row-major order, whatever the element type and the
// strides: one block copy for a dense float32 array, a bulk conversion for dense float16,
// element by element otherwise (padded or permuted outputs among them).
std::vector<float> floatsInLogicalOrder(const MultiArray& array);

}  // namespace platform::ml
