/*
 * Fills buffers from the kernel through getrandom, looping until every byte is written or an error
 * is thrown.
 */
#include "platform/crypto/secure_random.h"

#include <cerrno>
#include <system_error>

#include <sys/random.h>

namespace platform {

void fillSecureRandom(std::span<std::uint8_t> bytes) {
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0) {
            // A signal interrupted the call before it delivered anything, so it is simply
            // repeated.
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "secure random source");
        }
        // A call may return fewer bytes than asked; the next one continues after them.
        filled += static_cast<std::size_t>(n);
    }
}

std::vector<std::uint8_t> secureRandomBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    fillSecureRandom(bytes);
    return bytes;
}

}  // namespace platform
