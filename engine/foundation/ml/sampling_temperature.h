#pragma once

#include <string_view>

namespace coravox {

// Refuses a sampling temperature that is NaN, infinite or below 0 with std::invalid_argument
// naming `family` and the value: divided into logits or taken under a square root, such a
// temperature turns every later draw into noise or NaN. 0 passes (each family has its floor).
void requireSamplingTemperature(std::string_view family, float temperature);

}  // namespace coravox
