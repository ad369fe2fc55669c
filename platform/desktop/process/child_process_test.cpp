/*
 * Checks both ways of running a program with real ones such as sh, true and false, which must be
 * on $PATH. The blocking call is judged by its status and by output redirected to a file, the
 * detached one by timing and by a marker file that the program creates.
 */
#include "platform/desktop/process/child_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/temp_dir.h"

namespace platform {
namespace {

TEST(ChildProcessTest, RunToExitGivesTheExitStatusOrNone) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::optional<int> status;
    };
    // After the script, sh -c takes the next word as $0 and the one after it as $1, so the case
    // with unchanged arguments passes an extra "sh" and still counts one argument.
    const Case cases[] = {
        {"found on the path", {"true"}, 0},
        {"a failing program", {"false"}, 1},
        {"any status", {"sh", "-c", "exit 7"}, 7},
        // Each argument arrives whole: no shell splits or interprets it.
        {"arguments unchanged", {"sh", "-c", "test \"$1\" = 'a b;$(rm -rf x)' && test $# = 1", "sh", "a b;$(rm -rf x)"}, 0},
        {"a missing program", {"/no/such/program"}, std::nullopt},
        {"a missing name on the path", {"velmar-no-such-program"}, std::nullopt},
        {"killed by a signal", {"sh", "-c", "kill -9 $$"}, std::nullopt},
        {"nothing to run", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runToExit(c.arguments), c.status);
    }
}

TEST(ChildProcessTest, RunToExitSendsTheStandardOutputWhereItIsAsked) {
    testsupport::TempDir folder;
    const auto file = folder.path() / "out";
    // The child writes to a duplicate made without the close-on-exec flag, so its output stays
    // open although this descriptor closes at exec.
    const int output = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(output, 0);
    EXPECT_EQ(runToExit({"sh", "-c", "printf 'to the file'"}, output), 0);
    ::close(output);
    EXPECT_EQ(testsupport::readFile(file), "to the file");
}

TEST(ChildProcessTest, StartDetachedReturnsAtOnceAndTheProgramRuns) {
    testsupport::TempDir folder;
    const auto done = folder.path() / "done";
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(startDetached({"sh", "-c", "sleep 0.3; : > \"$1\"", "sh", done.string()}));
    // The program sleeps 300 ms before it creates the file, so a return within 250 ms shows that
    // the call did not wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250));
    EXPECT_FALSE(std::filesystem::exists(done));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls for up to 10 seconds, so that a slow machine does not fail the test.
    while (!std::filesystem::exists(done) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(std::filesystem::exists(done));
    EXPECT_FALSE(startDetached({"/no/such/program"}));
}

}  // namespace
}  // namespace platform
