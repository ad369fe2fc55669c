/*
 * Lets the application's connections in and serves them. runDaemon accepts a connection, works out
 * the allowed uid, checks the peer and hands the descriptor to a detached thread; from then on
 * serveConnection owns it, reads line by line, applies requests to the shared State and closes it
 * at the end. passedListeningSocket changes the environment, so it belongs before any other thread
 * starts, and a second call finds nothing.
 */
#include "awake/helper_daemon.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <thread>

#include "awake/awake_helper.h"
#include "awake/awake_protocol.h"
#include "awake/line_socket.h"

namespace velmar::awake {

namespace {

constexpr int firstPassedDescriptor = 3;

// The whole text must be the number: from_chars skips no leading space, and the end check refuses
// "12a". A minus sign is accepted, so callers check the range.
std::optional<long long> decimal(const char* text) {
    if (!text) return std::nullopt;
    const std::string_view value(text);
    long long number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (value.empty() || error != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return number;
}

// Compares device and inode, not path texts, so a symbolic link to the same binary matches. If
// either file cannot be read, the answer is false.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat first {};
    struct stat second {};
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
    return S_ISREG(first.st_mode) && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

void serveConnection(int fd, State::ConnectionId id, State& state) {
    LineReader reader(fd);
    while (const auto line = reader.next()) {
        const auto request = protocol::parseRequest(*line);
        if (!request) break;
        std::string reply;
        if (request->method == protocol::Method::version) {
            reply = protocol::encodeVersionReply(request->id, AwakeHelper::version);
        } else {
            reply = protocol::encodeSleepReply(request->id,
                                               state.setSleepDisabled(request->disabled, id, request->maxSeconds));
        }
        if (!writeAll(fd, reply)) break;
    }
    ::close(fd);
    // Reached on every way out of the loop. The peer can see the stream end before this has run,
    // so sleep may come back on slightly later than the close.
    state.connectionLost(id);
}

std::optional<uid_t> allowedUid(const char* configured, const std::function<std::optional<uid_t>()>& consoleUser) {
    if (configured) {
        const auto number = decimal(configured);
        // (uid_t)-1 means "no user" to the system calls.
        if (!number || *number < 0 || *number >= static_cast<long long>(std::numeric_limits<uid_t>::max()))
            return std::nullopt;
        // The range check leaves 0 to 4294967294, so the cast loses nothing.
        return static_cast<uid_t>(*number);
    }
    return consoleUser();
}

bool peerIsApplication(int fd, const std::filesystem::path& application, uid_t allowed) {
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return false;
    if (credentials.pid <= 0 || credentials.uid != allowed) return false;
    return sameFile("/proc/" + std::to_string(credentials.pid) + "/exe", application);
}

std::optional<int> passedListeningSocket() {
    const auto pid = decimal(std::getenv("LISTEN_PID"));
    const auto count = decimal(std::getenv("LISTEN_FDS"));
    // Children of the helper must not take the socket for theirs.
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    if (!pid || !count || *pid != ::getpid() || *count < 1) return std::nullopt;
    int listening = 0;
    int type = 0;
    socklen_t size = sizeof listening;
    // This also fails when descriptor 3 is closed or is no socket.
    if (::getsockopt(firstPassedDescriptor, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening)
        return std::nullopt;
    // getsockopt writes to size, so it is set again for the second call.
    size = sizeof type;
    if (::getsockopt(firstPassedDescriptor, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM)
        return std::nullopt;
    ::fcntl(firstPassedDescriptor, F_SETFD, FD_CLOEXEC);
    return firstPassedDescriptor;
}

void runDaemon(int listenFd, State& state, const std::filesystem::path& application,
               const std::function<std::optional<uid_t>()>& consoleUser) {
    State::ConnectionId nextId = 1;
    for (;;) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        // During a shortage accept4 can fail again at once, so the pause keeps the loop from
        // spinning.
        if (fd < 0) {
            // A peer that went away before it was accepted, or a passing shortage: go on.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) ::usleep(100'000);
            continue;
        }
        // Worked out for each connection, so a change of console user counts from the next one on.
        const auto allowed = allowedUid(std::getenv("VELMAR_AWAKE_ALLOWED_UID"), consoleUser);
        if (!allowed || !peerIsApplication(fd, application, *allowed)) {
            ::close(fd);
            continue;
        }
        // The descriptor and id are copied because they change with the next round; state is a
        // reference and must outlive all these threads.
        std::thread([fd, id = nextId++, &state] { serveConnection(fd, id, state); }).detach();
    }
}

}  // namespace velmar::awake
