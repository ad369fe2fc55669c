#pragma once

#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace platform {

// Another instance of the application holds the lock of the data folder.
class InstanceLockedError : public std::runtime_error {
public:
    explicit InstanceLockedError(const std::filesystem::path& lockFile);

    const std::filesystem::path& lockFile() const { return lockFile_; }

private:
    std::filesystem::path lockFile_;
};

// Keeps a second instance of the application out of its data folder: two instances writing the
// same store files replace each other's changes. Holds an exclusive flock on the folder's lock
// file for the life of the object. The kernel drops the lock when the process ends, however it
// ends, so a crash leaves no stale lock behind.
class InstanceLock {
public:
    static constexpr std::string_view fileName = "instance.lock";

    // Creates the folder (0700) when it is missing. Throws InstanceLockedError when another
    // instance holds the lock, and FileError when the lock file cannot be opened or locked.
    explicit InstanceLock(const std::filesystem::path& folder);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    int fd_ = -1;
};

}  // namespace platform
