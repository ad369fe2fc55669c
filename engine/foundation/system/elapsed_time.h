#pragma once

#include <chrono>

namespace coravox {

// Wall-clock seconds from `start` until now, for timings and log lines.
inline double elapsedSeconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace coravox
