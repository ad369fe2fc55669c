/*
 * Runs the real helper executable as a child process against a fake logind on a private bus, and
 * checks which lock it holds, whom it lets in and how it fails to start. The fixture starts the
 * fake logind first; a test then starts a helper on a socket that the test process itself has
 * bound, and connects clients to it. A client turns the asynchronous callbacks into blocking calls
 * by numbered tickets. The lock is checked at the fake logind, independently of what the helper
 * replied.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "awake/awake_helper.h"
#include "awake/awake_helper_connection.h"
#include "platform/desktop/logind/testing/fake_logind.h"
#include "tests/support/temp_dir.h"

// POSIX leaves this declaration to the program; the helper's environment is copied from it.
extern char** environ;

namespace velmar::awake {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* allowedUidVariable = "VELMAR_AWAKE_ALLOWED_UID";

// The real helper in a bundle folder of its own, started as systemd would start it: its socket
// passed as descriptor 3, its logind on the private bus.
class HelperProcess {
public:
    // The defaults describe a helper that accepts this very process: its uid is the allowed one
    // and its executable is the bundle's application.
    struct Options {
        bool identifier = true;
        bool passSocket = true;
        // None: the variable is not set for the helper at all.
        std::optional<std::string> allowedUid = std::to_string(::getuid());
        // What the bundle's application binary is; the default is this test program.
        fs::path application = fs::read_symlink("/proc/self/exe");
    };

    explicit HelperProcess(const Options& options) {
        const fs::path bundle = folder_.path() / "bundle";
        fs::create_directories(AwakeHelper::helperPath(bundle).parent_path());
        // A copy, not a link, so that the running executable really lies inside the bundle; a link
        // would resolve to the build folder.
        fs::copy_file(VELMAR_AWAKE_HELPER_EXECUTABLE, AwakeHelper::helperPath(bundle));
        fs::create_directories(AwakeHelper::applicationPath(bundle).parent_path());
        // A link is enough here, since its target is what counts: pointing it at /bin/sh gets this
        // process refused in a case below.
        fs::create_symlink(options.application, AwakeHelper::applicationPath(bundle));
        if (options.identifier) {
            fs::create_directories(AwakeHelper::bundleIdentifierPath(bundle).parent_path());
            std::ofstream(AwakeHelper::bundleIdentifierPath(bundle)) << "cz.tavrin.dictation.poc\n";
        }
        socketPath_ = folder_.path() / "helper.sock";
        // Listening starts before the fork, so clients can connect while the helper is still
        // starting. Close-on-exec keeps this descriptor out of the helper unless the child passes
        // it on below.
        listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath_.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listen_, 8), 0);

        // Everything the child needs is made before fork; it only fills in its own pid.
        std::vector<std::string> environment;
        // Drops what the test run itself may have inherited under these names, so that an option
        // left out is truly unset and no name appears twice.
        for (char** entry = environ; *entry; ++entry) {
            const std::string_view text(*entry);
            if (text.starts_with("LISTEN_") || text.starts_with(allowedUidVariable) ||
                text.starts_with("DBUS_SYSTEM_BUS_ADDRESS="))
                continue;
            environment.emplace_back(text);
        }
        // What the helper takes for the system bus is the private session bus, where the fake
        // logind answers.
        environment.push_back(std::string("DBUS_SYSTEM_BUS_ADDRESS=") + std::getenv("DBUS_SESSION_BUS_ADDRESS"));
        if (options.allowedUid) environment.push_back(std::string(allowedUidVariable) + "=" + *options.allowedUid);
        if (options.passSocket) environment.push_back("LISTEN_FDS=1");
        // Twenty zero bytes leave room for the pid's digits; those the child does not overwrite
        // end the string.
        std::string listenPid = "LISTEN_PID=" + std::string(20, '\0');
        std::vector<char*> envp;
        // These pointers reach into the strings, so `environment` must not grow or change from
        // here until the exec.
        for (auto& entry : environment) envp.push_back(entry.data());
        if (options.passSocket) envp.push_back(listenPid.data());
        envp.push_back(nullptr);
        const std::string program = AwakeHelper::helperPath(bundle).string();
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

        int errors[2];
        // Both ends close on exec, and only the copy made as the child's stderr survives it. With
        // the parent's write end closed too, reading meets the end of the output once the helper
        // has ended.
        EXPECT_EQ(::pipe2(errors, O_CLOEXEC), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            if (options.passSocket) {
                // Digits of our own pid, written without the allocator.
                char digits[20];
                int count = 0;
                // Digits come out last first and are written back in reverse: pid 4321 is stored
                // as "1234" and then copied out as "4321".
                for (pid_t pid = ::getpid(); pid > 0; pid /= 10) digits[count++] = char('0' + pid % 10);
                char* out = listenPid.data() + std::strlen("LISTEN_PID=");
                while (count > 0) *out++ = digits[--count];
                // Duplicating a descriptor onto itself does nothing and would leave close-on-exec
                // set, so in that case the flag is cleared by hand. Otherwise dup2 makes a copy
                // without the flag.
                if (listen_ == 3) {
                    ::fcntl(3, F_SETFD, 0);
                } else {
                    ::dup2(listen_, 3);
                }
            }
            ::dup2(errors[1], STDERR_FILENO);
            ::execve(program.c_str(), argv, envp.data());
            ::_exit(127);
        }
        ::close(errors[1]);
        errors_ = errors[0];
    }

    ~HelperProcess() {
        // The pid is -1 after a failed fork or once waitForExit has reaped the child. Passing -1
        // to kill would signal every process we may signal, and a reaped pid may belong to another
        // process by now.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(listen_);
        ::close(errors_);
    }

    const fs::path& socketPath() const { return socketPath_; }

    // The exit status and what it wrote to stderr, once it has ended on its own.
    std::optional<int> waitForExit(std::string& errorOutput) {
        // Polls every 20 ms for up to 5 seconds. A helper that is still running gives nullopt and
        // is left to the destructor; one ended by a signal gives -1. Its output is read only after
        // the exit, so it has to fit into the pipe's buffer.
        for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                char buffer[512];
                for (ssize_t n; (n = ::read(errors_, buffer, sizeof buffer)) > 0;) errorOutput.append(buffer, size_t(n));
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

private:
    testsupport::TempDir folder_;
    fs::path socketPath_;
    int listen_ = -1;
    int errors_ = -1;
    pid_t pid_ = -1;
};

// One client connection with what came back, waited for across threads.
class Client {
public:
    explicit Client(const fs::path& socketPath) : connection_(makeAwakeHelperConnection(socketPath)) {
        // Set before resume, so that an invalidation right after connecting is not missed.
        connection_->setInvalidationHandler([this] {
            std::lock_guard lock(mutex_);
            invalidated_ = true;
            changed_.notify_all();
        });
        connection_->resume();
    }

    // The reply's error text ("" for none), or "unreachable: " and why.
    std::string setSleepDisabled(bool disabled, double maxSeconds) {
        const int ticket = next();
        connection_->setSleepDisabled(
            disabled, maxSeconds, [this, ticket](std::optional<std::string> error) { answer(ticket, error.value_or("")); },
            [this, ticket](std::string why) { answer(ticket, "unreachable: " + why); });
        return wait(ticket);
    }

    // Sends without waiting; `wait` takes the answer.
    int sendSleepDisabled(bool disabled, double maxSeconds) {
        const int ticket = next();
        connection_->setSleepDisabled(
            disabled, maxSeconds, [this, ticket](std::optional<std::string> error) { answer(ticket, error.value_or("")); },
            [this, ticket](std::string why) { answer(ticket, "unreachable: " + why); });
        return ticket;
    }

    std::string version() {
        const int ticket = next();
        connection_->version([this, ticket](std::int64_t version) { answer(ticket, "version " + std::to_string(version)); },
                             [this, ticket](std::string why) { answer(ticket, "unreachable: " + why); });
        return wait(ticket);
    }

    // An answer that came earlier is returned at once, and it stays in the map. After 10 seconds
    // the result is "no answer", which no test expects, so a silent helper fails the comparison
    // instead of hanging the test.
    std::string wait(int ticket) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, 10s, [&] { return answers_.contains(ticket); })) return "no answer";
        return answers_[ticket];
    }

    bool invalidated() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 5s, [&] { return invalidated_; });
    }

    // To the helper this is the loss of the client. The pointer is null afterwards, so no further
    // request may be made through this object.
    void disconnect() { connection_.reset(); }

private:
    int next() {
        std::lock_guard lock(mutex_);
        return ++tickets_;
    }
    void answer(int ticket, std::string text) {
        std::lock_guard lock(mutex_);
        answers_[ticket] = std::move(text);
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, std::string> answers_;
    int tickets_ = 0;
    bool invalidated_ = false;
    // Declared last, so it is created after and destroyed before the mutex, the condition variable
    // and the answers its callbacks use.
    std::unique_ptr<AwakeHelperConnection> connection_;
};

class AwakeHelperDesktopTest : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so HelperProcess can rely on the
    // bus address being set.
    void SetUp() override {
        ASSERT_TRUE(std::getenv("DBUS_SESSION_BUS_ADDRESS")) << "no private session bus";
        std::string problem;
        auto started = platform::FakeLogind::start(problem);
        ASSERT_TRUE(started) << problem;
        logind.emplace(std::move(*started));
    }

    // Belongs to the fixture and so outlives the helpers and clients, which are locals of the test
    // bodies.
    std::optional<platform::FakeLogind> logind;
};

TEST_F(AwakeHelperDesktopTest, TheStateTableAgainstTheRealHelper) {
    HelperProcess helper({});

    // Off with a limit: the lock, in the helper's name, until the limit passes.
    Client a(helper.socketPath());
    EXPECT_EQ(a.version(), "version 1");
    EXPECT_EQ(a.setSleepDisabled(true, 0.3), "");
    // The fields are percent-encoded, %3A being a colon and %20 a space: the lock covers
    // sleep:idle:handle-lid-switch, in block mode.
    EXPECT_EQ(logind->held(), "held 1 sleep%3Aidle%3Ahandle-lid-switch|Velmar|Velmar%3A%20Nespi|block");
    EXPECT_TRUE(logind->waitForHeld(0));

    // A off, then B off: A's loss leaves sleep off, B's switches it on.
    Client b(helper.socketPath());
    EXPECT_EQ(a.setSleepDisabled(true, 0), "");
    EXPECT_EQ(b.setSleepDisabled(true, 0), "");
    // Two requests share one lock, and the later one takes over its ownership. That is why losing
    // A changes nothing below while losing B releases it.
    EXPECT_EQ(logind->heldCount(), 1);
    a.disconnect();
    std::this_thread::sleep_for(300ms);  // a loss would have shown by now
    EXPECT_EQ(logind->heldCount(), 1);
    b.disconnect();
    EXPECT_TRUE(logind->waitForHeld(0));

    // "On" from a connection that does not own the request.
    Client c(helper.socketPath());
    Client d(helper.socketPath());
    EXPECT_EQ(c.setSleepDisabled(true, 60), "");
    EXPECT_EQ(logind->heldCount(), 1);
    EXPECT_EQ(d.setSleepDisabled(false, 0), "");
    // The stand-in sees the released descriptor close on its own time.
    EXPECT_TRUE(logind->waitForHeld(0));
    // C owns nothing any more: once D holds sleep off, C's loss changes nothing.
    EXPECT_EQ(d.setSleepDisabled(true, 0), "");
    c.disconnect();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(logind->heldCount(), 1);
    d.disconnect();
    EXPECT_TRUE(logind->waitForHeld(0));
}

TEST_F(AwakeHelperDesktopTest, VersionAnswersWhileARequestIsApplied) {
    HelperProcess helper({});
    ASSERT_TRUE(logind->command("delay 1.5"));
    Client a(helper.socketPath());
    Client b(helper.socketPath());
    // A first round trip makes sure B is connected and served, so that start-up time does not
    // count in the measurement.
    ASSERT_EQ(b.version(), "version 1");
    const auto started = std::chrono::steady_clock::now();
    const int off = a.sendSleepDisabled(true, 0);
    // Gives the helper time to take up A's request, so that B asks while it is in progress.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(b.version(), "version 1");
    // The bound lies below the delay of 1.5: a helper that handled one request at a time would
    // answer B too late. After the 200 ms sleep about one second is left for B's reply.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1200ms);
    EXPECT_EQ(a.wait(off), "");
    EXPECT_EQ(logind->heldCount(), 1);
}

TEST_F(AwakeHelperDesktopTest, ARefusedInhibitIsReportedInLogindsWords) {
    HelperProcess helper({});
    ASSERT_TRUE(logind->command("fail org.freedesktop.DBus.Error.AccessDenied Interactive%20authentication%20required."));
    Client a(helper.socketPath());
    // The refusal arrives as a reply with an error text, not as "unreachable", so the same
    // connection can be used for the retry.
    EXPECT_EQ(a.setSleepDisabled(true, 0), "logind: Interactive authentication required.");
    // The request still made `a` the owner: once logind agrees, "off" holds again.
    ASSERT_TRUE(logind->command("succeed"));
    EXPECT_EQ(a.setSleepDisabled(true, 0), "");
    EXPECT_EQ(logind->heldCount(), 1);
}

// The variable, when set, decides alone: "malformed uid" is refused although the console user is
// us, and "variable is us" is accepted without a console user. Only when it is unset does the
// console user count. The application has to match as well, as "another binary" shows with the
// right uid.
TEST_F(AwakeHelperDesktopTest, OnlyTheApplicationOfTheAllowedUserGetsThrough) {
    struct Case {
        const char* name;
        std::optional<std::string> allowedUid;
        std::optional<fs::path> application;
        std::optional<uid_t> consoleUser;
        bool accepted;
    };
    const std::string ours = std::to_string(::getuid());
    const std::string other = std::to_string(::getuid() + 1000);
    for (const Case& c : {
             Case{"wrong uid", other, std::nullopt, std::nullopt, false},
             Case{"malformed uid", std::string("me"), std::nullopt, ::getuid(), false},
             Case{"another binary", ours, fs::path("/bin/sh"), std::nullopt, false},
             Case{"no console user", std::nullopt, std::nullopt, std::nullopt, false},
             Case{"another console user", std::nullopt, std::nullopt, ::getuid() + 1000, false},
             Case{"console user is us", std::nullopt, std::nullopt, ::getuid(), true},
             Case{"variable is us", ours, std::nullopt, std::nullopt, true},
         }) {
        SCOPED_TRACE(c.name);
        // Set before the helper starts, and in every case, because the fake logind is shared and
        // would keep the previous case's user.
        ASSERT_TRUE(logind->command("console-user " + (c.consoleUser ? std::to_string(*c.consoleUser) : "none")));
        HelperProcess::Options options;
        options.allowedUid = c.allowedUid;
        if (c.application) options.application = *c.application;
        HelperProcess helper(options);
        Client client(helper.socketPath());
        const std::string answer = client.setSleepDisabled(true, 0);
        if (c.accepted) {
            EXPECT_EQ(answer, "");
            EXPECT_EQ(logind->heldCount(), 1);
        } else {
            // A refused client gets no error reply; its connection is closed, which fails the
            // pending request and invalidates the connection.
            EXPECT_EQ(answer, "unreachable: connection closed by the helper");
            EXPECT_TRUE(client.invalidated());
            EXPECT_EQ(logind->heldCount(), 0);
        }
        client.disconnect();
        // The next case starts from the same fake logind, so a lock from this one must be gone
        // before it counts again.
        EXPECT_TRUE(logind->waitForHeld(0));
    }
}

TEST_F(AwakeHelperDesktopTest, StartUpNeedsTheBundleAndTheSocket) {
    struct Case {
        const char* name;
        bool identifier;
        bool passSocket;
        const char* message;
    };
    for (const Case& c : {Case{"no identifier", false, true, "VelmarAwakeHelper: app bundle not found at "},
                          Case{"no socket", true, false, "VelmarAwakeHelper: no listening socket"}}) {
        SCOPED_TRACE(c.name);
        HelperProcess::Options options;
        options.identifier = c.identifier;
        options.passSocket = c.passSocket;
        HelperProcess helper(options);
        std::string errorOutput;
        EXPECT_EQ(helper.waitForExit(errorOutput), 1);
        EXPECT_TRUE(errorOutput.starts_with(c.message)) << errorOutput;
        // Exactly one line break: the failure is reported as a single line.
        EXPECT_EQ(std::count(errorOutput.begin(), errorOutput.end(), '\n'), 1) << errorOutput;
        if (!c.identifier) {
            // The message ends with the bundle folder the helper looked in, which lies beside the
            // socket in the temporary folder.
            EXPECT_NE(errorOutput.find(helper.socketPath().parent_path().string() + "/bundle\n"), std::string::npos)
                << errorOutput;
        }
    }
}

}  // namespace
}  // namespace velmar::awake
