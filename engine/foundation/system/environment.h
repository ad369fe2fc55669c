#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace coravox {

// Reads one environment variable: none when it is absent, an empty text when it is set empty
// (a present variable counts even when empty). Injected wherever the engine reads the
// environment, so that tests need not touch the process's own.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment, read anew at every call.
const Environment& processEnvironment();

// A fixed set of variables, for tests and for hosts that configure the engine themselves.
Environment fixedEnvironment(std::map<std::string, std::string, std::less<>> variables);

}  // namespace coravox
