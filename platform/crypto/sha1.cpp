/*
 * Computes the digest in one OpenSSL call and throws when it fails or reports another length, so
 * no partly filled digest is returned.
 */
#include "platform/crypto/sha1.h"

#include <stdexcept>

#include <openssl/evp.h>

namespace platform {

Sha1Digest sha1(std::string_view bytes) {
    Sha1Digest digest{};
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha1(), nullptr) != 1 ||
        size != digest.size()) {
        throw std::runtime_error("SHA-1 digest failed");
    }
    return digest;
}

}  // namespace platform
