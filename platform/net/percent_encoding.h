#pragma once

#include <string>
#include <string_view>

namespace platform {

// Percent-encodes every byte except ASCII letters, digits and the characters
// of `allowed` (which differ between a path, a query value and so on).
std::string percentEncoded(std::string_view text, std::string_view allowed);

// A name or value of a URL query item: RFC 3986 query characters without "&" and "=", which
// separate items, and without "+", which servers read as a space ("C++" would arrive as "C  ").
std::string percentEncodedQueryComponent(std::string_view text);

}  // namespace platform
