#include "platform/net/websocket_client.h"

#include <openssl/ssl.h>

// Under the sanitizers GCC takes Beast's parser state (a boost::optional) for uninitialised.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#pragma GCC diagnostic pop

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/concurrency/wait.h"
#include "platform/log/log_sink.h"
#include "platform/log/logger.h"
#include "platform/net/net_error.h"
#include "platform/net/parsed_url.h"
#include "platform/net/redaction.h"
#include "platform/net/tls_trust.h"

namespace platform {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;

const Logger& log() {
    static const Logger logger("com.velmar.platform", "websocket");
    return logger;
}

struct WebSocketUrl {
    bool secure = false;
    std::string host;  // without the brackets of an IPv6 literal
    bool hostIsAddress = false;
    std::string port;
    std::string hostHeader;  // host, and the port when it is not the scheme's default
    std::string target;      // path and query
};

WebSocketUrl parseUrl(const std::string& text) {
    const NetError bad(NetErrorKind::badUrl, "Not a WebSocket URL.");
    const std::optional<ParsedURL> url = ParsedURL::parse(text);
    if (!url || !(url->schemeIs("ws") || url->schemeIs("wss")) || url->hostName().empty()) {
        throw bad;
    }
    WebSocketUrl out;
    out.secure = url->schemeIs("wss");
    out.host = url->hostName();
    ErrorCode ec;
    asio::ip::make_address(out.host, ec);
    out.hostIsAddress = !ec;
    const int defaultPort = out.secure ? 443 : 80;
    out.port = std::to_string(*url->portNumber());
    out.hostHeader = *url->portNumber() == defaultPort ? *url->host : *url->host + ":" + out.port;
    out.target = url->requestTarget();
    return out;
}

NetError closedError() {
    return NetError(NetErrorKind::closed, "The WebSocket connection is closed.");
}

std::exception_ptr timedOutError() {
    return std::make_exception_ptr(
        NetError(NetErrorKind::timedOut, "The WebSocket connection timed out."));
}

// A timer's duration; negative ones fire at once and absurdly long ones wait a year rather than
// overflow the clock.
std::chrono::steady_clock::duration timerDuration(std::chrono::duration<double> duration) {
    constexpr std::chrono::duration<double> kLongest = std::chrono::hours(24 * 365);
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::clamp(duration, std::chrono::duration<double>::zero(), kLongest));
}

// Clients let go while their closing handshake may still be running, kept until their io thread
// has ended by itself (within the close time-out) and then freed here, so that neither close()
// nor a destructor waits for the peer. At exit it waits for the last of them: no io thread
// outlives the process's static objects.
class ClosingConnections {
public:
    static ClosingConnections& instance();

    ~ClosingConnections();

    // Takes a client whose close() has been called. Never throws: without memory for the list
    // the connection is dropped at once on the caller's thread.
    void adopt(std::shared_ptr<WebSocketClient::Impl> impl) noexcept;
    // An adopted client's io thread, as its last act.
    void notifyEnded();

private:
    ClosingConnections() : reaper_([this] { reap(); }) {}
    void reap();
    bool anyEndedLocked() const;

    std::mutex mutex_;  // taken before a client's own
    std::condition_variable changed_;
    std::vector<std::shared_ptr<WebSocketClient::Impl>> closing_;
    bool exiting_ = false;
    std::thread reaper_;  // last: started after the members above exist
};

}  // namespace

// The state every caller thread reads and the io thread writes, under one mutex; the stream
// itself is touched only on the connection's own io thread.
class WebSocketClient::Impl {
public:
    Impl(HttpRequest request, WebSocketOptions options, WebSocketUrl url)
        : request_(std::move(request)),
          options_(std::move(options)),
          url_(std::move(url)),
          closing_(&ClosingConnections::instance()),
          work_(asio::make_work_guard(io_)),
          handshakeTimer_(io_),
          lifetimeTimer_(io_),
          idleTimer_(io_),
          closeTimer_(io_) {
        if (url_.secure) {
            tls_ = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
            tlsUsable_ = configureTls();
        }
    }
    virtual ~Impl() = default;

    // Before any stream exists: a TLS stream copies its verification settings from the context
    // when it is made. False when the extra trust file is unusable.
    bool configureTls() {
        SSL_CTX* context = tls_->native_handle();
        SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
        ErrorCode ec;
        tls_->set_default_verify_paths(ec);
        tls_->set_verify_mode(asio::ssl::verify_peer);
        if (auto extra = effectiveExtraCaFile(options_.extraCaFile)) {
            return addTrustedCertificates(context, *extra);
        }
        return true;
    }

    bool tlsUsable() const { return tlsUsable_; }

    // A connection that failed before it could start (a URL it cannot reach).
    void failAtOnce(std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(error);
        handshakeDone_ = true;
    }

    void start() {
        log().debug("WebSocket %{public}s", describeForLog(request_).c_str());
        thread_ = std::thread([this] {
            io_.run();
            ioFinished();
        });
        asio::post(io_, [this] { beginConnect(); });
    }

    // Whether nothing runs for this connection any more, so that freeing it cannot wait.
    bool ioEnded() const {
        std::lock_guard lock(mutex_);
        return finished_ || !thread_.joinable();
    }

    // Under ClosingConnections' lock: from now on the io thread reports its end there. False
    // when it has already ended.
    bool markAdopted() {
        std::lock_guard lock(mutex_);
        if (finished_ || !thread_.joinable()) return false;
        adopted_ = true;
        return true;
    }

    void waitUntilOpen(const std::stop_token& stop) {
        std::unique_lock lock(mutex_);
        waitForHandshake(lock, stop);
        if (auto ended = endedLocked()) std::rethrow_exception(ended);
    }

    void send(WebSocketMessage message, const std::stop_token& stop) {
        std::unique_lock lock(mutex_);
        waitForHandshake(lock, stop);
        // Room in the send buffer; a full one means the network is not keeping up.
        waitUntil(changed_, lock, stop, std::nullopt, [&] {
            return queuedBytes_ < options_.sendBufferBytes || endedLocked() != nullptr;
        });
        if (auto ended = endedLocked()) std::rethrow_exception(ended);
        queuedBytes_ += message.bytes().size();
        writes_.push_back(std::move(message));
        if (!writeInFlight_) {
            writeInFlight_ = true;
            asio::post(io_, [this] {
                std::lock_guard ioLock(mutex_);
                if (failure_ || writes_.empty()) {
                    writeInFlight_ = false;
                    // A close that waited for this write goes on without it.
                    if (auto code = std::exchange(pendingCloseCode_, std::nullopt)) {
                        if (failure_) {
                            endIo();
                        } else {
                            beginClose(*code);
                        }
                    }
                    changed_.notify_all();
                    return;
                }
                beginWrite(writes_.front());
            });
        }
    }

    WebSocketMessage receive(const std::stop_token& stop) {
        std::unique_lock lock(mutex_);
        waitForHandshake(lock, stop);
        while (true) {
            if (!received_.empty()) {
                WebSocketMessage message = std::move(received_.front());
                received_.pop_front();
                return message;
            }
            if (closeRequested_ || finished_ || (failure_ && !readInFlight_)) {
                std::rethrow_exception(endedLocked());
            }
            if (!readInFlight_) {
                readInFlight_ = true;
                asio::post(io_, [this] {
                    armIdleTimer();
                    beginRead();
                });
            }
            // A stop leaves the read running; what it brings waits in received_.
            waitUntil(changed_, lock, stop, std::nullopt, [&] {
                return !received_.empty() || !readInFlight_ || closeRequested_ || finished_;
            });
        }
    }

    void close(std::uint16_t code) noexcept {
        {
            std::lock_guard lock(mutex_);
            if (closeRequested_) return;
            closeRequested_ = true;
            changed_.notify_all();
        }
        if (!thread_.joinable()) return;
        try {
            asio::post(io_, [this, code] { beginTeardown(code); });
        } catch (...) {
            // Posting can only fail for want of memory: no closing handshake then.
            io_.stop();
        }
    }

    std::optional<int> statusCode() const {
        std::lock_guard lock(mutex_);
        return status_;
    }

    std::optional<std::uint16_t> peerCloseCode() const {
        std::lock_guard lock(mutex_);
        return peerCloseCode_;
    }

protected:
    // All of these run on the io thread.
    virtual void connectAndUpgrade() = 0;
    virtual void beginRead() = 0;
    virtual void beginWrite(const WebSocketMessage& message) = 0;  // called with mutex_ held
    virtual void beginClose(std::uint16_t code) = 0;
    virtual void abortConnection() = 0;

    // Sends the close frame after what is still queued, and drops the connection once the
    // server has answered or the close time-out has passed.
    void beginTeardown(std::uint16_t code) {
        std::lock_guard lock(mutex_);
        // A handshake still under way is dropped, so that a stuck one cannot hold us up.
        if (!opened_ || failure_) return endIo();
        closeTimer_.expires_after(timerDuration(options_.closeTimeout));
        closeTimer_.async_wait([this](const ErrorCode& ec) {
            if (ec) return;
            std::lock_guard timerLock(mutex_);
            endIo();
        });
        if (writeInFlight_) {
            pendingCloseCode_ = code;
        } else {
            beginClose(code);
        }
    }

    // Called with mutex_ held; the io thread runs nothing more afterwards.
    void endIo() {
        abortConnection();
        io_.stop();
    }

    // A receive waits: the connection fails when nothing arrives and nothing goes out within the
    // idle time-out. A service may stay silent while audio streams to it.
    void armIdleTimer() {
        if (!options_.idleTimeout) return;
        waitForIdleTimeOut(++idleGeneration_, std::chrono::steady_clock::now());
    }

    void waitForIdleTimeOut(std::uint64_t generation, std::chrono::steady_clock::time_point from) {
        idleTimer_.expires_at(from + timerDuration(*options_.idleTimeout));
        idleTimer_.async_wait([this, generation](const ErrorCode& ec) {
            // A read that finished meanwhile makes a timer that already fired stale.
            if (ec || generation != idleGeneration_) return;
            std::lock_guard lock(mutex_);
            if (!readInFlight_) return;
            // A write that finished meanwhile starts the silence again; checked here rather than
            // by moving the timer on every write, which streams many a second.
            if (lastWriteFinished_ && std::chrono::steady_clock::now() - *lastWriteFinished_ <
                                          timerDuration(*options_.idleTimeout)) {
                return waitForIdleTimeOut(generation, *lastWriteFinished_);
            }
            timedOut_ = true;
            failLocked(timedOutError());
            abortConnection();
            changed_.notify_all();
        });
    }

    // Once a peer name could not be set for verification, the TLS handshake must not start.
    void failHandshake(NetError error) {
        std::lock_guard lock(mutex_);
        handshakeTimer_.cancel();
        handshakeDone_ = true;
        failLocked(std::make_exception_ptr(std::move(error)));
        changed_.notify_all();
    }

    void ioFinished() {
        bool adopted = false;
        ClosingConnections* closing = closing_;
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
            adopted = adopted_;
            changed_.notify_all();
        }
        if (adopted) closing->notifyEnded();
    }

    void beginConnect() {
        // A connection that may stay silent only so long may not take longer to open either.
        const std::chrono::duration<double> handshakeLimit =
            options_.idleTimeout ? std::min(request_.timeout, *options_.idleTimeout)
                                 : request_.timeout;
        handshakeTimer_.expires_after(timerDuration(handshakeLimit));
        handshakeTimer_.async_wait([this](const ErrorCode& ec) {
            if (ec) return;
            std::lock_guard lock(mutex_);
            if (!handshakeDone_) {
                timedOut_ = true;
                abortConnection();
                changed_.notify_all();
            }
        });
        if (options_.totalTimeout) {
            lifetimeTimer_.expires_after(timerDuration(*options_.totalTimeout));
            lifetimeTimer_.async_wait([this](const ErrorCode& ec) {
                if (ec) return;
                std::lock_guard lock(mutex_);
                timedOut_ = true;
                failLocked(timedOutError());
                abortConnection();
                changed_.notify_all();
            });
        }
        connectAndUpgrade();
    }

    // The end of the handshake, with the reply's status when a reply was read.
    void handshakeFinished(const ErrorCode& ec, std::optional<int> replyStatus) {
        std::lock_guard lock(mutex_);
        handshakeTimer_.cancel();
        handshakeDone_ = true;
        status_ = replyStatus;
        if (!ec && !failure_) {
            opened_ = true;
            log().debug("WebSocket open: %{public}s", redactedUrl(request_.url).c_str());
        } else if (!ec) {
            // Closed or timed out while the upgrade was answered.
        } else if (replyStatus && ec == websocket::error::upgrade_declined) {
            log().info("WebSocket upgrade refused with HTTP %d: %{public}s", *replyStatus,
                       redactedUrl(request_.url).c_str());
            failLocked(std::make_exception_ptr(NetError(
                NetErrorKind::badServerResponse, "The server refused the WebSocket upgrade (HTTP " +
                                                     std::to_string(*replyStatus) + ").")));
        } else if (replyStatus) {
            failLocked(std::make_exception_ptr(
                NetError(NetErrorKind::badServerResponse,
                         "The reply to the WebSocket upgrade was not valid.")));
        } else {
            failLocked(translate(ec, true));
        }
        changed_.notify_all();
    }

    void readFinished(const ErrorCode& ec, bool text, beast::flat_buffer& buffer,
                      std::optional<std::uint16_t> closeCode) {
        std::lock_guard lock(mutex_);
        readInFlight_ = false;
        ++idleGeneration_;
        idleTimer_.cancel();
        if (!ec) {
            const auto* begin = static_cast<const std::uint8_t*>(buffer.data().data());
            const std::size_t size = buffer.size();
            received_.push_back(
                text ? WebSocketMessage::text(
                           std::string(reinterpret_cast<const char*>(begin), size))
                     : WebSocketMessage::binary(std::vector<std::uint8_t>(begin, begin + size)));
            buffer.consume(size);
        } else {
            if (closeCode) peerCloseCode_ = closeCode;
            failLocked(translate(ec, false));
        }
        changed_.notify_all();
    }

    void writeFinished(const ErrorCode& ec) {
        std::lock_guard lock(mutex_);
        queuedBytes_ -= writes_.front().bytes().size();
        writes_.pop_front();
        if (ec) {
            failLocked(translate(ec, false));
        } else {
            lastWriteFinished_ = std::chrono::steady_clock::now();
        }
        if (!failure_ && !writes_.empty()) {
            beginWrite(writes_.front());
        } else {
            writeInFlight_ = false;
            if (pendingCloseCode_ && !failure_) {
                beginClose(*pendingCloseCode_);
            } else if (pendingCloseCode_) {
                endIo();
            }
            pendingCloseCode_.reset();
        }
        changed_.notify_all();
    }

    void closeFinished() {
        std::lock_guard lock(mutex_);
        endIo();
    }

    std::exception_ptr translate(const ErrorCode& ec, bool duringHandshake) const {
        auto error = [](NetErrorKind kind, const std::string& text) {
            return std::make_exception_ptr(NetError(kind, text));
        };
        if (timedOut_) {
            return error(NetErrorKind::timedOut, "The WebSocket connection timed out.");
        }
        if (closeRequested_) {
            return std::make_exception_ptr(closedError());
        }
        if (ec == websocket::error::message_too_big) {
            return error(NetErrorKind::badServerResponse,
                         "The server sent a WebSocket message over the limit of " +
                             std::to_string(options_.maxMessageBytes) + " bytes.");
        }
        if (ec == websocket::error::closed) {
            const std::string code = peerCloseCode_ ? std::to_string(*peerCloseCode_) : "none";
            return error(NetErrorKind::closed,
                         "The server closed the WebSocket connection (code " + code + ").");
        }
        if (ec == asio::error::connection_refused || ec == asio::error::host_unreachable ||
            ec == asio::error::network_unreachable || ec == asio::error::host_not_found ||
            ec == asio::error::host_not_found_try_again || ec == asio::error::no_data ||
            ec.category() == asio::error::get_netdb_category() ||
            ec.category() == asio::error::get_addrinfo_category()) {
            return error(NetErrorKind::cannotConnect, "Could not connect: " + ec.message());
        }
        if (ec.category() == asio::error::get_ssl_category() && duringHandshake) {
            return error(NetErrorKind::tlsFailure, "TLS handshake failed: " + ec.message());
        }
        if (ec == beast::http::error::end_of_stream || ec == asio::error::eof ||
            ec == asio::error::connection_reset || ec == asio::error::broken_pipe ||
            ec == asio::error::connection_aborted || ec == asio::ssl::error::stream_truncated ||
            ec.category() == asio::error::get_ssl_category()) {
            return error(NetErrorKind::connectionLost,
                         "The WebSocket connection was lost: " + ec.message());
        }
        if (duringHandshake &&
            ec.category() == make_error_code(beast::http::error::bad_version).category()) {
            return error(NetErrorKind::badServerResponse,
                         "The reply to the WebSocket upgrade was not HTTP.");
        }
        if (ec.category() == make_error_code(websocket::error::closed).category()) {
            return error(NetErrorKind::badServerResponse,
                         "WebSocket protocol error: " + ec.message());
        }
        return error(NetErrorKind::other, "WebSocket failure: " + ec.message());
    }

    void failLocked(std::exception_ptr error) {
        if (!failure_) failure_ = std::move(error);
    }

    void waitForHandshake(std::unique_lock<std::mutex>& lock, const std::stop_token& stop) {
        waitUntil(changed_, lock, stop, std::nullopt,
                  [&] { return handshakeDone_ || failure_ || finished_ || closeRequested_; });
    }

    // Why calls fail from now on; null while the connection works.
    std::exception_ptr endedLocked() const {
        if (failure_) return failure_;
        if (closeRequested_ || finished_) return std::make_exception_ptr(closedError());
        return nullptr;
    }

    asio::ssl::context& tls() { return *tls_; }

    HttpRequest request_;
    WebSocketOptions options_;
    WebSocketUrl url_;
    asio::io_context io_;
    std::unique_ptr<asio::ssl::context> tls_;
    bool tlsUsable_ = true;

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    bool handshakeDone_ = false;
    bool opened_ = false;
    bool closeRequested_ = false;
    bool finished_ = false;  // the io thread has ended; nothing more will complete
    bool adopted_ = false;   // ClosingConnections waits for the io thread's end
    bool timedOut_ = false;
    std::exception_ptr failure_;  // once set, every later call fails with it
    std::optional<int> status_;
    std::optional<std::uint16_t> peerCloseCode_;
    bool readInFlight_ = false;
    std::deque<WebSocketMessage> received_;
    bool writeInFlight_ = false;
    std::deque<WebSocketMessage> writes_;  // the front one is on the wire while writeInFlight_
    std::size_t queuedBytes_ = 0;
    std::optional<std::uint16_t> pendingCloseCode_;  // sent once the queued writes are out

private:
    ClosingConnections* closing_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::uint64_t idleGeneration_ = 0;  // io thread only
    std::optional<std::chrono::steady_clock::time_point> lastWriteFinished_;  // io thread only

protected:
    asio::steady_timer handshakeTimer_;
    asio::steady_timer lifetimeTimer_;
    asio::steady_timer idleTimer_;
    asio::steady_timer closeTimer_;
    std::thread thread_;
};

namespace {

ClosingConnections& ClosingConnections::instance() {
    // What the io threads may still use is made first, so that it goes after this at exit.
    log();
    logSinks();
    static ClosingConnections closing;
    return closing;
}

ClosingConnections::~ClosingConnections() {
    {
        std::lock_guard lock(mutex_);
        exiting_ = true;
    }
    changed_.notify_all();
    reaper_.join();
}

void ClosingConnections::adopt(std::shared_ptr<WebSocketClient::Impl> impl) noexcept {
    try {
        std::lock_guard lock(mutex_);
        if (!impl->markAdopted()) return;  // freed on leaving, with nothing left to wait for
        closing_.push_back(std::move(impl));
    } catch (...) {
        // Out of memory: freed on leaving, which stops the io thread at once.
    }
}

void ClosingConnections::notifyEnded() {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
}

bool ClosingConnections::anyEndedLocked() const {
    return std::any_of(closing_.begin(), closing_.end(),
                       [](const auto& impl) { return impl->ioEnded(); });
}

void ClosingConnections::reap() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return anyEndedLocked() || (exiting_ && closing_.empty()); });
        if (closing_.empty()) return;
        std::vector<std::shared_ptr<WebSocketClient::Impl>> ended;
        for (auto it = closing_.begin(); it != closing_.end();) {
            if ((*it)->ioEnded()) {
                ended.push_back(std::move(*it));
                it = closing_.erase(it);
            } else {
                ++it;
            }
        }
        lock.unlock();
        ended.clear();  // joins io threads that have ended
        lock.lock();
    }
}

template <bool Secure>
class Connection final : public WebSocketClient::Impl {
    using Next = std::conditional_t<Secure, asio::ssl::stream<tcp::socket>, tcp::socket>;
    using Stream = websocket::stream<Next>;

public:
    Connection(HttpRequest request, WebSocketOptions options, WebSocketUrl url)
        : Impl(std::move(request), std::move(options), std::move(url)),
          resolver_(io_),
          ws_(makeStream()) {}

    ~Connection() override {
        // After close() the io thread has normally ended by itself; this stops one that has not.
        if (thread_.joinable()) {
            io_.stop();
            thread_.join();
        }
    }

protected:
    void connectAndUpgrade() override {
        resolver_.async_resolve(
            url_.host, url_.port, [this](const ErrorCode& ec, tcp::resolver::results_type results) {
                if (ec) return handshakeFinished(ec, std::nullopt);
                asio::async_connect(beast::get_lowest_layer(ws_), results,
                                    [this](const ErrorCode& ec, const tcp::endpoint&) {
                                        if (ec) return handshakeFinished(ec, std::nullopt);
                                        secureThenUpgrade();
                                    });
            });
    }

    void beginRead() override {
        ws_.async_read(readBuffer_, [this](const ErrorCode& ec, std::size_t) {
            std::optional<std::uint16_t> closeCode;
            if (ec == websocket::error::closed)
                closeCode = static_cast<std::uint16_t>(ws_.reason().code);
            readFinished(ec, ws_.got_text(), readBuffer_, closeCode);
        });
    }

    void beginWrite(const WebSocketMessage& message) override {
        ws_.text(message.isText());
        const auto bytes = message.bytes();
        ws_.async_write(asio::buffer(bytes.data(), bytes.size()),
                        [this](const ErrorCode& ec, std::size_t) { writeFinished(ec); });
    }

    void beginClose(std::uint16_t code) override {
        ws_.async_close(websocket::close_reason(code),
                        [this](const ErrorCode&) { closeFinished(); });
    }

    void abortConnection() override {
        ErrorCode ignored;
        resolver_.cancel();
        handshakeTimer_.cancel();
        lifetimeTimer_.cancel();
        beast::get_lowest_layer(ws_).close(ignored);
    }

private:
    Stream makeStream() {
        if constexpr (Secure) {
            return Stream(io_, tls());
        } else {
            return Stream(io_);
        }
    }

    void secureThenUpgrade() {
        if constexpr (Secure) {
            ws_.next_layer().set_verify_mode(asio::ssl::verify_peer);
            if (!expectPeerName(ws_.next_layer().native_handle(), url_.host, url_.hostIsAddress)) {
                return failHandshake(NetError(NetErrorKind::tlsFailure,
                                              "The server's name could not be set for TLS."));
            }
            ws_.next_layer().async_handshake(asio::ssl::stream_base::client,
                                             [this](const ErrorCode& ec) {
                                                 if (ec) return handshakeFinished(ec, std::nullopt);
                                                 upgrade();
                                             });
        } else {
            upgrade();
        }
    }

    void upgrade() {
        // Our own timers bound the handshake and the connection's life.
        ws_.set_option(websocket::stream_base::timeout{websocket::stream_base::none(),
                                                       websocket::stream_base::none(), false});
        ws_.auto_fragment(false);
        ws_.read_message_max(options_.maxMessageBytes);
        ws_.set_option(websocket::stream_base::decorator(
            [headers = request_.headers](websocket::request_type& req) {
                std::vector<std::string_view> seen;
                for (const auto& header : headers) {
                    // Plain references: clang 14 cannot capture a structured binding.
                    const auto& name = header.first;
                    const auto& value = header.second;
                    const bool repeated =
                        std::any_of(seen.begin(), seen.end(),
                                    [&](std::string_view n) { return sameHeaderName(n, name); });
                    if (repeated) {
                        req.insert(name, value);
                    } else {
                        req.set(name, value);  // replaces a default of the same name
                        seen.push_back(name);
                    }
                }
            }));
        ws_.async_handshake(response_, url_.hostHeader, url_.target, [this](const ErrorCode& ec) {
            std::optional<int> status;
            if (!ec) {
                status = static_cast<int>(response_.result_int());
            } else if (ec == websocket::condition::handshake_failed) {
                status = static_cast<int>(response_.result_int());
            }
            handshakeFinished(ec, status);
        });
    }

    tcp::resolver resolver_;
    Stream ws_;
    websocket::response_type response_;
    beast::flat_buffer readBuffer_;
};

std::shared_ptr<WebSocketClient::Impl> makeConnection(HttpRequest request,
                                                      WebSocketOptions options) {
    WebSocketUrl url;
    try {
        url = parseUrl(request.url);
    } catch (const NetError&) {
        auto failed = std::make_unique<Connection<false>>(std::move(request), std::move(options),
                                                          WebSocketUrl{});
        failed->failAtOnce(std::current_exception());
        return failed;
    }
    if (url.secure) {
        auto connection = std::make_unique<Connection<true>>(std::move(request), std::move(options),
                                                             std::move(url));
        if (!connection->tlsUsable()) {
            connection->failAtOnce(std::make_exception_ptr(
                NetError(NetErrorKind::tlsFailure,
                         "The extra trusted certificate file could not be read.")));
            return connection;
        }
        connection->start();
        return connection;
    }
    auto connection =
        std::make_unique<Connection<false>>(std::move(request), std::move(options), std::move(url));
    connection->start();
    return connection;
}

}  // namespace

WebSocketClient::WebSocketClient(HttpRequest request, WebSocketOptions options)
    : impl_(makeConnection(std::move(request), std::move(options))) {}

WebSocketClient::~WebSocketClient() {
    impl_->close(kWebSocketNormalClosure);
    ClosingConnections::instance().adopt(std::move(impl_));
}

void WebSocketClient::send(WebSocketMessage message, std::stop_token stop) {
    impl_->send(std::move(message), stop);
}

WebSocketMessage WebSocketClient::receive(std::stop_token stop) { return impl_->receive(stop); }

void WebSocketClient::waitUntilOpen(std::stop_token stop) { impl_->waitUntilOpen(stop); }

void WebSocketClient::close(std::uint16_t code) noexcept { impl_->close(code); }

std::optional<int> WebSocketClient::statusCode() const { return impl_->statusCode(); }

std::optional<std::uint16_t> WebSocketClient::peerCloseCode() const {
    return impl_->peerCloseCode();
}

}  // namespace platform
