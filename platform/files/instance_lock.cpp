#include "platform/files/instance_lock.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/files/data_directory.h"
#include "platform/files/file_error.h"

namespace platform {

InstanceLockedError::InstanceLockedError(const std::filesystem::path& lockFile)
    : std::runtime_error("another instance of the application is using " + lockFile.parent_path().string() +
                         " (it holds " + lockFile.string() + ")"),
      lockFile_(lockFile) {}

InstanceLock::InstanceLock(const std::filesystem::path& folder) : file_(folder / fileName) {
    createDirectories(folder);
    fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) throwFileError("cannot open the lock file", file_);
    // flock, unlike fcntl locks, belongs to this open file: a second open in the same process is
    // refused just as another process is.
    int result;
    do {
        result = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        if (error == EWOULDBLOCK) throw InstanceLockedError(file_);
        errno = error;
        throwFileError("cannot lock", file_);
    }
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the only descriptor of the open file releases the lock
}

}  // namespace platform
