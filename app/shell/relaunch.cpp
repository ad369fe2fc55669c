#include "app/shell/relaunch.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace velmar {

namespace {

RelaunchOutcome failure(const std::string& reason) { return {-1, "Restart se nezdařil: " + reason}; }

}  // namespace

RelaunchOutcome relaunchApplication(const RelaunchRequest& request) {
    std::string shell = request.shell.string();
    std::string dashC = "-c";
    std::string script(kRelaunchScript);
    std::string executable = request.executable.string();
    std::string pid = std::to_string(request.waitFor);
    char* argv[] = {shell.data(), dashC.data(), script.data(), executable.data(), pid.data(), nullptr};

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Its own session, so that the end of ours (a closing terminal) does not take it along.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Our descriptors (the instance lock among them) are no business of the new program.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    pid_t child = -1;
    const int result = posix_spawn(&child, shell.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) return failure(std::strerror(result));
    return {child, std::nullopt};
}

RelaunchOutcome relaunchApplication() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return failure(error.message());
    return relaunchApplication({self, ::getpid()});
}

}  // namespace velmar
