#pragma once

#include <limits>
#include <type_traits>

namespace platform {

// Counters read from files may already sit near the limit; adding to them
// must stop there instead of wrapping.
template <class T>
constexpr T saturatingAdd(T a, T b) {
    static_assert(std::is_integral_v<T>);
    T out{};
    if (!__builtin_add_overflow(a, b, &out)) return out;
    if constexpr (std::is_signed_v<T>) {
        return b < 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    } else {
        return std::numeric_limits<T>::max();
    }
}

}  // namespace platform
