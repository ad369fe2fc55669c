#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/http_headers.h"
#include "tests/support/recorded_http_request.h"
#include "tests/support/test_certificate.h"

namespace testsupport {

// What the loopback HTTP server answers to one request, and how it paces the answer.
struct HttpReply {
    int status = 200;
    // "Content-Length" (unless set, or "Transfer-Encoding" is) and "Connection: close" are added.
    platform::HttpHeaders headers;
    std::string body;

    std::chrono::milliseconds delay{0};       // wait before writing anything
    std::size_t chunkSize = 0;                // write the body in pieces of this size (0: at once)
    std::chrono::milliseconds chunkDelay{0};  // pause before each piece after the first
    // Write the head and this many body bytes, then hold the connection open, silent, until
    // the server stops.
    std::optional<std::size_t> stallAfter;
    // Write the head and this many body bytes, then close the connection: an interrupted body.
    std::optional<std::size_t> closeAfter;
    // Write nothing until this turns true (polled); none: no wait.
    std::shared_ptr<const std::atomic<bool>> heldUntil;
    bool silent = false;             // write nothing at all and hold the connection open
    std::optional<std::string> raw;  // write these bytes instead of an HTTP reply, then close

    static HttpReply ok(std::string body, std::string contentType = "text/plain");
    static HttpReply withStatus(int status, std::string body = {});
    static HttpReply redirect(int status, std::string location);
    // A 200 whose head declares a body of `contentLength` bytes, none of which ever comes: the
    // connection is held open after the head.
    static HttpReply declaring(std::uint64_t contentLength);
    // A 200 whose body (`bodySize` bytes, rounded up to whole pieces) goes out in chunked
    // transfer encoding, `piece` bytes a chunk, and never ends: no closing chunk, the connection held open after the last piece, as from a peer that
    // would go on sending.
    static HttpReply endlessChunks(std::size_t bodySize, std::size_t piece);
};

struct LoopbackServerOptions {
    // Serve TLS with this certificate (see TestCertificate::generate).
    std::optional<TestCertificate> tls{};
};

// An HTTP/1.1 server on 127.0.0.1 with a port of its own, for tests. Every request is read
// whole, recorded and answered with the scripted reply on a fresh connection state; every
// reply closes its connection. Stops when destroyed.
//
//     LoopbackHttpServer server;
//     server.respondWith(HttpReply::ok("hello"));
//     ... client.send({.url = server.url("/v1/x")}) ...
//     EXPECT_EQ(server.requests().at(0).headers.get("Authorization"), "Bearer k");
class LoopbackHttpServer {
public:
    explicit LoopbackHttpServer(LoopbackServerOptions options = {});
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // Every request gets this reply; the default is 200 with an empty body.
    void respondWith(HttpReply reply);
    // The handler picks the reply for each request; it runs on the server's thread and must
    // not block.
    void setHandler(std::function<HttpReply(const RecordedHttpRequest&)> handler);

    std::uint16_t port() const;
    // "http://127.0.0.1:<port>" (or "https://") followed by the path and query.
    std::string url(std::string_view pathAndQuery = "/") const;

    std::vector<RecordedHttpRequest> requests() const;
    std::size_t requestCount() const;
    // Waits until `count` requests have arrived; false when the limit passed first.
    bool waitForRequests(std::size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace testsupport
