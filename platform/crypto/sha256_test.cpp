/*
 * Pins the digests of two fixed texts in both spellings, base64 of the raw bytes and hexadecimal.
 */
#include "platform/crypto/sha256.h"

#include <gtest/gtest.h>

#include "platform/crypto/base64.h"

namespace platform {
namespace {

TEST(Sha256, GivesTheKnownDigests) {
    struct Vector {
        std::string text, base64, hex;
    };
    const Vector vectors[] = {
        {"", "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    };
    // Both columns spell the same 32 bytes: 44 base64 characters with the padding, 64 hex digits.
    for (const auto& [text, base64, hex] : vectors) {
        EXPECT_EQ(base64Encoded(sha256(text)), base64) << text;
        EXPECT_EQ(sha256Hex(text), hex) << text;
    }
}

}  // namespace
}  // namespace platform
