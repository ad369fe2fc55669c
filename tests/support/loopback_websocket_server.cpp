/*
 * Runs a WebSocket server on a background io thread and lets a test thread steer each connection
 * through a peer object. A session reads the upgrade request, records it, then refuses or accepts
 * it; once open, it publishes a peer through a channel, and incoming messages reach the test
 * through that peer's own channel. Calls in the other direction are posted to the io thread, which
 * alone touches the sockets. Sessions are kept alive by their pending handlers and peers refer to
 * them weakly, so either side may go first. Data seen by both threads is guarded by a mutex in the
 * server state or in the peer.
 */
#include "tests/support/loopback_websocket_server.h"

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/concurrency/channel.h"
#include "tests/support/loopback_detail.h"

namespace testsupport {

using namespace detail;
namespace websocket = beast::websocket;
using platform::WebSocketMessage;

namespace {

// The io side of a peer; every call runs on the server's io thread.
class PeerIo {
public:
    virtual ~PeerIo() = default;
    // `done` gets true once the message is written and false on an error; it may be empty, as it
    // is for echoes.
    virtual void write(std::shared_ptr<WebSocketMessage> message,
                       std::function<void(bool)> done) = 0;
    virtual void close(std::uint16_t code) = 0;
    virtual void drop() = 0;
};

}  // namespace

// What the test thread sees of a peer; shared with its io side, which may go first.
struct LoopbackWebSocketPeer::Impl {
    Impl(RecordedHttpRequest request, asio::io_context& io)
        : handshake(std::move(request)), io(io) {}

    // The first call wins. A session reports the close code here and calls again from its
    // destructor without one, which must not erase the code already stored.
    void ended(std::optional<std::uint16_t> code) {
        {
            std::lock_guard lock(mutex);
            if (isEnded) return;
            isEnded = true;
            closeCode = code;
            connection.reset();
        }
        messages.finish();
        changed.notify_all();
    }

    // Runs `action` on the io thread with the io side, when the connection is still there.
    bool post(std::function<void(PeerIo&)> action) {
        // Held while posting, not just while checking: the server's destructor sets `stopped`
        // under this mutex, so `io` cannot be destroyed between the check and the post. A return
        // of true means only that the action was queued; if the session is gone by then, the
        // action is dropped unrun.
        std::lock_guard lock(mutex);
        if (isEnded || stopped) return false;
        asio::post(io, [weak = connection, action = std::move(action)] {
            if (auto io = weak.lock()) action(*io);
        });
        return true;
    }

    // Const, so it can be read from the test thread without the mutex.
    const RecordedHttpRequest handshake;
    // Belongs to the server, which a peer held by a test can outlive; `stopped` guards its use.
    asio::io_context& io;
    platform::Channel<WebSocketMessage> messages;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    // Weak because the session holds this object strongly; a strong pointer back would keep both
    // alive for ever.
    std::weak_ptr<PeerIo> connection;
    bool isEnded = false;
    bool stopped = false;  // the server has stopped: the io_context runs no more
    std::optional<std::uint16_t> closeCode;
    // Messages read from the client, including those not kept for `receive`.
    std::size_t count = 0;
};

// Members are destroyed in reverse order: the acceptor while the io_context still exists, then
// the io_context with the sessions its pending handlers own, then what the sessions used.
struct LoopbackWebSocketServer::State {
    // The parameter has the member's name and is already moved from when `tls` is built, hence
    // `this->options`. The acceptor needs the io_context, so it must stay declared after
    // `ioThread`.
    explicit State(LoopbackWebSocketOptions options)
        : options(std::move(options)),
          tls(this->options.tls ? makeServerTlsContext(*this->options.tls) : nullptr),
          acceptor(openLoopbackAcceptor(ioThread.io())) {}

    const LoopbackWebSocketOptions options;
    platform::Channel<std::shared_ptr<LoopbackWebSocketPeer>> peers;
    mutable std::mutex mutex;
    // Signalled for recorded handshakes and for failed TLS ones, so waiters on either must check
    // their own condition again.
    mutable std::condition_variable arrived;
    std::vector<RecordedHttpRequest> handshakes;
    std::size_t failedTlsHandshakes = 0;
    // Lets the destructor reach the peers that tests still hold without prolonging the life of the
    // others.
    std::vector<std::weak_ptr<LoopbackWebSocketPeer::Impl>> all;

    std::unique_ptr<asio::ssl::context> tls;
    IoThread ioThread;
    tcp::acceptor acceptor;
    std::uint16_t port = 0;
};

namespace {

// `Next` is the layer below the WebSocket: a plain TCP socket, or a TLS stream that needs its own
// handshake first.
template <class Next>
class WebSocketSession : public PeerIo,
                         public std::enable_shared_from_this<WebSocketSession<Next>> {
public:
    template <class... Args>
    WebSocketSession(LoopbackWebSocketServer::State* state, Args&&... streamArgs)
        : state_(state), ws_(std::forward<Args>(streamArgs)...) {}

    ~WebSocketSession() override {
        // Covers endings that no read reported, such as the io_context being destroyed with
        // handlers pending. There is no peer if the upgrade was refused or never completed.
        if (peer_) peer_->ended(std::nullopt);
    }

    // Must be called after a shared_ptr owns the session, since the handlers take
    // shared_from_this().
    void start() {
        if constexpr (std::is_same_v<Next, tcp::socket>) {
            readUpgrade();
        } else {
            ws_.next_layer().async_handshake(
                asio::ssl::stream_base::server,
                [self = this->shared_from_this()](const ErrorCode& ec) {
                    if (!ec) return self->readUpgrade();
                    if (ec == asio::error::operation_aborted) return;  // the server stopped
                    {
                        std::lock_guard lock(self->state_->mutex);
                        ++self->state_->failedTlsHandshakes;
                    }
                    self->state_->arrived.notify_all();
                });
        }
    }

    void write(std::shared_ptr<WebSocketMessage> message, std::function<void(bool)> done) override {
        // Beast allows one message write at a time, so others wait here. With A and then B queued,
        // A makes the size 1 and starts at once; B makes it 2 and is started by A's completion
        // handler.
        writes_.emplace_back(std::move(message), std::move(done));
        if (writes_.size() == 1) writeFront();
    }

    void close(std::uint16_t code) override {
        ws_.async_close(websocket::close_reason(code),
                        [self = this->shared_from_this()](const ErrorCode&) {});
    }

    void drop() override {
        ErrorCode ignored;
        // Closes the TCP socket without a close frame, so the client sees a lost connection and
        // the pending read here ends with an error.
        beast::get_lowest_layer(ws_).close(ignored);
    }

private:
    // Reads the upgrade request as plain HTTP instead of leaving it to Beast's accept, so that it
    // can be recorded and answered with a refusal.
    void readUpgrade() {
        http::async_read(ws_.next_layer(), buffer_, request_,
                         [self = this->shared_from_this()](const ErrorCode& ec, std::size_t) {
                             if (ec) return;
                             self->onUpgradeRequest();
                         });
    }

    void onUpgradeRequest() {
        RecordedHttpRequest recorded = recordRequest(request_);
        {
            std::lock_guard lock(state_->mutex);
            // Recorded before the choice below, so refused handshakes count as well.
            state_->handshakes.push_back(recorded);
        }
        state_->arrived.notify_all();
        if (state_->options.refuseWith) {
            const int status = *state_->options.refuseWith;
            const std::string body = "refused";
            // A member rather than a local, because the asynchronous write uses the string's
            // memory until it completes.
            refusal_ =
                "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) +
                "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body;
            asio::async_write(ws_.next_layer(), asio::buffer(refusal_),
                              [self = this->shared_from_this()](const ErrorCode&, std::size_t) {
                                  ErrorCode ignored;
                                  beast::get_lowest_layer(self->ws_).shutdown(
                                      tcp::socket::shutdown_send, ignored);
                              });
            return;
        }
        // Sends each message as a single frame.
        ws_.auto_fragment(false);
        // 64 MiB, above Beast's default of 16 MiB; a longer message makes the read fail and ends
        // the peer.
        ws_.read_message_max(64 * 1024 * 1024);
        ws_.async_accept(request_,
                         [self = this->shared_from_this(), recorded](const ErrorCode& ec) mutable {
                             if (ec) return;
                             self->onOpen(std::move(recorded));
                         });
    }

    void onOpen(RecordedHttpRequest recorded) {
        peer_ = std::make_shared<LoopbackWebSocketPeer::Impl>(std::move(recorded),
                                                              state_->ioThread.io());
        // Set before the peer is published below, so a test can send as soon as it gets the peer.
        // No lock is needed while no other thread can see it.
        peer_->connection = std::static_pointer_cast<PeerIo>(this->shared_from_this());
        {
            std::lock_guard lock(state_->mutex);
            state_->all.push_back(peer_);
        }
        state_->peers.send(std::make_shared<LoopbackWebSocketPeer>(peer_));
        if (state_->options.answerClose) {
            readNext();
        } else {
            // In this mode client messages are neither counted nor delivered, and a close frame
            // goes unnoticed; the peer ends only when reading the socket fails.
            readUnseen();
        }
    }

    // Below the WebSocket layer, which would answer a close frame.
    void readUnseen() {
        beast::get_lowest_layer(ws_).async_read_some(
            asio::buffer(unseen_),
            [self = this->shared_from_this()](const ErrorCode& ec, std::size_t) {
                if (ec) return self->peer_->ended(std::nullopt);
                self->readUnseen();
            });
    }

    void readNext() {
        ws_.async_read(readBuffer_, [self = this->shared_from_this()](
                                        const ErrorCode& ec, std::size_t) { self->onRead(ec); });
    }

    void onRead(const ErrorCode& ec) {
        if (ec) {
            std::optional<std::uint16_t> code;
            // This error means the client's close frame was received, so its code is available.
            // After any other error, such as a dropped connection, the peer ends without a code.
            if (ec == websocket::error::closed)
                code = static_cast<std::uint16_t>(ws_.reason().code);
            peer_->ended(code);
            return;
        }
        // A flat_buffer is contiguous, so one pointer covers the whole message even if it came in
        // several frames.
        const auto* data = static_cast<const std::uint8_t*>(readBuffer_.data().data());
        const std::size_t size = readBuffer_.size();
        WebSocketMessage message =
            ws_.got_text()
                ? WebSocketMessage::text(std::string(reinterpret_cast<const char*>(data), size))
                : WebSocketMessage::binary(std::vector<std::uint8_t>(data, data + size));
        // Without this the next message would be appended to the current one.
        readBuffer_.consume(size);
        {
            std::lock_guard lock(peer_->mutex);
            // Counted before delivery, so a test that has received a message already finds it in
            // `receivedCount`.
            ++peer_->count;
        }
        if (state_->options.echo) {
            // Takes a copy, since the original may be moved into the channel below.
            write(std::make_shared<WebSocketMessage>(message), nullptr);
        }
        if (state_->options.keepMessages) {
            peer_->messages.send(std::move(message));
        }
        // Does not wait for the echo: Beast lets a read and a write be pending together, and
        // further echoes line up in `writes_`.
        readNext();
    }

    // The entry stays at the front until its completion handler runs. That keeps the message alive
    // during the write and shows `write` that one is in progress.
    void writeFront() {
        const WebSocketMessage& message = *writes_.front().first;
        ws_.text(message.isText());
        const auto bytes = message.bytes();
        ws_.async_write(asio::buffer(bytes.data(), bytes.size()),
                        [self = this->shared_from_this()](const ErrorCode& ec, std::size_t) {
                            auto done = std::move(self->writes_.front().second);
                            self->writes_.pop_front();
                            if (done) done(!ec);
                            if (!ec && !self->writes_.empty()) self->writeFront();
                            if (ec) {
                                // After an error nothing more is written, so the waiting callbacks
                                // are told at once instead of leaving their senders to time out.
                                for (auto& pending : self->writes_) {
                                    if (pending.second) pending.second(false);
                                }
                                self->writes_.clear();
                            }
                        });
    }

    // Stays valid because the sessions go with the io_context, which is itself a member of this
    // state.
    LoopbackWebSocketServer::State* state_;
    websocket::stream<Next> ws_;
    beast::flat_buffer buffer_;
    beast::flat_buffer readBuffer_;
    std::array<std::uint8_t, 4096> unseen_{};
    http::request<http::string_body> request_;
    std::string refusal_;
    std::shared_ptr<LoopbackWebSocketPeer::Impl> peer_;
    std::deque<std::pair<std::shared_ptr<WebSocketMessage>, std::function<void(bool)>>> writes_;
};

}  // namespace

LoopbackWebSocketPeer::LoopbackWebSocketPeer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

LoopbackWebSocketPeer::~LoopbackWebSocketPeer() = default;

const RecordedHttpRequest& LoopbackWebSocketPeer::handshake() const { return impl_->handshake; }

// Blocks until the write has finished, so it must not run on the io thread, which has to carry the
// write out. True means the bytes were handed to the connection, not that the client read them.
bool LoopbackWebSocketPeer::send(const WebSocketMessage& message) {
    struct Outcome {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<bool> written;
    };
    // Shared because the callback may still run after this call has given up waiting.
    auto outcome = std::make_shared<Outcome>();
    auto settle = [](Outcome& outcome, bool ok) {
        {
            std::lock_guard lock(outcome.mutex);
            // Keeps the first result: after a successful write, the false from the guard below
            // comes second and is ignored.
            if (outcome.written) return;
            outcome.written = ok;
        }
        outcome.done.notify_all();
    };
    // A write that a connection ending meanwhile drops unrun (the posted action or the queued
    // callback goes with the io side) counts as failed as soon as the last copy of its callback
    // is gone, not only when the limit below runs out.
    {
        // A shared_ptr runs its deleter even for a null pointer, so this one serves purely as a
        // signal that its last copy is gone.
        std::shared_ptr<void> dropped(nullptr, [outcome, settle](void*) { settle(*outcome, false); });
        // The guard is moved in, and the enclosing braces destroy `finish` before the wait begins.
        // A copy left in this function would keep the guard from firing during the wait.
        auto finish = [outcome, settle, dropped = std::move(dropped)](bool ok) { settle(*outcome, ok); };
        auto shared = std::make_shared<WebSocketMessage>(message);
        if (!impl_->post([shared, finish](PeerIo& io) { io.write(shared, finish); })) return false;
    }
    std::unique_lock lock(outcome->mutex);
    // The limit only keeps a test from hanging on a write that never completes.
    outcome->done.wait_for(lock, std::chrono::seconds(5),
                           [&] { return outcome->written.has_value(); });
    // Running out of time also counts as failure, although the write may still complete later.
    return outcome->written.value_or(false);
}

std::optional<WebSocketMessage> LoopbackWebSocketPeer::receive(std::chrono::milliseconds limit) {
    auto next = impl_->messages.nextUntil({}, platform::deadlineAfter(limit));
    return next.element;
}

std::size_t LoopbackWebSocketPeer::receivedCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->count;
}

// Only queues the close and returns; on an ended connection it does nothing. Use `waitUntilEnded`
// to see the result.
void LoopbackWebSocketPeer::close(std::uint16_t code) {
    impl_->post([code](PeerIo& io) { io.close(code); });
}

void LoopbackWebSocketPeer::drop() {
    impl_->post([](PeerIo& io) { io.drop(); });
}

bool LoopbackWebSocketPeer::waitUntilEnded(std::chrono::milliseconds limit) const {
    std::unique_lock lock(impl_->mutex);
    // Returns at once if the connection has already ended, and false if the limit passes first.
    return impl_->changed.wait_for(lock, limit, [&] { return impl_->isEnded; });
}

std::optional<std::uint16_t> LoopbackWebSocketPeer::clientCloseCode() const {
    std::lock_guard lock(impl_->mutex);
    // Empty both while the connection is open and after an end without a close frame, so check for
    // the end first.
    return impl_->closeCode;
}

LoopbackWebSocketServer::LoopbackWebSocketServer(LoopbackWebSocketOptions options)
    : state_(std::make_unique<State>(std::move(options))) {
    state_->port = state_->acceptor.local_endpoint().port();
    // Accepting starts on the io thread, like all later socket work. The raw pointer holds because
    // the destructor stops that thread before the state goes.
    asio::post(state_->ioThread.io(),
               [state = state_.get()] { acceptConnections<WebSocketSession>(state); });
}

LoopbackWebSocketServer::~LoopbackWebSocketServer() {
    // Must come first: once the thread has stopped, no handler runs. Peers are then marked so that
    // their calls fail instead of posting. The locks are released before the state is destroyed,
    // which matters because dying sessions call `ended` and take the peer mutex again.
    state_->ioThread.stop();
    std::lock_guard lock(state_->mutex);
    for (const auto& weak : state_->all) {
        if (auto peer = weak.lock()) {
            std::lock_guard peerLock(peer->mutex);
            peer->stopped = true;
        }
    }
}

std::uint16_t LoopbackWebSocketServer::port() const { return state_->port; }

std::string LoopbackWebSocketServer::url(std::string_view pathAndQuery) const {
    // The path is appended as given, so it has to start with "/".
    return std::string(state_->tls ? "wss" : "ws") +
           "://127.0.0.1:" + std::to_string(state_->port) + std::string(pathAndQuery);
}

std::shared_ptr<LoopbackWebSocketPeer> LoopbackWebSocketServer::nextPeer(
    std::chrono::milliseconds limit) {
    auto next = state_->peers.nextUntil({}, platform::deadlineAfter(limit));
    // Null when no connection opened in time. Each peer is handed out once, in the order the
    // connections opened.
    return next.element.value_or(nullptr);
}

std::chrono::nanoseconds LoopbackWebSocketServer::serverCpuTime() const {
    return state_->ioThread.cpuTime();
}

std::vector<RecordedHttpRequest> LoopbackWebSocketServer::handshakes() const {
    std::lock_guard lock(state_->mutex);
    return state_->handshakes;
}

bool LoopbackWebSocketServer::waitForHandshakes(std::size_t count,
                                                std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->mutex);
    // `count` is the total since the server started, not the number of new arrivals: after two
    // handshakes, waiting for 2 returns at once and waiting for another takes 3.
    return state_->arrived.wait_for(lock, limit,
                                    [&] { return state_->handshakes.size() >= count; });
}

bool LoopbackWebSocketServer::waitForFailedTlsHandshakes(std::size_t count,
                                                        std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->mutex);
    // Also a total since the start; handshakes aborted by the server's own stop are not in it.
    return state_->arrived.wait_for(lock, limit,
                                    [&] { return state_->failedTlsHandshakes >= count; });
}

std::size_t LoopbackWebSocketServer::failedTlsHandshakes() const {
    std::lock_guard lock(state_->mutex);
    return state_->failedTlsHandshakes;
}

}  // namespace testsupport
