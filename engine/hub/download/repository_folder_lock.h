#pragma once

#include <filesystem>
#include <stop_token>

#include "engine/hub/download/model_hub.h"

namespace coravox::ModelHub {

// An exclusive lock on one repository folder, across threads and processes, held while it
// lives. The lock is taken on a file of the user's runtime folder named after the repository
// folder's path: a download may replace the folder itself, and the models folder holds nothing
// but what the downloads place there. Two holders in one process wait for each other like two
// processes do, so a holder never takes the same folder's lock again inside its scope.
class RepositoryFolderLock {
public:
    // Waits until the lock is free, polling between `sleep`s (none: the steady clock); a stop
    // request ends the wait with platform::CancellationError. File system errors pass through.
    explicit RepositoryFolderLock(const std::filesystem::path& repositoryFolder, const std::stop_token& stop = {},
                                  const Sleep* sleep = nullptr);
    ~RepositoryFolderLock();
    RepositoryFolderLock(const RepositoryFolderLock&) = delete;
    RepositoryFolderLock& operator=(const RepositoryFolderLock&) = delete;

    // "$XDG_RUNTIME_DIR/coravox-repository-locks/<hash of the folder's full path>.lock", the user's
    // cache folder ($XDG_CACHE_HOME, else ~/.cache) in place of the runtime folder when that is
    // not set; one folder however spelt ("a/b", "a/b/", "a/x/../b") gives one file.
    static std::filesystem::path lockFile(const std::filesystem::path& repositoryFolder);

private:
    int descriptor_ = -1;
};

}  // namespace coravox::ModelHub
