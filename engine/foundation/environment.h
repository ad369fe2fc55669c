#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace coravox {

// Reads one environment variable: its value, or none when it is unset. An
// empty value is a value. Passed in wherever a setting can come from the
// environment, so that tests set, empty or unset a variable without touching
// the process.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment.
Environment processEnvironment();

}  // namespace coravox
