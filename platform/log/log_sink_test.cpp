/*
 * Tests where logging meets the system: the bytes the standard error sink writes, captured through
 * a pipe, and the probe that decides whether a journal listens on a socket. Real descriptors and
 * temporary paths are used, so no running journal is needed.
 */
#include "platform/log/log_sink.h"

#include <fstream>
#include <string_view>
#include <string>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/log/journal_log_sink.h"
#include "platform/log/stderr_log_sink.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

// Returns at end of file or on an error, so the write end of the pipe has to be closed first or
// read would block.
std::string readAll(int fd) {
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

// "2026-12-21 15:04:05.123"
bool isTimestamp(std::string_view text) {
    // A 'd' stands for any digit; every other character must match itself.
    constexpr std::string_view shape = "dddd-dd-dd dd:dd:dd.ddd";
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return false;
    }
    return true;
}

TEST(StderrLogSink, WritesOneLinePerRecord) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    StderrLogSink sink(fds[1]);
    sink.write({"com.example.tavrin", "sync", LogLevel::error, "push failed: 500",
                std::chrono::system_clock::now()});
    // An empty message still produces a whole line, ending in the space after the bracket.
    sink.write({"com.example.tavrin", "hotkey", LogLevel::debug, "", std::chrono::system_clock::now()});
    ::close(fds[1]);
    std::string out = readAll(fds[0]);
    ::close(fds[0]);

    const std::string_view lines[] = {" error com.example.tavrin[sync] push failed: 500\n",
                                      " debug com.example.tavrin[hotkey] \n"};
    std::string_view rest = out;
    for (std::string_view line : lines) {
        // 23 is the length of the timestamp. The assertion must stop the test first, since substr
        // throws when its start lies past the end.
        ASSERT_GE(rest.size(), 23 + line.size()) << out;
        EXPECT_TRUE(isTimestamp(rest.substr(0, 23))) << out;
        EXPECT_EQ(rest.substr(23, line.size()), line);
        rest.remove_prefix(23 + line.size());
    }
    EXPECT_TRUE(rest.empty()) << out;
}

int bindDatagramSocket(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // copy adds no terminator; stopping one byte short leaves the last zero of the cleared address
    // to do that.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(JournalLogSink, ReachableOnlyWhileSomeoneListensOnTheSocket) {
    testsupport::TempDir dir;
    std::string socketPath = (dir.path() / "socket").string();
    int listener = bindDatagramSocket(socketPath);
    ASSERT_GE(listener, 0);
    EXPECT_TRUE(journalSocketReachable(socketPath));
    ::close(listener);
    // Closing the socket does not remove its file, so this connect finds a path with no one behind
    // it.
    EXPECT_FALSE(journalSocketReachable(socketPath)) << "a stale socket file is not a journal";

    std::string filePath = (dir.path() / "plain").string();
    std::ofstream(filePath) << "x";
    EXPECT_FALSE(journalSocketReachable(filePath));
    EXPECT_FALSE(journalSocketReachable((dir.path() / "missing").string()));
    EXPECT_FALSE(journalSocketReachable(""));
}

}  // namespace
}  // namespace platform
