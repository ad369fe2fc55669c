/*
 * Guards sampling against unusable temperatures: NaN fails the isfinite test, as do both
 * infinities, while -0.0 passes because it compares equal to 0.
 */
#include "engine/foundation/ml/sampling_temperature.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace coravox {

void requireSamplingTemperature(std::string_view family, float temperature) {
    if (std::isfinite(temperature) && temperature >= 0.0f) return;
    throw std::invalid_argument(std::string(family) + " temperature must be a finite number of at least 0, not " +
                                std::to_string(temperature));
}

}  // namespace coravox
