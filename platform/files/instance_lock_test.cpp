/*
 * Checks that the folder lock shuts out a second holder, both inside one process and from another,
 * and that it can be taken again once the holder is destroyed. A forked child makes the attempt
 * from outside and reports through its exit code. Each test works in its own temporary folder.
 */
#include "platform/files/instance_lock.h"

#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files/file_error.h"
#include "platform/files/testing/scoped_data_home.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Exit codes of a child that tries the lock.
constexpr int kTook = 0;
constexpr int kLocked = 1;

// Returns the child's exit code, or -1 when the fork or the wait failed or a signal ended the
// child. The child leaves through _exit, so it does not run on into the rest of the parent's
// tests.
int lockInAChild(const fs::path& folder) {
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            InstanceLock lock(folder);
            ::_exit(kTook);
        } catch (const InstanceLockedError&) {
            ::_exit(kLocked);
        } catch (...) {
            ::_exit(2);
        }
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(InstanceLockTest, ASecondLockerIsRefusedUntilTheFirstGoes) {
    testsupport::TempDir temp;
    const fs::path folder = temp.path() / "Tavrin";
    std::optional<InstanceLock> first(std::in_place, folder);
    EXPECT_EQ(first->file(), folder / "instance.lock");
    EXPECT_EQ(testing::permissionsOf(folder), fs::perms(0700));
    try {
        InstanceLock second(folder);
        FAIL() << "a second lock was granted";
    } catch (const InstanceLockedError& error) {
        EXPECT_EQ(error.lockFile(), folder / "instance.lock");
        EXPECT_NE(std::string(error.what()).find("another instance"), std::string::npos) << error.what();
    }
    // The child also inherits the descriptor of first, but InstanceLock opens the file anew and
    // that separate open is refused.
    EXPECT_EQ(lockInAChild(folder), kLocked);

    first.reset();
    EXPECT_EQ(lockInAChild(folder), kTook);
    InstanceLock again(folder);  // the lock file left behind is no obstacle
}

TEST(InstanceLockTest, AFolderThatCannotBeMadeIsAFileError) {
    testsupport::TempDir temp;
    const fs::path blocker = temp.path() / "Tavrin";
    std::ofstream(blocker) << "a file where the folder should be";
    EXPECT_THROW(InstanceLock{blocker}, FileError);
}

}  // namespace
}  // namespace platform
