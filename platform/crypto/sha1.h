#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace platform {

using Sha1Digest = std::array<std::uint8_t, 20>;

// The SHA-1 digest of `bytes`. Only for content identities that others define with it (Git
// object ids); never for anything that must resist forgery.
Sha1Digest sha1(std::string_view bytes);

}  // namespace platform
