#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// Standard Base64 (RFC 4648, "+" and "/", padded with "=").
std::string base64Encoded(std::span<const std::uint8_t> bytes);
std::string base64Encoded(std::string_view bytes);

// Decodes standard, padded Base64; none unless the text is whole groups of four characters of
// the alphabet with "=" only as the padding of the last group.
std::optional<std::string> base64Decoded(std::string_view text);

// The URL-safe form without padding: "+" → "-", "/" → "_", every "=" removed.
std::string base64URLEncodedUnpadded(std::span<const std::uint8_t> bytes);

}  // namespace platform
