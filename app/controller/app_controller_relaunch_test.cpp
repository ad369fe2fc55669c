// The controller's restart: the waiting shell is started for real, with a small program standing
// in for the application and a child process standing in for this one, so the test never ends.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/controller/testing/app_controller_harness.h"
#include "app/shell/relaunch.h"
#include "platform/files/file_access.h"

extern char** environ;

namespace velmar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The condition is tested again after the last sleep, so a change that comes during it still
// counts.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
    return done();
}

// A signal can break off waitpid with EINTR, and then the wait is repeated. Other errors, such as
// having no such child, end the loop.
void reap(pid_t pid) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

class AppControllerRelaunchTest : public controllertest::AppControllerHarness {
protected:
    ~AppControllerRelaunchTest() override {
        // The guard matters because kill with -1 would signal every process this user may signal.
        if (stand_in > 0) {
            ::kill(stand_in, SIGKILL);
            reap(stand_in);
        }
    }

    // A program that leaves a file when it starts, as the application would start again.
    fs::path writeProgram() {
        const fs::path program = temp.path() / "Tavrin";
        platform::writeFileAtomically(program, "#!/bin/sh\ntouch '" + marker.string() + "'\n");
        ::chmod(program.c_str(), 0755);
        return program;
    }
    void spawnStandIn() {
        char sleepPath[] = "/bin/sleep";
        char seconds[] = "30";
        char* argv[] = {sleepPath, seconds, nullptr};
        // posix_spawn returns the error number itself. A failed assertion here leaves only this
        // helper, not the test that called it.
        ASSERT_EQ(posix_spawn(&stand_in, sleepPath, nullptr, nullptr, argv, environ), 0);
    }

    // The base class is built first, so its temporary directory exists when this path is made.
    fs::path marker = temp.path() / "started";
    pid_t stand_in = -1;
    pid_t shell = -1;
    int quits = 0;
};

TEST_F(AppControllerRelaunchTest, AStartedShellShutsTheControllerDownQuitsAndStartsTheProgramOnceThisHasEnded) {
    make();
    controller->refreshHotkey();
    ASSERT_TRUE(controller->hotkeyActive());
    ASSERT_EQ(keys.liveTaps(), 1);
    spawnStandIn();
    const fs::path program = writeProgram();
    controller->setRelaunch(
        [&] {
            const RelaunchOutcome outcome = relaunchApplication({program, stand_in});
            shell = outcome.child;
            return outcome;
        },
        [&] {
            ++quits;
            // The stand-in for this process ends, as the application does on quitting.
            ::kill(stand_in, SIGTERM);
            // An ended child keeps its pid as a zombie until it is reaped, so a check by pid would
            // still find it.
            reap(stand_in);
            // Stops the destructor from signalling a pid the system may have given to another
            // process.
            stand_in = -1;
        });

    // The call goes by name through Qt's meta-object system. With the controller on this thread it
    // runs directly, so its effects can be checked on the next lines.
    QMetaObject::invokeMethod(controller.get(), "relaunchApplication");

    EXPECT_EQ(quits, 1);
    EXPECT_EQ(keys.liveTaps(), 0) << "the controller was not shut down before quitting";
    EXPECT_FALSE(controller->lastError());
    ASSERT_GT(shell, 0);
    EXPECT_TRUE(waitUntil([&] { return fs::exists(marker); })) << "the program was not started again";
    reap(shell);
}

TEST_F(AppControllerRelaunchTest, AShellThatCannotStartLeavesTheApplicationRunningWithTheReason) {
    make();
    controller->refreshHotkey();
    const fs::path program = writeProgram();
    controller->setRelaunch(
        [&] { return relaunchApplication({program, ::getpid(), temp.path() / "no-such-shell"}); },
        [&] { ++quits; });

    controller->relaunchApplication();

    EXPECT_EQ(controller->lastError(), "Restart se nezdařil: No such file or directory");
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(controller->hotkeyActive());
    EXPECT_EQ(keys.liveTaps(), 1);
    // An absence cannot be waited for, so a wrongly started program gets a short time to leave its
    // file.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(fs::exists(marker));
}

}  // namespace
}  // namespace velmar
