#include "engine/tts-pocket/pocket_tts_file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

#include "platform/crypto/secure_random.h"

namespace coravox::PocketTtsFiles {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throwErrno(int error, const std::string& what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// A name no other writer picks: the target's name behind a dot, then random hex.
fs::path temporaryBeside(const fs::path& target) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string suffix;
    for (const std::uint8_t byte : platform::secureRandomBytes(8)) {
        suffix += hex[byte >> 4];
        suffix += hex[byte & 0x0f];
    }
    return target.parent_path() / ("." + target.filename().string() + "." + suffix + ".tmp");
}

}  // namespace

void replaceFile(const fs::path& target, std::string_view bytes, std::string_view subject, NewFileAccess access) {
    const std::string name(subject);
    const fs::path temporary = temporaryBeside(target);
    // Personal data keeps the mode of the file it replaces (one the user shared on purpose stays
    // shared); created private, so the bytes are never readable wider than they end up.
    struct stat existing {};
    const bool keepMode = access == NewFileAccess::owner && ::stat(target.c_str(), &existing) == 0 &&
                          S_ISREG(existing.st_mode);
    const mode_t createMode = access == NewFileAccess::owner ? 0600 : 0666;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
    if (fd < 0) throwErrno(errno, "Cannot create a file beside the " + name, temporary);
    const auto fail = [&](int error, const std::string& what) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throwErrno(error, what, target);
    };
    // Narrowed to the owner's read and write: a print saved earlier under a wider umask is no
    // choice to share it, and no execute, set-id or sticky bit belongs on it.
    if (keepMode && ::fchmod(fd, existing.st_mode & 0600) != 0) fail(errno, "Cannot write the " + name);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno, "Cannot write the " + name);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) fail(errno, "Cannot flush the " + name);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throwErrno(error, "Cannot write the " + name, target);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throwErrno(error, "Cannot replace the " + name, target);
    }
}

}  // namespace coravox::PocketTtsFiles
