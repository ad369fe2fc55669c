/*
 * Creates a file for its owner alone and writes to it through a raw descriptor, reporting failures
 * as std::system_error built from errno. fd_ is -1 once close has run; after that write and
 * synchronize throw, while close does nothing.
 */
#include "platform/audio/private_file_writer.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

[[noreturn]] void fail(const std::filesystem::path& path, const char* what) {
    throw std::system_error(errno, std::generic_category(), std::string(what) + " " + path.string());
}

}  // namespace

PrivateFileWriter::PrivateFileWriter(const std::filesystem::path& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) fail(path, "cannot create");
}

PrivateFileWriter::~PrivateFileWriter() {
    if (fd_ >= 0) ::close(fd_);
}

void PrivateFileWriter::write(std::span<const std::byte> bytes) {
    if (fd_ < 0) {
        errno = EBADF;
        fail(path_, "cannot write to closed");
    }
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            fail(path_, "cannot write");
        }
        // A write may take only part of the bytes, so the loop goes on with the rest.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

void PrivateFileWriter::synchronize() {
    if (fd_ < 0 || ::fsync(fd_) != 0) {
        if (fd_ < 0) errno = EBADF;
        fail(path_, "cannot synchronise");
    }
}

void PrivateFileWriter::close() {
    if (fd_ < 0) return;
    const int fd = fd_;
    // Cleared first, so that after a failed close the destructor does not close the same number
    // again.
    fd_ = -1;
    if (::close(fd) != 0) fail(path_, "cannot close");
}

}  // namespace platform
