#include "engine/hub/download/repository_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <chrono>
#include <system_error>
#include <thread>

#include "platform/concurrency/cancellation_error.h"
#include "platform/files/data_directory.h"

namespace coravox::ModelHub {

namespace {

// Short enough that a waiting download starts soon after the holder ends.
constexpr std::chrono::milliseconds kRepositoryLockPoll{20};

constexpr std::string_view kLocksFolderName = "coravox-repository-locks";

// The user's own folder for the locks: the runtime folder, which no other user can write, else
// the user's cache folder. Never the shared temporary folder, where another user could take the
// name first.
std::filesystem::path lockFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        return std::filesystem::path(runtime) / kLocksFolderName;
    }
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/') {
        return std::filesystem::path(cache) / kLocksFolderName;
    }
    if (const std::optional<std::filesystem::path> home = platform::homeDirectory()) {
        return *home / ".cache" / kLocksFolderName;
    }
    throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                            "no runtime or cache folder for the repository locks");
}

// The locks' folder must be our own private directory, not one another user made (or a link to
// one) to steer our opens.
void ensurePrivateLockFolder(const std::filesystem::path& folder) {
    // A cache folder that does not exist yet is made private too.
    if (!std::filesystem::exists(folder.parent_path())) platform::createDirectories(folder.parent_path());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::system_error(errno, std::generic_category(), "create " + folder.string());
    }
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) {
        throw std::system_error(errno, std::generic_category(), "inspect " + folder.string());
    }
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::getuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        throw std::system_error(std::make_error_code(std::errc::permission_denied),
                                "lock folder not private: " + folder.string());
    }
}

}  // namespace

std::filesystem::path RepositoryFolderLock::lockFile(const std::filesystem::path& repositoryFolder) {
    std::filesystem::path folder = std::filesystem::weakly_canonical(std::filesystem::absolute(repositoryFolder));
    if (!folder.has_filename()) folder = folder.parent_path();
    // FNV-1a over the path's bytes: a short fixed-length name for any folder.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const unsigned char byte : folder.string()) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
    return lockFolder() / (std::string(name) + ".lock");
}

RepositoryFolderLock::RepositoryFolderLock(const std::filesystem::path& repositoryFolder, const std::stop_token& stop,
                                           const Sleep* sleep) {
    const std::filesystem::path file = lockFile(repositoryFolder);
    ensurePrivateLockFolder(file.parent_path());
    descriptor_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor_ < 0) throw std::system_error(errno, std::generic_category(), "open " + file.string());
    const Sleep& wait = sleep ? *sleep : steadySleep();
    try {
        while (::flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) throw std::system_error(errno, std::generic_category(), "lock " + file.string());
            platform::throwIfCancelled(stop);
            wait(kRepositoryLockPoll, stop);
            std::this_thread::yield();  // a test's sleep may return at once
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
