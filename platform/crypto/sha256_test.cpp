#include "platform/crypto/sha256.h"

#include <gtest/gtest.h>

#include "platform/crypto/base64.h"

namespace platform {
namespace {

TEST(Sha256, GivesTheKnownDigests) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
        {"abc", "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="},
    };
    for (const auto& [text, digest] : vectors) {
        EXPECT_EQ(base64Encoded(sha256(text)), digest) << text;
    }
}

}  // namespace
}  // namespace platform
