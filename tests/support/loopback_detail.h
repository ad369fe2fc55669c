#pragma once

// Shared plumbing of the loopback servers; included only by their sources.

// Under the sanitizers GCC takes Beast's parser state (a boost::optional) for uninitialised.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#pragma GCC diagnostic pop

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/recorded_http_request.h"
#include "tests/support/test_certificate.h"

namespace testsupport::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;

std::unique_ptr<asio::ssl::context> makeServerTlsContext(const TestCertificate& certificate);

// Listens on 127.0.0.1 with a port the system picks.
tcp::acceptor openLoopbackAcceptor(asio::io_context& io);

RecordedHttpRequest recordRequest(const http::request<http::string_body>& request);

std::string reasonPhrase(int status);

// An io_context run by one thread from construction until stop() or destruction.
class IoThread {
public:
    IoThread();
    ~IoThread();
    asio::io_context& io() { return io_; }
    void stop();
    // CPU time the thread has used so far; zero once it has stopped.
    std::chrono::nanoseconds cpuTime() const;

private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread thread_;
    std::thread::native_handle_type handle_{};
};

// Accepts connections until the io_context stops, starting a Session<tcp::socket> for each, or
// with TLS a Session<asio::ssl::stream<tcp::socket>>; a session is made from the state and its
// stream's arguments and keeps itself alive through its pending handlers.
template <template <class> class Session, class State>
void acceptConnections(State* state) {
    state->acceptor.async_accept([state](const ErrorCode& ec, tcp::socket socket) {
        if (ec) return;
        if (state->tls) {
            std::make_shared<Session<asio::ssl::stream<tcp::socket>>>(state, std::move(socket),
                                                                      *state->tls)
                ->start();
        } else {
            std::make_shared<Session<tcp::socket>>(state, std::move(socket))->start();
        }
        acceptConnections<Session>(state);
    });
}

}  // namespace testsupport::detail
