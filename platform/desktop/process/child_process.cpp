/*
 * Starts programs with posix_spawnp and collects their exit with waitpid. Both public calls share
 * one spawn step: runToExit then waits on the calling thread and decodes the wait status, while
 * startDetached leaves the wait to a detached thread. Either way a started child is waited for, so
 * that it does not stay behind as a zombie.
 */
#include "platform/desktop/process/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace platform {

namespace {

std::optional<pid_t> spawn(const std::vector<std::string>& arguments, std::optional<int> output = std::nullopt) {
    if (arguments.empty() || arguments.front().empty()) return std::nullopt;
    // posix_spawnp takes mutable C strings, so argv points into these copies, which must stay
    // unchanged until the spawn returns.
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    argv.reserve(copies.size() + 1);
    for (auto& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);

    // The child starts with no blocked signals, whatever this thread blocks.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output) posix_spawn_file_actions_adddup2(&actions, *output, STDOUT_FILENO);
    pid_t pid = 0;
    const int result = posix_spawnp(&pid, argv.front(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) return std::nullopt;
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    // A signal handler can interrupt the wait; giving up then would leave the child uncollected.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

}  // namespace

std::optional<int> runToExit(const std::vector<std::string>& arguments, std::optional<int> output) {
    const auto pid = spawn(arguments, output);
    if (!pid) return std::nullopt;
    const int status = waitFor(*pid);
    // On Linux exit 7 arrives as the raw status 1792 (7 * 256) and decodes to 7, while kill -9
    // arrives as 9 and fails WIFEXITED.
    if (status < 0 || !WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

bool startDetached(const std::vector<std::string>& arguments) {
    const auto pid = spawn(arguments);
    if (!pid) return false;
    std::thread([pid = *pid] { waitFor(pid); }).detach();
    return true;
}

}  // namespace platform
