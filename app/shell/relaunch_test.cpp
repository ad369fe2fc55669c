/*
 * Runs the relaunch script with real processes. A small shell program stands in for the
 * application and writes a marker file, so the tests learn from that file whether and how it was
 * started. The awaited process is alive, already gone, or irrelevant because the shell cannot
 * start. The test process is the parent of both the awaited process and the waiting shell, so it
 * has to reap them itself.
 */
#include "app/shell/relaunch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <thread>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files/file_access.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace velmar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Polls every 20 ms and asks once more after the limit, so a condition that comes true during the
// last sleep still counts.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
    return done();
}

void reap(pid_t pid) {
    // Only an interrupted wait is repeated; any other error, such as no such child, ends the loop.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// A stand-in for the application: records how it was started.
fs::path writeProgram(const fs::path& folder, const fs::path& marker) {
    fs::create_directories(folder);
    const fs::path program = folder / "Tavrin $(touch pwned) `touch pwned` \"q\" 'q'; touch pwned";
    // The marker's path stands in single quotes inside the script, so it must not contain one. The
    // awkward characters belong to the program's own path.
    platform::writeFileAtomically(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$#\" > '" + marker.string() + "'\n");
    ::chmod(program.c_str(), 0755);
    return program;
}

// Runs in the temp folder, so that a command smuggled in through the path would leave its file there.
class RelaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous = fs::current_path();
        fs::current_path(temp.path());
    }
    // Runs before the members are destroyed, so the process has left the temp folder by then.
    void TearDown() override { fs::current_path(previous); }

    testsupport::TempDir temp;
    fs::path previous;
};

TEST_F(RelaunchTest, StartsTheProgramVerbatimOnlyAfterTheProcessHasEnded) {
    const fs::path marker = temp.path() / "started";
    const fs::path program = writeProgram(temp.path() / "Apps $(touch pwned) \"x\"", marker);

    // The process to outlive: a child we end by hand.
    char sleepPath[] = "/bin/sleep";
    // Far longer than the test's pause, so the process does not end by itself and start the
    // program early.
    char seconds[] = "30";
    char* sleepArgv[] = {sleepPath, seconds, nullptr};
    pid_t running = -1;
    ASSERT_EQ(posix_spawn(&running, sleepPath, nullptr, nullptr, sleepArgv, environ), 0);

    const RelaunchOutcome outcome = relaunchApplication({program, running});
    ASSERT_FALSE(outcome.error) << *outcome.error;
    ASSERT_GT(outcome.child, 0);

    // Several polling rounds of the script pass without a start.
    std::this_thread::sleep_for(700ms);
    EXPECT_FALSE(fs::exists(marker));

    ::kill(running, SIGTERM);
    reap(running);  // a zombie still answers kill -0
    ASSERT_TRUE(waitFor([&] { return fs::exists(marker); })) << "the program was not started again";
    // The shell execs the program and keeps its pid, so this waits for the program itself. The
    // marker can exist before its text is written; after the exit it is complete.
    reap(outcome.child);

    // The program's path unchanged, then an argument count of 0: the pid was for the script and is
    // not passed on.
    EXPECT_EQ(platform::readFile(marker), program.string() + "\n0\n");
    EXPECT_FALSE(fs::exists(temp.path() / "pwned"));
    EXPECT_FALSE(fs::exists(previous / "pwned"));
}

TEST_F(RelaunchTest, AProcessAlreadyGoneStartsAtOnce) {
    const fs::path marker = temp.path() / "started";
    const fs::path program = writeProgram(temp.path() / "apps", marker);
    pid_t gone = -1;
    char truePath[] = "/bin/true";
    char* trueArgv[] = {truePath, nullptr};
    ASSERT_EQ(posix_spawn(&gone, truePath, nullptr, nullptr, trueArgv, environ), 0);
    // Reaped before the relaunch, as a zombie would keep the script in its loop. Now the first
    // check fails and the program starts without a sleep.
    reap(gone);

    const RelaunchOutcome outcome = relaunchApplication({program, gone});
    ASSERT_FALSE(outcome.error) << *outcome.error;
    EXPECT_TRUE(waitFor([&] { return fs::exists(marker); }));
    reap(outcome.child);
}

TEST_F(RelaunchTest, AShellThatCannotStartGivesTheMessage) {
    // The awaited pid is this live process, but no script runs to poll it: the spawn itself fails,
    // and its error code becomes the reason in the message.
    const RelaunchOutcome outcome =
        relaunchApplication({temp.path() / "Tavrin", ::getpid(), temp.path() / "no-such-shell"});
    EXPECT_EQ(outcome.child, -1);
    EXPECT_EQ(outcome.error, "Restart se nezdařil: No such file or directory");
}

}  // namespace
}  // namespace velmar
