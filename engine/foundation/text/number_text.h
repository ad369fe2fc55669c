#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace coravox {

// A double as the engine's messages write it: the shortest digits that read
// back to the same value, with ".0" after a whole number ("48000.0", "0.5",
// "1e+16", "nan", "inf").
std::string doubleText(double value);
// The same for a float: its own shortest digits ("0.3", not "0.30000001192092896").
std::string floatTextWithPoint(float value);
// `decimals` decimals as "%.Nf" writes them in the C locale, whatever the process locale
// ("3.14", "-0.50", "nan", "inf").
std::string fixedText(double value, int decimals);
inline std::string twoDecimalsText(double value) { return fixedText(value, 2); }
// Counts keyed by value as a dictionary reads in the log: "[0: 2, 1: 1]", "[:]" when empty.
std::string countMapText(const std::map<std::int64_t, std::int64_t>& counts);

}  // namespace coravox
