/*
 * Runs serveConnection on a real thread against one end of a socket pair, with a fake inhibitor
 * and a manual scheduler behind the State. The tests write raw lines on the other end and read the
 * replies; once the thread has been joined, they can check what the loss of the connection did.
 * The peer tests need no server and use this process's own credentials and binary.
 */
#include "awake/helper_daemon.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "awake/awake_protocol.h"
#include "awake/line_socket.h"
#include "platform/concurrency/manual_clock.h"
#include "platform/concurrency/manual_scheduler.h"
#include "platform/desktop/testing/fake_sleep_inhibitor.h"

namespace velmar::awake {
namespace {

class HelperDaemonTest : public ::testing::Test {
protected:
    // Serves the far end of a socket pair on a thread; the test speaks on `client`.
    void SetUp() override {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        client = pair[0];
        reader = LineReader(client);
        // serveConnection closes its end itself, so the fixture closes just the client's. The 9 is
        // the connection id that owner() later shows.
        server = std::thread([this, fd = pair[1]] { serveConnection(fd, 9, *state); });
    }
    void TearDown() override {
        ::shutdown(client, SHUT_RDWR);
        // The shutdown before this wakes a server still waiting in recv; without it the join could
        // hang.
        if (server.joinable()) server.join();
        ::close(client);
    }
    // Ends the writing side alone, which the server reads as the end of its requests. After the
    // join, connectionLost has run.
    void finish() {
        ::shutdown(client, SHUT_WR);
        server.join();
        server = std::thread();
    }
    // The line must bring its own line feed, or the server waits for the rest and this call never
    // returns.
    std::optional<protocol::Reply> ask(const std::string& line) {
        if (!writeAll(client, line)) return std::nullopt;
        const auto answer = reader.next();
        return answer ? protocol::parseReply(*answer) : std::nullopt;
    }

    platform::FakeSleepInhibitor inhibitor;
    SleepSwitch sleepSwitch{inhibitor};
    platform::ManualClock clock;
    platform::ManualScheduler scheduler{clock};
    // Declared after the switch and the scheduler it refers to, so it is destroyed before them.
    std::shared_ptr<State> state = State::make(sleepSwitch, scheduler);
    int client = -1;
    LineReader reader{-1};
    std::thread server;
};

TEST_F(HelperDaemonTest, AnswersEachRequestWithItsIdAndItsEndIsTheLoss) {
    auto version = ask(R"({"id":41,"method":"version"})" "\n");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->id, 41);
    EXPECT_EQ(version->version, 1);

    auto off = ask(R"({"id":42,"method":"setSleepDisabled","disabled":true,"maxSeconds":0})" "\n");
    ASSERT_TRUE(off);
    EXPECT_EQ(off->id, 42);
    EXPECT_FALSE(off->error);
    EXPECT_EQ(state->owner(), 9u);
    EXPECT_EQ(inhibitor.heldCount(), 1);

    inhibitor.failure = "Permission denied";
    // Releases the lock as another connection would. While it was held, the next request would
    // succeed without asking the inhibitor, and the failure would not show.
    state->setSleepDisabled(false, 1, 0);
    auto failed = ask(R"({"id":43,"method":"setSleepDisabled","disabled":true,"maxSeconds":0})" "\n");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->error, "logind: Permission denied");
    inhibitor.failure.reset();
    // Takes the lock again so that the end of the connection has something to release.
    ASSERT_TRUE(ask(R"({"id":44,"method":"setSleepDisabled","disabled":true,"maxSeconds":0})" "\n"));

    finish();
    EXPECT_FALSE(state->owner());
    EXPECT_EQ(inhibitor.heldCount(), 0);
}

TEST_F(HelperDaemonTest, ABadLineEndsTheConnectionAsItsLoss) {
    // The last entry has no line feed: 4106 bytes are more than the 4096 the reader will hold
    // while it looks for one.
    for (const std::string& bad : {std::string("{\"id\":2,\"method\":\"reboot\"}\n"), std::string("no json\n"),
                                  std::string(protocol::maxLineLength + 10, 'x')}) {
        SCOPED_TRACE(bad.substr(0, 30));
        ASSERT_TRUE(ask(R"({"id":1,"method":"setSleepDisabled","disabled":true,"maxSeconds":0})" "\n"));
        EXPECT_EQ(inhibitor.heldCount(), 1);
        writeAll(client, bad);
        EXPECT_FALSE(reader.next());  // closed without an answer
        // The stream ends before connectionLost is called, so the lock count is certain only after
        // the join.
        server.join();
        EXPECT_EQ(inhibitor.heldCount(), 0);
        ::close(client);
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        client = pair[0];
        reader = LineReader(client);
        // The thread object may be assigned because it was joined above; assigning over a running
        // one would terminate the program.
        server = std::thread([this, fd = pair[1]] { serveConnection(fd, 9, *state); });
    }
}

// The variable wins over the console user, and 0 is a valid uid. Among the refused texts,
// 4294967295 is the value reserved for no user, and 99999999999 fits a long long but not a uid.
TEST(HelperPeerTest, TheAllowedUidComesFromTheVariableOrTheConsoleUser) {
    const auto console = [] { return std::optional<uid_t>(1000); };
    const auto nobody = [] { return std::optional<uid_t>(); };
    EXPECT_EQ(allowedUid(nullptr, console), 1000u);
    EXPECT_EQ(allowedUid(nullptr, nobody), std::nullopt);
    EXPECT_EQ(allowedUid("1234", nobody), 1234u);
    EXPECT_EQ(allowedUid("0", console), 0u);
    // A variable that is set but unusable never falls back to the console user.
    for (const char* bad : {"", " 1000", "1000 ", "-1", "abc", "12a", "4294967295", "99999999999"})
        EXPECT_EQ(allowedUid(bad, console), std::nullopt) << bad;
}

TEST(HelperPeerTest, OnlyTheApplicationOfTheAllowedUserPasses) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    // This process made both ends, so the peer of pair[0] is the test itself.
    EXPECT_TRUE(peerIsApplication(pair[0], self, ::getuid()));
    EXPECT_FALSE(peerIsApplication(pair[0], self, ::getuid() + 1));
    EXPECT_FALSE(peerIsApplication(pair[0], "/bin/sh", ::getuid()));
    EXPECT_FALSE(peerIsApplication(pair[0], "/nonexistent/Tavrin", ::getuid()));
    ::close(pair[0]);
    ::close(pair[1]);
    // No peer credentials on a descriptor that is no socket.
    EXPECT_FALSE(peerIsApplication(STDIN_FILENO, self, ::getuid()));
}

}  // namespace
}  // namespace velmar::awake
