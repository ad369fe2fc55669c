#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>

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

// coravox_centroid_linkage without the boundary, with `helpers` threads beside the caller for the
// first nearest-neighbour pass and the merges' long scans (none: chosen by the size of the input).
// Every count gives the same hierarchy.
std::int32_t linkCentroidsSharing(const double* data, std::size_t n, std::size_t dim, double* out,
                                  std::size_t outCount, std::optional<std::size_t> helpers);

}  // namespace coravox::linkage
