#include "platform/desktop/netlink/netlink_network_monitor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace platform {
namespace {

void writeLine(int fd, const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] const auto written = ::write(fd, text.data(), text.size());
}

bool writeFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// Runs `ip` with these arguments; its exit status.
int runIp(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "ip");
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ip", nullptr, nullptr, argv.data(), environ) != 0) return 127;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return 126;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 125;
}

// The changes the parent asks for, made inside the namespace.
int runCommand(const std::string& command) {
    if (command == "add-link") {
        if (int status = runIp({"link", "add", "v0", "type", "veth", "peer", "name", "v1"})) return status;
        if (int status = runIp({"link", "set", "v0", "up"})) return status;
        return runIp({"link", "set", "v1", "up"});
    }
    if (command == "add-route") return runIp({"route", "add", "default", "dev", "v0"});
    if (command == "peer-down") return runIp({"link", "set", "v1", "down"});
    if (command == "peer-up") return runIp({"link", "set", "v1", "up"});
    if (command == "delete-route") return runIp({"route", "del", "default"});
    return 1;
}

// Refuses routing sockets to this process from now on, as a sandbox may.
bool refuseNetlinkSockets() {
#if defined(__x86_64__)
    constexpr unsigned arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr unsigned arch = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_NETLINK, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// The child: a network namespace of its own with the monitor in it, reporting to `reports` and
// taking commands from `commands` until they end. A sandboxed monitor gets no routing socket.
[[noreturn]] void runChild(int reports, int commands, bool sandboxed) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        writeLine(reports, std::string("error cannot make a user and network namespace: ") + std::strerror(errno));
        _exit(1);
    }
    // Root inside, so that the `ip` it runs keeps the right to change the network.
    if (!writeFile("/proc/self/setgroups", "deny") || !writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        writeLine(reports, std::string("error cannot map the user into the namespace: ") + std::strerror(errno));
        _exit(1);
    }
    {
        if (sandboxed && !refuseNetlinkSockets()) {
            writeLine(reports, std::string("error cannot refuse routing sockets: ") + std::strerror(errno));
            _exit(1);
        }
        NetlinkNetworkMonitor monitor;
        monitor.start([reports](bool online) { writeLine(reports, online ? "online" : "offline"); });
        FILE* in = ::fdopen(commands, "r");
        char line[128];
        while (in && std::fgets(line, sizeof line, in)) {
            std::string command(line);
            if (!command.empty() && command.back() == '\n') command.pop_back();
            writeLine(reports, "ran " + command + " " + std::to_string(runCommand(command)));
        }
    }
    writeLine(reports, "stopped");
    _exit(0);
}

class NetlinkNetworkMonitorDesktopTest : public ::testing::Test {
protected:
    void startChild(bool sandboxed) {
        int toParent[2], toChild[2];
        ASSERT_EQ(::pipe2(toParent, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(toChild, O_CLOEXEC), 0);
        child_ = ::fork();
        ASSERT_GE(child_, 0) << std::strerror(errno);
        if (child_ == 0) {
            ::close(toParent[0]);
            ::close(toChild[1]);
            runChild(toParent[1], toChild[0], sandboxed);
        }
        ::close(toParent[1]);
        ::close(toChild[0]);
        reports_ = toParent[0];
        commands_ = toChild[1];
    }

    void TearDown() override {
        if (commands_ >= 0) ::close(commands_);
        if (child_ > 0) {
            // The child ends when its commands do; a stuck one is ended here.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (::waitpid(child_, nullptr, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ::kill(child_, SIGKILL);
                    ::waitpid(child_, nullptr, 0);
                    break;
                }
                ::poll(nullptr, 0, 10);
            }
        }
        if (reports_ >= 0) ::close(reports_);
    }

    // The child's next line within a few seconds; empty when none came.
    std::string nextLine() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            if (const auto end = pending_.find('\n'); end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return {};
            pollfd ready{reports_, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[256];
            const ssize_t received = ::read(reports_, buffer, sizeof buffer);
            if (received <= 0) return {};
            pending_.append(buffer, static_cast<std::size_t>(received));
        }
    }

    // Runs `command` in the namespace, then waits until it has run and the latest report is
    // `state` (the report may come before the child says the command ran, or repeat).
    void change(const std::string& command, const std::string& state) {
        writeLine(commands_, command);
        bool ran = false;
        while (!ran || latest_ != state) {
            const std::string line = nextLine();
            ASSERT_FALSE(line.empty()) << "no report \"" << state << "\" after " << command << ", the latest is "
                                       << latest_;
            ASSERT_NE(line.rfind("error", 0), 0u) << line;
            if (line.rfind("ran ", 0) == 0) {
                ASSERT_EQ(line, "ran " + command + " 0");
                ran = true;
            } else {
                ASSERT_TRUE(line == "online" || line == "offline") << line;
                latest_ = line;
            }
        }
    }

    pid_t child_ = -1;
    int reports_ = -1;
    int commands_ = -1;
    std::string pending_;
    std::string latest_;
};

TEST_F(NetlinkNetworkMonitorDesktopTest, FollowsTheDefaultRouteOfAFreshNamespace) {
    ASSERT_NO_FATAL_FAILURE(startChild(false));
    // A fresh namespace has only its loopback, and that down.
    latest_ = nextLine();
    ASSERT_NE(latest_.rfind("error", 0), 0u) << latest_;
    ASSERT_EQ(latest_, "offline");

    ASSERT_NO_FATAL_FAILURE(change("add-link", "offline"));
    ASSERT_NO_FATAL_FAILURE(change("add-route", "online"));
    // The route stays, but its interface loses its carrier.
    ASSERT_NO_FATAL_FAILURE(change("peer-down", "offline"));
    ASSERT_NO_FATAL_FAILURE(change("peer-up", "online"));
    ASSERT_NO_FATAL_FAILURE(change("delete-route", "offline"));

    // The monitor stops promptly once the child lets it go.
    ::close(commands_);
    commands_ = -1;
    std::string last;
    while (last != "stopped") {
        last = nextLine();
        ASSERT_FALSE(last.empty()) << "the monitor did not stop";
    }
}

TEST_F(NetlinkNetworkMonitorDesktopTest, AMonitorWithoutItsSocketCountsTheNetworkAsOnline) {
    ASSERT_NO_FATAL_FAILURE(startChild(true));
    // The namespace has no way out, but a monitor that cannot see must not hold dictation offline.
    latest_ = nextLine();
    ASSERT_NE(latest_.rfind("error", 0), 0u) << latest_;
    EXPECT_EQ(latest_, "online");
}

}  // namespace
}  // namespace platform
