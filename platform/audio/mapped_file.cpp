/*
 * Makes a file's bytes available as one read-only span, by mapping it or, failing that, by reading
 * it into a vector. open() tries the mapping first and fills either mapping_ or copy_; bytes_
 * points into whichever was used. The destructor undoes the mapping.
 */
#include "platform/audio/mapped_file.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Closes the descriptor on every way out of open(), throws included. A mapping stays valid after
// its descriptor is closed.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Takes the reason from errno, so it must directly follow the failed call.
[[noreturn]] void fail(const std::filesystem::path& path, const char* what) {
    throw std::system_error(errno, std::generic_category(), std::string(what) + " " + path.string());
}

}  // namespace

std::shared_ptr<const MappedFile> MappedFile::open(const std::filesystem::path& path) {
    Descriptor file;
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0) fail(path, "cannot open");
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) fail(path, "cannot inspect");

    // make_shared cannot reach the private constructor.
    std::shared_ptr<MappedFile> result(new MappedFile());
    const auto size = static_cast<std::size_t>(info.st_size);
    // mmap refuses a length of zero, and a pipe reports no usable size; both are read instead, as
    // is a file whose mapping fails.
    if (S_ISREG(info.st_mode) && size > 0) {
        void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.fd, 0);
        if (mapping != MAP_FAILED) {
            result->mapping_ = mapping;
            result->mappingSize_ = size;
            result->bytes_ = std::span<const std::byte>(static_cast<const std::byte*>(mapping), size);
            return result;
        }
    }
    // Not mappable: read it whole.
    std::byte chunk[65536];
    while (true) {
        const ssize_t got = ::read(file.fd, chunk, sizeof chunk);
        if (got < 0) {
            // A signal interrupted the read before any data came, so it is simply repeated.
            if (errno == EINTR) continue;
            fail(path, "cannot read");
        }
        if (got == 0) break;
        result->copy_.insert(result->copy_.end(), chunk, chunk + got);
    }
    // Set only after the last insert, since growing the vector moves its bytes and would leave the
    // span dangling.
    result->bytes_ = result->copy_;
    return result;
}

MappedFile::~MappedFile() {
    if (mapping_) ::munmap(mapping_, mappingSize_);
}

}  // namespace platform
