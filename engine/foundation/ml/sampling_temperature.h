#pragma once

#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>

namespace coravox {

// Refuses a sampling temperature that is NaN, infinite or below 0 with std::invalid_argument
// naming `family` and the value: divided into logits or taken under a square root, such a
// temperature turns every later draw into noise or NaN. 0 passes (each family has its floor).
inline void requireSamplingTemperature(std::string_view family, float temperature) {
    if (std::isfinite(temperature) && temperature >= 0.0f) return;
    throw std::invalid_argument(std::string(family) + " temperature must be a finite number of at least 0, not " +
                                std::to_string(temperature));
}

}  // namespace coravox
