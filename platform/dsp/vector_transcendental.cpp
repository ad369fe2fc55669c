/*
 * Runs the four-lane sine, tanh and atan2 kernels over arrays, and supplies the fallbacks those
 * kernels call for lanes they cannot serve. Control passes from an array function to its kernel
 * and, only when the kernel finds a slow lane, on to a fallback that recomputes just that lane
 * with the C library.
 */
#include "platform/dsp/vector_transcendental.h"

#include <cmath>

namespace platform::vec {

namespace transcendental_detail {

namespace {
// Bit i of slowLanes stands for lane i, as _mm_movemask_ps sets it: 0b0101 replaces lanes 0 and 2
// and leaves 1 and 3 as they were. `function` gets the lane index, not a value, so that it can
// serve one input or two.
template <class Function>
__m128 patchLanes(__m128 result, int slowLanes, Function&& function) {
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, result);
    for (int lane = 0; lane < 4; ++lane) {
        if (slowLanes & (1 << lane)) lanes[lane] = function(lane);
    }
    return _mm_load_ps(lanes);
}
}  // namespace

__m128 sineFallback(__m128 x, __m128 result, int slowLanes) {
    alignas(16) float in[4];
    _mm_store_ps(in, x);
    return patchLanes(result, slowLanes, [&](int lane) { return std::sin(in[lane]); });
}

__m128 tanhFallback(__m128 x, __m128 result, int slowLanes) {
    alignas(16) float in[4];
    _mm_store_ps(in, x);
    return patchLanes(result, slowLanes, [&](int lane) { return std::tanh(in[lane]); });
}

__m128 atan2Fallback(__m128 y, __m128 x, __m128 result, int slowLanes) {
    alignas(16) float ys[4], xs[4];
    _mm_store_ps(ys, y);
    _mm_store_ps(xs, x);
    return patchLanes(result, slowLanes, [&](int lane) { return std::atan2(ys[lane], xs[lane]); });
}

}  // namespace transcendental_detail

namespace {
// Each group is loaded before its result is stored, which lets `out` be the input itself. With n =
// 10, two full groups run and elements 8 and 9 go through the kernel with two zeros beside them.
template <class Kernel>
void unaryArray(const float* in, float* out, std::size_t n, Kernel&& kernel) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, kernel(_mm_loadu_ps(in + i)));
    if (i < n) {
        alignas(16) float lanes[4] = {0, 0, 0, 0};
        for (std::size_t k = i; k < n; ++k) lanes[k - i] = in[k];
        _mm_store_ps(lanes, kernel(_mm_load_ps(lanes)));
        // Copies back only the real elements, so nothing is written past out[n − 1].
        for (std::size_t k = i; k < n; ++k) out[k] = lanes[k - i];
    }
}
}  // namespace

void sine(const float* in, float* out, std::size_t n) { unaryArray(in, out, n, [](__m128 x) { return sin4(x); }); }

void hyperbolicTangent(const float* in, float* out, std::size_t n) {
    unaryArray(in, out, n, [](__m128 x) { return tanh4(x); });
}

void arcTangent2(const float* y, const float* x, float* out, std::size_t n) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, atan2_4(_mm_loadu_ps(y + i), _mm_loadu_ps(x + i)));
    if (i < n) {
        // Unused lanes hold y = 0 and x = 1, finite arguments that stay on the fast path and never
        // trigger the fallback.
        alignas(16) float ys[4] = {0, 0, 0, 0}, xs[4] = {1, 1, 1, 1};
        for (std::size_t k = i; k < n; ++k) {
            ys[k - i] = y[k];
            xs[k - i] = x[k];
        }
        // Both inputs are loaded before the store, so ys can take the results.
        _mm_store_ps(ys, atan2_4(_mm_load_ps(ys), _mm_load_ps(xs)));
        for (std::size_t k = i; k < n; ++k) out[k] = ys[k - i];
    }
}

}  // namespace platform::vec
