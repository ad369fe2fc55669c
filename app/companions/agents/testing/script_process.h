#pragma once

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace velmar::agents::testing {

// A program run as an agent runs our scripts: `input` on a pipe to its standard input, its
// standard output kept in a file. Killed when the object goes away before it ended.
class ScriptProcess {
public:
    ScriptProcess(const std::vector<std::string>& argv, const std::string& input, std::filesystem::path outputFile)
        : output_(std::move(outputFile)) {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
        posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
        posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> args;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[0]);
        for (std::size_t written = 0; pid_ > 0 && written < input.size();) {
            const ssize_t n = ::write(pipeFds[1], input.data() + written, input.size() - written);
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
        ::close(pipeFds[1]);
    }
    ~ScriptProcess() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ScriptProcess(const ScriptProcess&) = delete;
    ScriptProcess& operator=(const ScriptProcess&) = delete;

    bool started() const { return pid_ > 0; }

    // The exit status once the program ended within `limit`; none while it still runs.
    std::optional<int> exitStatusWithin(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (pid_ > 0 && !status_) {
            int raw = 0;
            const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
            if (done == pid_) status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            else if (done < 0 || std::chrono::steady_clock::now() > deadline) break;
            else std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return status_;
    }

    std::string output() const { return testsupport::readFile(output_).value_or(""); }

private:
    std::filesystem::path output_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// A process whose name is the application's, "Tavrin", for as long as the object lives: the
// scripts only do their work while the application runs.
class RunningApplication {
public:
    explicit RunningApplication(const std::filesystem::path& folder)
        : link_(folder / "Tavrin"), process_(start(folder / "Tavrin"), "", folder / "tavrin.out") {}

    bool started() const { return process_.started(); }

private:
    static std::vector<std::string> start(const std::filesystem::path& link) {
        std::error_code error;
        std::filesystem::create_directories(link.parent_path(), error);
        // The kernel names a process after the file it was started through, so a link will do.
        std::filesystem::create_symlink("/bin/sleep", link, error);
        return {link.string(), "300"};
    }

    std::filesystem::path link_;
    ScriptProcess process_;
};

}  // namespace velmar::agents::testing
