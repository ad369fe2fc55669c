#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>

#include "platform/net/http_request.h"
#include "platform/net/websocket_message.h"

namespace platform {

// Close codes of RFC 6455 that the system uses.
inline constexpr std::uint16_t kWebSocketNormalClosure = 1000;

struct WebSocketOptions {
    // Limit on the connection's whole life from its creation; once it passes, pending and later
    // calls fail with a time-out. None: no limit.
    std::optional<std::chrono::duration<double>> totalTimeout;
    // Limit on silence: a receive that waits this long while nothing arrives and no sent message
    // goes out fails the connection with a time-out, so a peer that only listens while messages
    // stream to it is not cut. It bounds the handshake too, when shorter than the request's
    // time-out. None: no limit.
    std::optional<std::chrono::duration<double>> idleTimeout;
    // The largest message taken from the server; a larger one fails the connection.
    std::size_t maxMessageBytes = 1 << 20;
    // PEM file of certificates trusted besides the system store; none: the process-wide setting.
    std::optional<std::filesystem::path> extraCaFile;
    // How long the closing handshake may take in the background: for what is still queued to go
    // out and for the server's answer. The connection is dropped when it passes.
    std::chrono::duration<double> closeTimeout{2.0};
    // How many bytes of sent messages may wait for the network before send() waits for room.
    std::size_t sendBufferBytes = 1 << 20;
};

// A WebSocket client for "ws://" and "wss://" URLs. The constructor starts connecting at once
// and returns without waiting; the handshake (connection, TLS, upgrade) must finish within the
// request's time-out. The request's headers go with the upgrade request.
//
// One receive and one send may be outstanding at the same time, from different threads (more
// senders queue in call order). Like a socket's send, send() returns once the message is in the
// connection's send buffer, which the connection's own thread writes out in order; a write that
// fails later fails the calls after it. A receive that is cancelled leaves its read running: a
// message that arrives afterwards is kept for the next receive, so nothing is lost.
//
// Failures are NetError: a refused upgrade (badServerResponse; statusCode() then holds the
// refusal's HTTP status), a message over the size limit (badServerResponse), a failed
// connection or TLS verification, a time-out, a dropped connection (connectionLost), or a
// closed connection (closed: after close(), or the server's closing handshake, whose code
// peerCloseCode() holds). A closed connection never reopens.
// A stop request on a call's token ends it promptly with CancellationError.
class WebSocketClient {
public:
    explicit WebSocketClient(HttpRequest request, WebSocketOptions options = {});
    // Closes with the normal closure code when close() was not called. Does not wait for the
    // closing handshake: the connection finishes it on its own thread, within the close
    // time-out, and is released afterwards (at the latest when the process exits).
    ~WebSocketClient();

    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    // Waits for the handshake and for room in the send buffer, then queues the message as one
    // frame.
    void send(WebSocketMessage message, std::stop_token stop = {});
    // Waits for the next whole message from the server.
    WebSocketMessage receive(std::stop_token stop = {});
    // Waits until the handshake has succeeded; throws its failure.
    void waitUntilOpen(std::stop_token stop = {});

    // Ends the connection without waiting: pending and later calls fail at once with closed,
    // while the connection's own thread lets the queued messages go out, sends a close frame
    // with the code and waits for the server's answer (bounded by the close time-out) before it
    // drops the connection. Later calls do nothing; never throws.
    void close(std::uint16_t code = kWebSocketNormalClosure) noexcept;

    // The HTTP status of the handshake's reply (101 once upgraded); none before a reply arrived
    // or when the reply was not HTTP.
    std::optional<int> statusCode() const;
    // The code of the server's close frame, once one arrived.
    std::optional<std::uint16_t> peerCloseCode() const;

    class Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace platform
