#include "engine/hub/download/repository_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "platform/concurrency/cancellation_error.h"

namespace coravox::ModelHub {

namespace {

// Short enough that a waiting download starts soon after the holder ends.
constexpr std::chrono::milliseconds kRepositoryLockPoll{20};

}  // namespace

std::filesystem::path RepositoryFolderLock::lockFile(const std::filesystem::path& repositoryFolder) {
    const std::filesystem::path folder = repositoryFolder.has_filename() ? repositoryFolder
                                                                         : repositoryFolder.parent_path();
    return folder.parent_path() / ("." + folder.filename().string() + ".lock");
}

RepositoryFolderLock::RepositoryFolderLock(const std::filesystem::path& repositoryFolder, const std::stop_token& stop,
                                           const Sleep* sleep) {
    const std::filesystem::path file = lockFile(repositoryFolder);
    if (!file.parent_path().empty()) std::filesystem::create_directories(file.parent_path());
    descriptor_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor_ < 0) throw std::system_error(errno, std::generic_category(), "open " + file.string());
    const Sleep& wait = sleep ? *sleep : steadySleep();
    try {
        while (::flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) throw std::system_error(errno, std::generic_category(), "lock " + file.string());
            platform::throwIfCancelled(stop);
            wait(kRepositoryLockPoll, stop);
            platform::throwIfCancelled(stop);
        }
    } catch (...) {
        ::close(descriptor_);
        throw;
    }
}

// The lock file stays: removing it would let a waiter lock a file that a newcomer no longer sees.
RepositoryFolderLock::~RepositoryFolderLock() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

}  // namespace coravox::ModelHub
