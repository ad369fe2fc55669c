#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/websocket_message.h"
#include "tests/support/recorded_http_request.h"
#include "tests/support/test_certificate.h"

namespace testsupport {

struct LoopbackWebSocketOptions {
    // Serve "wss" with this certificate (see TestCertificate::generate).
    std::optional<TestCertificate> tls{};
    // Answer every upgrade request with this HTTP status (and a short body) instead of upgrading.
    std::optional<int> refuseWith{};
    // Send every message straight back as it arrives.
    bool echo = false;
    // Keep the messages that arrive for receive(); off for long streams that only count them.
    bool keepMessages = true;
    // Off: the peer never answers the client's close frame. It then reads the connection's bytes
    // without looking at them, so receive() gets nothing, and the connection ends only when the
    // client drops it.
    bool answerClose = true;
};

// The server's side of one upgraded connection. Its calls are safe from any thread and bounded
// by a time limit, so a test that goes wrong fails rather than hangs.
class LoopbackWebSocketPeer {
public:
    struct Impl;
    explicit LoopbackWebSocketPeer(std::shared_ptr<Impl> impl);
    ~LoopbackWebSocketPeer();

    // The upgrade request as the client sent it.
    const RecordedHttpRequest& handshake() const;

    // Sends one message to the client; false when the connection has ended.
    bool send(const platform::WebSocketMessage& message);
    // The next message from the client, in order; none when the connection ended first or the
    // limit passed.
    std::optional<platform::WebSocketMessage> receive(
        std::chrono::milliseconds limit = std::chrono::seconds(5));
    // How many messages have arrived so far.
    std::size_t receivedCount() const;

    // Starts the closing handshake with this code.
    void close(std::uint16_t code = 1000);
    // Ends the TCP connection at once, without a closing handshake.
    void drop();

    // Waits until the connection has ended; false when the limit passed first.
    bool waitUntilEnded(std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
    // The code of the client's close frame, once the connection ended; none when the client
    // sent none (or the server closed first).
    std::optional<std::uint16_t> clientCloseCode() const;

private:
    std::shared_ptr<Impl> impl_;
};

// A WebSocket server on 127.0.0.1 with a port of its own, for tests. Each connection is
// recorded and handed out through nextPeer() to be scripted and inspected. Stops when
// destroyed; peers outliving it see an ended connection.
//
//     LoopbackWebSocketServer server({.echo = true});
//     WebSocketClient client({.url = server.url("/v1/listen")});
//     auto peer = server.nextPeer();
//     EXPECT_EQ(peer->handshake().headers.get("Authorization"), "Token k");
class LoopbackWebSocketServer {
public:
    explicit LoopbackWebSocketServer(LoopbackWebSocketOptions options = {});
    ~LoopbackWebSocketServer();
    LoopbackWebSocketServer(const LoopbackWebSocketServer&) = delete;
    LoopbackWebSocketServer& operator=(const LoopbackWebSocketServer&) = delete;

    std::uint16_t port() const;
    // "ws://127.0.0.1:<port>" (or "wss://") followed by the path and query.
    std::string url(std::string_view pathAndQuery = "/") const;

    // The next upgraded connection, in the order they came; null when none came in time.
    std::shared_ptr<LoopbackWebSocketPeer> nextPeer(
        std::chrono::milliseconds limit = std::chrono::seconds(5));

    // Every upgrade request seen so far, refused ones included.
    std::vector<RecordedHttpRequest> handshakes() const;
    // Waits until `count` upgrade requests have arrived; false when the limit passed first.
    bool waitForHandshakes(std::size_t count,
                           std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

    // TLS handshakes that did not finish, as when the client does not trust the certificate;
    // such a client never got as far as its upgrade request.
    std::size_t failedTlsHandshakes() const;
    // Waits until `count` of them have come; false when the limit passed first.
    bool waitForFailedTlsHandshakes(std::size_t count,
                                    std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

    // CPU time the server's own thread has used, so that a benchmark can leave it out.
    std::chrono::nanoseconds serverCpuTime() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace testsupport
