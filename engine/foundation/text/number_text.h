#pragma once

#include <string>

namespace coravox {

// A double as the engine's messages write it: the shortest digits that read
// back to the same value, with ".0" after a whole number ("48000.0", "0.5",
// "1e+16", "nan", "inf").
std::string doubleText(double value);

}  // namespace coravox
