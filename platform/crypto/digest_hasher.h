#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

struct evp_md_ctx_st;

namespace platform {

enum class DigestKind { sha256, sha1 };

// 32 for SHA-256, 20 for SHA-1.
std::size_t digestSize(DigestKind kind);

// A digest computed over bytes handed in piece by piece (a header and a mapped file, say) without
// joining them first. Move-only; update any number of times, then finish once.
class DigestHasher {
public:
    explicit DigestHasher(DigestKind kind);
    ~DigestHasher();
    DigestHasher(DigestHasher&&) noexcept;
    DigestHasher& operator=(DigestHasher&&) noexcept;
    DigestHasher(const DigestHasher&) = delete;
    DigestHasher& operator=(const DigestHasher&) = delete;

    DigestKind kind() const { return kind_; }

    // std::logic_error after finish() (or on a moved-from hasher).
    void update(std::string_view bytes);
    // The digest of everything fed in; std::logic_error when called a second time.
    std::vector<std::uint8_t> finish();

private:
    struct FreeContext {
        void operator()(evp_md_ctx_st* context) const;
    };

    DigestKind kind_;
    std::unique_ptr<evp_md_ctx_st, FreeContext> context_;
};

}  // namespace platform
