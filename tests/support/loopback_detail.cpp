/*
 * Builds what the loopback servers share: a TLS context, a listening socket, a plain copy of a
 * parsed request, reason phrases and the thread that runs the handlers. A server opens its
 * acceptor on the io_context of its IoThread, so the IoThread has to be constructed first and
 * destroyed last. Handlers run on that one thread until stop() joins it.
 */
#include "tests/support/loopback_detail.h"

#include <pthread.h>
#include <time.h>

#include <boost/asio/buffer.hpp>
#include <stdexcept>

namespace testsupport::detail {

std::unique_ptr<asio::ssl::context> makeServerTlsContext(const TestCertificate& certificate) {
    auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    // The chain goes in before the key so that OpenSSL can check that the two belong together;
    // both calls throw on PEM they cannot use.
    context->use_certificate_chain(asio::buffer(certificate.certificatePem));
    context->use_private_key(asio::buffer(certificate.privateKeyPem), asio::ssl::context::pem);
    return context;
}

tcp::acceptor openLoopbackAcceptor(asio::io_context& io) {
    tcp::acceptor acceptor(io);
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    acceptor.open(endpoint.protocol());
    // Has to come after open() and before bind(), or it has no effect on the bind.
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
    return acceptor;
}

RecordedHttpRequest recordRequest(const http::request<http::string_body>& request) {
    RecordedHttpRequest out;
    out.method = std::string(request.method_string());
    out.target = std::string(request.target());
    for (const auto& field : request) {
        out.headers.add(std::string(field.name_string()), std::string(field.value()));
    }
    out.body = request.body();
    return out;
}

std::string reasonPhrase(int status) {
    switch (status) {
        case 101:
            return "Switching Protocols";
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 416:
            return "Range Not Satisfiable";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// The work guard keeps run() from returning while no handler is pending.
IoThread::IoThread() : work_(asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {
    handle_ = thread_.native_handle();
}

IoThread::~IoThread() { stop(); }

std::chrono::nanoseconds IoThread::cpuTime() const {
    clockid_t clock;
    timespec now{};
    // A joined thread has no CPU clock to ask for, so joinable() is tested before the handle is
    // used.
    if (!thread_.joinable() || pthread_getcpuclockid(handle_, &clock) != 0 ||
        clock_gettime(clock, &now) != 0) {
        return std::chrono::nanoseconds(0);
    }
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// May be called repeatedly, as the destructor does after an explicit stop, but not from a handler:
// the thread cannot join itself.
void IoThread::stop() {
    io_.stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

}  // namespace testsupport::detail
