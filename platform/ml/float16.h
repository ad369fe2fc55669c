#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::ml {

// IEEE 754 binary16, held as its bit pattern. The model layer's arrays store
// half-precision elements in this form.
struct Float16 {
    std::uint16_t bits = 0;

    friend bool operator==(Float16, Float16) = default;
};

// Exact: every half value is representable as a float (signed zeros,
// subnormals, infinities and NaN payloads kept).
float float16ToFloat32(Float16 value);

// Rounds to the nearest half, ties to even; values beyond the half range become
// infinities, NaN stays NaN (payload truncated, kept quiet).
Float16 float32ToFloat16(float value);

// Bulk forms over contiguous runs; `count` elements each.
void convertFloat16ToFloat32(const Float16* source, float* destination, std::size_t count);
void convertFloat32ToFloat16(const float* source, Float16* destination, std::size_t count);

}  // namespace platform::ml
