/*
 * Sends int8 Canary models to the CPU alone; a precision added later would also get the neural
 * engine.
 */
#include "engine/foundation/core/engine_enums.h"

namespace coravox {

platform::ml::ComputeUnits computeUnits(CanaryPrecision precision) {
    return precision == CanaryPrecision::int8 ? platform::ml::ComputeUnits::cpuOnly
                                              : platform::ml::ComputeUnits::cpuAndNeuralEngine;
}

}  // namespace coravox
