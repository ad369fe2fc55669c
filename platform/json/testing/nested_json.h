#pragma once

#include <cstddef>
#include <string>

namespace platform::testing {

// `levels` arrays nested in each other: "[[]]" for two.
inline std::string nestedArrays(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

}  // namespace platform::testing
