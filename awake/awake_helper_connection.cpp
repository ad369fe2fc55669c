/*
 * Carries requests to the helper over a Unix stream socket and matches its replies to them by id.
 * A request is numbered, stored in a map and written as one line, or queued as text until `resume`
 * has connected. From then on a reader thread takes in replies and also performs the close, while
 * callers that want to end an open connection only shut the socket down. One mutex guards the
 * shared state and is released before callbacks run.
 */
#include "awake/awake_helper_connection.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "awake/awake_protocol.h"
#include "awake/line_socket.h"

namespace velmar::awake {

namespace {

// Keeps the caller's two callbacks until a reply with the request's id arrives or the connection
// ends.
struct PendingSleep {
    AwakeHelperConnection::SleepReply reply;
    AwakeHelperConnection::ErrorHandler onError;
};
struct PendingVersion {
    AwakeHelperConnection::VersionReply reply;
    AwakeHelperConnection::ErrorHandler onError;
};
using Pending = std::variant<PendingSleep, PendingVersion>;

// The generic lambda serves both kinds of request because each has an `onError` member; an empty
// handler is skipped.
void fail(Pending& pending, const std::string& description) {
    std::visit([&](auto& request) {
        if (request.onError) request.onError(description);
    }, pending);
}

// Connects to the Unix socket at `path`; -1 with `problem` set when it cannot.
int connectTo(const std::filesystem::path& path, std::string& problem) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // `>=` keeps one byte for the terminating null: with the 108-byte `sun_path` of Linux, the
    // longest accepted path has 107 bytes.
    if (text.size() >= sizeof address.sun_path) {
        problem = "connect " + text + ": " + std::strerror(ENAMETOOLONG);
        return -1;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    // Close-on-exec keeps the descriptor out of programs the application starts, which could
    // otherwise hold the connection open.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        problem = "socket: " + std::string(std::strerror(errno));
        return -1;
    }
    int result;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // The message is built before `close`, which may overwrite `errno`.
        problem = "connect " + text + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

class SocketConnection final : public AwakeHelperConnection {
public:
    explicit SocketConnection(std::filesystem::path socketPath) : socketPath_(std::move(socketPath)) {}

    // On an open connection `invalidate` only wakes the reader, so the join waits for the last
    // callbacks to finish. The descriptor is closed after that, when the reader can no longer use
    // it.
    ~SocketConnection() override {
        invalidate();
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) ::close(fd_);
    }

    // The handler is taken out when the connection closes, so one set afterwards is stored but not
    // run.
    void setInvalidationHandler(std::function<void()> handler) override {
        std::lock_guard lock(mutex_);
        invalidationHandler_ = std::move(handler);
    }

    void resume() override {
        std::unique_lock lock(mutex_);
        // Works once per object: after a failed connect or an invalidation the phase is closed,
        // and a new attempt needs a new connection.
        if (phase_ != Phase::idle) return;
        std::string problem;
        const int fd = connectTo(socketPath_, problem);
        if (fd < 0) {
            // Requests queued before `resume` get the connect error here, on the caller's thread,
            // since no reader exists yet.
            closeLocked(std::move(lock), problem);
            return;
        }
        fd_ = fd;
        phase_ = Phase::open;
        // Requests made before resume go out first, in order.
        const std::string queued = std::exchange(outbox_, {});
        // A failed write is not handled here: the reader still starts, finds the socket shut down
        // and closes the connection in the usual way.
        if (!queued.empty() && !writeAll(fd_, queued)) ::shutdown(fd_, SHUT_RDWR);
        reader_ = std::thread([this] { readReplies(); });
    }

    void setSleepDisabled(bool disabled, double maxSeconds, SleepReply reply, ErrorHandler onError) override {
        protocol::Request request;
        request.method = protocol::Method::setSleepDisabled;
        request.disabled = disabled;
        request.maxSeconds = maxSeconds;
        send(request, PendingSleep{std::move(reply), std::move(onError)});
    }

    void version(VersionReply reply, ErrorHandler onError) override {
        protocol::Request request;
        request.method = protocol::Method::version;
        send(request, PendingVersion{std::move(reply), std::move(onError)});
    }

    // While open, the phase stays open until the reader has finished, so a request made in between
    // is still stored and is failed by the reader's close.
    void invalidate() override {
        std::unique_lock lock(mutex_);
        switch (phase_) {
            case Phase::idle:
                closeLocked(std::move(lock), "connection invalidated");
                return;
            case Phase::open:
                // The reader sees the end, answers what is pending and runs the handler.
                closeReason_ = "connection invalidated";
                ::shutdown(fd_, SHUT_RDWR);
                return;
            case Phase::closed:
                return;
        }
    }

private:
    // Moves only forward, from idle to open to closed or straight from idle to closed.
    enum class Phase { idle, open, closed };

    void send(protocol::Request request, Pending pending) {
        std::unique_lock lock(mutex_);
        if (phase_ == Phase::closed) {
            const std::string description = closeReason_;
            lock.unlock();
            fail(pending, description);
            return;
        }
        request.id = nextId_++;
        // Stored before the line is written, and under the same lock, so the reader finds the
        // entry however fast the reply comes. The lock also keeps lines from different threads
        // whole and in id order.
        pending_.emplace(request.id, std::move(pending));
        const std::string line = protocol::encodeRequest(request);
        if (phase_ == Phase::idle) {
            outbox_ += line;
        } else if (!writeAll(fd_, line)) {
            ::shutdown(fd_, SHUT_RDWR);
        }
    }

    // Ends the connection from the caller's thread: answers everything pending with
    // `description` and runs the invalidation handler once.
    void closeLocked(std::unique_lock<std::mutex> lock, std::string description) {
        // The phase changes before the lock is released, so a request made from one of the
        // callbacks below fails at once instead of entering a map nobody will read again.
        phase_ = Phase::closed;
        closeReason_ = std::move(description);
        auto pending = std::exchange(pending_, {});
        auto handler = std::exchange(invalidationHandler_, nullptr);
        const std::string reason = closeReason_;
        // The mutex is not recursive; a callback that calls `version` or `invalidate` would
        // deadlock if it were still held.
        lock.unlock();
        for (auto& [id, request] : pending) fail(request, reason);
        if (handler) handler();
    }

    // Body of the reader thread. Replies are delivered one at a time, so a slow callback delays
    // the next one.
    void readReplies() {
        LineReader reader(fd_);
        std::string problem = "connection closed by the helper";
        while (const auto line = reader.next()) {
            const auto reply = protocol::parseReply(*line);
            if (!reply) {
                problem = "malformed reply from the helper";
                break;
            }
            std::unique_lock lock(mutex_);
            const auto it = pending_.find(reply->id);
            // Answered requests have left the map, so a second reply with id 1 lands here and ends
            // the connection, just as an unknown id does.
            if (it == pending_.end()) {
                problem = "unexpected reply from the helper";
                break;
            }
            Pending request = std::move(it->second);
            // A reply of the wrong kind is the helper's fault, not an answer.
            const bool fits = std::holds_alternative<PendingSleep>(request) ? !reply->version.has_value()
                                                                            : reply->version.has_value();
            if (!fits) {
                problem = "malformed reply from the helper";
                break;
            }
            // Removed before the lock is released, so that closing cannot answer the same request
            // again.
            pending_.erase(it);
            lock.unlock();
            if (auto* sleep = std::get_if<PendingSleep>(&request)) {
                if (sleep->reply) sleep->reply(reply->error);
            } else if (auto* version = std::get_if<PendingVersion>(&request)) {
                if (version->reply) version->reply(*reply->version);
            }
        }
        std::unique_lock lock(mutex_);
        // A reason set by `invalidate` takes precedence over what the reader saw, which would
        // otherwise look like the helper hanging up.
        if (!closeReason_.empty()) problem = closeReason_;
        ::shutdown(fd_, SHUT_RDWR);
        closeLocked(std::move(lock), problem);
    }

    const std::filesystem::path socketPath_;
    std::mutex mutex_;
    Phase phase_ = Phase::idle;
    // Stays open after the connection has closed, until the destructor, so a late `shutdown`
    // cannot hit a reused descriptor number.
    int fd_ = -1;
    std::int64_t nextId_ = 1;
    // Ordered by id, so requests left at the close are failed in the order they were made.
    std::map<std::int64_t, Pending> pending_;
    std::string outbox_;
    std::string closeReason_;
    std::function<void()> invalidationHandler_;
    std::thread reader_;
};

}  // namespace

std::unique_ptr<AwakeHelperConnection> makeAwakeHelperConnection(std::filesystem::path socketPath) {
    return std::make_unique<SocketConnection>(std::move(socketPath));
}

}  // namespace velmar::awake
