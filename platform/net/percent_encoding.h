#pragma once

#include <string>
#include <string_view>

namespace platform {

// Percent-encodes every byte except ASCII letters, digits and the characters
// of `allowed` (which differ between a path, a query value and so on).
std::string percentEncoded(std::string_view text, std::string_view allowed);

}  // namespace platform
