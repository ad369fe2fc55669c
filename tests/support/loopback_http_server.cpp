/*
 * Runs a scripted HTTP/1.1 server whose connections are handled by asynchronous callbacks on one
 * IoThread. Each accepted connection becomes an HttpSession that reads one request, passes it to
 * State::replyFor to be recorded and matched with a reply, then writes that reply at the pace it
 * asks for. The test's thread and the server's thread share the reply, the handler and the
 * recorded requests, which State::mutex guards. Sessions hold a plain pointer to State, so the
 * thread has to stop before State is destroyed.
 */
#include "tests/support/loopback_http_server.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "tests/support/loopback_detail.h"

namespace testsupport {

using namespace detail;

HttpReply HttpReply::ok(std::string body, std::string contentType) {
    HttpReply reply;
    reply.headers.set("Content-Type", contentType);
    reply.body = std::move(body);
    return reply;
}

HttpReply HttpReply::withStatus(int status, std::string body) {
    HttpReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

HttpReply HttpReply::redirect(int status, std::string location) {
    HttpReply reply;
    reply.status = status;
    reply.headers.set("Location", location);
    return reply;
}

HttpReply HttpReply::declaring(std::uint64_t contentLength) {
    HttpReply reply;
    reply.headers.set("Content-Length", std::to_string(contentLength));
    // With a stall at 0, writeBody() has nothing to send and goes straight to hold() after the
    // head.
    reply.stallAfter = 0;
    return reply;
}

// The body is stored already chunk-encoded. For bodySize 10 and piece 4 the loop runs at 0, 4 and
// 8 and appends "4\r\ncccc\r\n" three times: 12 payload bytes in 27 bytes of body. The size line
// is hexadecimal, as chunked encoding requires, and piece must be above zero for the loop to
// advance.
HttpReply HttpReply::endlessChunks(std::size_t bodySize, std::size_t piece) {
    HttpReply reply;
    reply.headers.set("Transfer-Encoding", "chunked");
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", piece);
    for (std::size_t sent = 0; sent < bodySize; sent += piece) {
        reply.body.append(size).append(piece, 'c').append("\r\n");
    }
    // Counts the encoded bytes, so every chunk is written before the connection is held.
    reply.stallAfter = reply.body.size();
    return reply;
}

// Members are destroyed in reverse order: the acceptor while the io_context still exists, then
// the io_context with the sessions its pending handlers own, then what the sessions used.
struct LoopbackHttpServer::State {
    explicit State(LoopbackServerOptions options)
        : tls(options.tls ? makeServerTlsContext(*options.tls) : nullptr),
          acceptor(openLoopbackAcceptor(ioThread.io())) {}

    // Records the request before a reply is chosen, so a client that has its answer will also find
    // its request in requests(). A set handler takes precedence over the fixed reply.
    HttpReply replyFor(const RecordedHttpRequest& request) {
        std::function<HttpReply(const RecordedHttpRequest&)> chosen;
        {
            std::lock_guard lock(mutex);
            recorded.push_back(request);
            // The handler is copied and called after the lock is released; it can therefore call
            // requests() or respondWith() on the same server without deadlocking.
            chosen = handler;
        }
        arrived.notify_all();
        if (chosen) return chosen(request);
        std::lock_guard lock(mutex);
        return reply;
    }

    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    HttpReply reply;
    std::function<HttpReply(const RecordedHttpRequest&)> handler;
    std::vector<RecordedHttpRequest> recorded;

    std::unique_ptr<asio::ssl::context> tls;
    IoThread ioThread;
    tcp::acceptor acceptor;
    std::uint16_t port = 0;
};

namespace {

std::string headOf(const HttpReply& reply) {
    std::string head =
        "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers) {
        head += name + ": " + value + "\r\n";
    }
    // A reply that sets either header frames its own body, even wrongly on purpose, as declaring()
    // does. Otherwise the length is computed: a body of "hello" gives "Content-Length: 5".
    if (!reply.headers.contains("Content-Length") && !reply.headers.contains("Transfer-Encoding")) {
        head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    return head;
}

// One connection: read one request, answer it as scripted, close.
template <class Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>> {
public:
    template <class... Args>
    HttpSession(LoopbackHttpServer::State* state, Args&&... streamArgs)
        : state_(state),
          stream_(std::forward<Args>(streamArgs)...),
          timer_(state_->ioThread.io()) {}

    // Needs the session to be owned by a shared_ptr already, since each handler takes a reference
    // through shared_from_this(). The branch is chosen at compile time because a plain socket has
    // no async_handshake.
    void start() {
        if constexpr (std::is_same_v<Stream, tcp::socket>) {
            readRequest();
        } else {
            stream_.async_handshake(asio::ssl::stream_base::server,
                                    [self = this->shared_from_this()](const ErrorCode& ec) {
                                        if (!ec) self->readRequest();
                                    });
        }
    }

private:
    void readRequest() {
        http::async_read(stream_, buffer_, request_,
                         [self = this->shared_from_this()](const ErrorCode& ec, std::size_t) {
                             // Returning without starting another operation drops the last
                             // reference, so a failed read ends the session with nothing recorded.
                             if (ec) return;
                             self->reply_ = self->state_->replyFor(recordRequest(self->request_));
                             self->afterDelay();
                         });
    }

    // Applies the waits in order: the heldUntil flag is polled every 5 ms, then a silent reply is
    // held for good, and only then does the delay begin. The delay thus counts from the release of
    // the flag, not from the arrival of the request.
    void afterDelay() {
        if (reply_.heldUntil && !reply_.heldUntil->load()) {
            timer_.expires_after(std::chrono::milliseconds(5));
            timer_.async_wait([self = this->shared_from_this()](const ErrorCode& ec) {
                if (!ec) self->afterDelay();
            });
            return;
        }
        if (reply_.silent) {
            hold();
            return;
        }
        timer_.expires_after(reply_.delay);
        timer_.async_wait([self = this->shared_from_this()](const ErrorCode& ec) {
            if (!ec) self->answer();
        });
    }

    void answer() {
        if (reply_.raw) {
            // The bytes are kept in a member because async_write needs its buffer to stay alive
            // until the handler runs.
            out_ = *reply_.raw;
            asio::async_write(stream_, asio::buffer(out_),
                              [self = this->shared_from_this()](const ErrorCode&, std::size_t) {
                                  self->finish();
                              });
            return;
        }
        out_ = headOf(reply_);
        asio::async_write(stream_, asio::buffer(out_),
                          [self = this->shared_from_this()](const ErrorCode& ec, std::size_t) {
                              if (!ec) self->writeBody(0);
                          });
    }

    // Writes one piece, then is called again with the next offset until it reaches the end set by
    // the body size and the two limits. With a 10-byte body, chunkSize 4 and closeAfter 6 it
    // writes 4 bytes, then 2, then closes at offset 6. If both limits are set, the smaller one
    // bounds the bytes and the connection is held rather than closed.
    void writeBody(std::size_t offset) {
        std::size_t end = reply_.body.size();
        if (reply_.stallAfter) end = std::min(*reply_.stallAfter, end);
        if (reply_.closeAfter) end = std::min(*reply_.closeAfter, end);
        if (offset >= end) {
            if (reply_.stallAfter) {
                hold();
            } else if (reply_.closeAfter) {
                ErrorCode ignored;
                beast::get_lowest_layer(stream_).close(ignored);
            } else {
                finish();
            }
            return;
        }
        const std::size_t size =
            reply_.chunkSize == 0 ? end - offset : std::min(reply_.chunkSize, end - offset);
        // The lambda owns a reference to the session, so it survives the pause when the timer
        // handler carries a copy.
        auto write = [self = this->shared_from_this(), offset, size] {
            asio::async_write(self->stream_, asio::buffer(self->reply_.body.data() + offset, size),
                              [self, offset, size](const ErrorCode& ec, std::size_t) {
                                  if (!ec) self->writeBody(offset + size);
                              });
        };
        if (offset > 0 && reply_.chunkDelay.count() > 0) {
            timer_.expires_after(reply_.chunkDelay);
            timer_.async_wait([write](const ErrorCode& ec) {
                if (!ec) write();
            });
        } else {
            write();
        }
    }

    // Keeps the connection open and silent: a read that only ends when the client goes away or
    // the server stops keeps this session alive.
    void hold() {
        beast::get_lowest_layer(stream_).async_wait(
            tcp::socket::wait_read, [self = this->shared_from_this()](const ErrorCode& ec) {
                if (!ec) self->drainWhileHeld();
            });
    }

    // The bytes have to be read, or the next wait_read would complete at once and spin. When the
    // client closes, the read reports an error and the session ends.
    void drainWhileHeld() {
        beast::get_lowest_layer(stream_).async_read_some(
            asio::buffer(scratch_),
            [self = this->shared_from_this()](const ErrorCode& ec, std::size_t) {
                if (!ec) self->hold();
            });
    }

    void finish() {
        ErrorCode ignored;
        auto& socket = beast::get_lowest_layer(stream_);
        // Closing only the sending side tells the client that the reply is complete while its own
        // bytes can still be received.
        socket.shutdown(tcp::socket::shutdown_send, ignored);
        // Reads what is left so the close does not reset a connection the client still reads.
        drainThenClose();
    }

    void drainThenClose() {
        beast::get_lowest_layer(stream_).async_read_some(
            asio::buffer(scratch_),
            [self = this->shared_from_this()](const ErrorCode& ec, std::size_t) {
                if (!ec) {
                    self->drainThenClose();
                    return;
                }
                ErrorCode ignored;
                beast::get_lowest_layer(self->stream_).close(ignored);
            });
    }

    LoopbackHttpServer::State* state_;
    Stream stream_;
    asio::steady_timer timer_;
    beast::flat_buffer buffer_;
    http::request<http::string_body> request_;
    HttpReply reply_;
    std::string out_;
    char scratch_[1024];
};

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(LoopbackServerOptions options)
    : state_(std::make_unique<State>(std::move(options))) {
    state_->port = state_->acceptor.local_endpoint().port();
    // The first accept is posted so that it starts on the server's thread. The socket is already
    // listening, so a client that connects earlier waits in the backlog.
    asio::post(state_->ioThread.io(),
               [state = state_.get()] { acceptConnections<HttpSession>(state); });
}

LoopbackHttpServer::~LoopbackHttpServer() { state_->ioThread.stop(); }

void LoopbackHttpServer::respondWith(HttpReply reply) {
    std::lock_guard lock(state_->mutex);
    state_->reply = std::move(reply);
    // Clearing the handler is what makes the fixed reply apply, because replyFor() would otherwise
    // prefer the handler.
    state_->handler = nullptr;
}

void LoopbackHttpServer::setHandler(std::function<HttpReply(const RecordedHttpRequest&)> handler) {
    std::lock_guard lock(state_->mutex);
    state_->handler = std::move(handler);
}

std::uint16_t LoopbackHttpServer::port() const { return state_->port; }

std::string LoopbackHttpServer::url(std::string_view pathAndQuery) const {
    return std::string(state_->tls ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(state_->port) + std::string(pathAndQuery);
}

std::vector<RecordedHttpRequest> LoopbackHttpServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->recorded;
}

std::size_t LoopbackHttpServer::requestCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->recorded.size();
}

// Counts all requests since construction, not since the call, and returns at once if enough have
// already arrived.
bool LoopbackHttpServer::waitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->mutex);
    return state_->arrived.wait_for(lock, limit, [&] { return state_->recorded.size() >= count; });
}

}  // namespace testsupport
