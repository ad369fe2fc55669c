#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Replaces every "%XX" escape by its byte; "+" stays "+". None when an escape is malformed or the
// result is not well-formed UTF-8, so the caller can keep such text as written.
std::optional<std::string> percentDecoded(std::string_view text);

}  // namespace platform
