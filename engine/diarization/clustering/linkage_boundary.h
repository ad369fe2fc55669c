#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>

namespace coravox::linkage {

// a * b into `product`; false when it does not fit a size_t.
inline bool checkedProduct(std::size_t a, std::size_t b, std::size_t& product) {
    return !__builtin_mul_overflow(a, b, &product);
}

// Runs the body of the exported function and turns whatever it throws into a
// status, so that nothing crosses the C boundary.
template <class Body>
std::int32_t statusOfRun(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {  // bad_array_new_length included
        return 4;
    } catch (const std::exception&) {
        return 5;
    } catch (...) {
        return 255;
    }
}

}  // namespace coravox::linkage
