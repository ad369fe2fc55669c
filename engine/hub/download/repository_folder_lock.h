#pragma once

#include <filesystem>
#include <stop_token>

#include "engine/hub/download/model_hub.h"

namespace coravox::ModelHub {

// An exclusive lock on one repository folder, across threads and processes, held while it
// lives. The lock is taken on a file beside the folder ("<parent>/.<name>.lock"), since a
// download may replace the folder itself. Two holders in one process wait for each other like
// two processes do, so a holder never takes the same folder's lock again inside its scope.
class RepositoryFolderLock {
public:
    // Waits until the lock is free, polling between `sleep`s (none: the steady clock); a stop
    // request ends the wait with platform::CancellationError. Creates the parent folder when it
    // is missing; its errors pass through.
    explicit RepositoryFolderLock(const std::filesystem::path& repositoryFolder, const std::stop_token& stop = {},
                                  const Sleep* sleep = nullptr);
    ~RepositoryFolderLock();
    RepositoryFolderLock(const RepositoryFolderLock&) = delete;
    RepositoryFolderLock& operator=(const RepositoryFolderLock&) = delete;

    // "<parent>/.<folder name>.lock".
    static std::filesystem::path lockFile(const std::filesystem::path& repositoryFolder);

private:
    int descriptor_ = -1;
};

}  // namespace coravox::ModelHub
