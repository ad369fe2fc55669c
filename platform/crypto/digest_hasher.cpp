/*
 * Wraps an OpenSSL digest context that lives from construction until finish. A null context is the
 * single sign that a hasher is finished or moved from, and both update and finish test it first.
 */
#include "platform/crypto/digest_hasher.h"

#include <stdexcept>

#include <openssl/evp.h>

namespace platform {

namespace {

// Any kind other than sha1 is treated as SHA-256, here and in digestSize; a new kind needs both
// changed.
const EVP_MD* algorithm(DigestKind kind) { return kind == DigestKind::sha1 ? EVP_sha1() : EVP_sha256(); }

}  // namespace

std::size_t digestSize(DigestKind kind) { return kind == DigestKind::sha1 ? 20 : 32; }

void DigestHasher::FreeContext::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

DigestHasher::DigestHasher(DigestKind kind) : kind_(kind), context_(EVP_MD_CTX_new()) {
    // Both fail only when the library cannot allocate; a half-made state must never hash.
    if (!context_ || EVP_DigestInit_ex(context_.get(), algorithm(kind), nullptr) != 1) {
        throw std::runtime_error("Digest initialisation failed");
    }
}

DigestHasher::~DigestHasher() = default;
// Moving the pointer leaves the source's context null, so using the source afterwards throws.
DigestHasher::DigestHasher(DigestHasher&&) noexcept = default;
DigestHasher& DigestHasher::operator=(DigestHasher&&) noexcept = default;

void DigestHasher::update(std::string_view bytes) {
    if (!context_) throw std::logic_error("Digest already finished");
    if (bytes.empty()) return;
    if (EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1) {
        throw std::runtime_error("Digest update failed");
    }
}

std::vector<std::uint8_t> DigestHasher::finish() {
    if (!context_) throw std::logic_error("Digest already finished");
    std::vector<std::uint8_t> digest(digestSize(kind_));
    unsigned int size = 0;
    const int status = EVP_DigestFinal_ex(context_.get(), digest.data(), &size);
    // Released before the result is checked, so a failed finish also counts as finished and cannot
    // be repeated.
    context_.reset();
    if (status != 1 || size != digest.size()) throw std::runtime_error("Digest finalisation failed");
    return digest;
}

}  // namespace platform
