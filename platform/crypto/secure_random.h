#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform {

// Fills `bytes` from the kernel's cryptographically secure random source. Throws
// std::system_error when the source cannot fill them all: the caller never gets bytes that the
// source did not produce (no weaker fallback).
void fillSecureRandom(std::span<std::uint8_t> bytes);

// `count` fresh secure random bytes; throws as fillSecureRandom does.
std::vector<std::uint8_t> secureRandomBytes(std::size_t count);

}  // namespace platform
