#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "platform/net/websocket_client.h"
#include "speech/providers/websocket_connection.h"

namespace velmar {

// The connection over the platform's WebSocket client. Creating it starts the handshake without
// waiting for it; going away closes it with the normal closure code. Neither close() nor going
// away waits for the service: the closing handshake finishes on the client's own thread, so a
// timer callback or the main thread may close a connection.
class FoundationWebSocketConnection final : public WebSocketConnection {
public:
    // Bound on the handshake: connecting, TLS and the upgrade reply.
    static constexpr std::chrono::duration<double> kRequestTimeout{5.0};
    // Bound on the opening too, and on a connection on which nothing is sent or received for so
    // long; a dictation that streams for longer is not cut by it, even to a silent service.
    static constexpr std::chrono::duration<double> kResourceTimeout{130.0};
    // The services' events are small; anything larger is not one of them.
    static constexpr std::size_t kMaxMessageBytes = 1 << 20;

    struct Limits {
        std::chrono::duration<double> requestTimeout = kRequestTimeout;
        std::chrono::duration<double> resourceTimeout = kResourceTimeout;
        std::size_t maxMessageBytes = kMaxMessageBytes;
    };

    explicit FoundationWebSocketConnection(const platform::HttpRequest& request)
        : FoundationWebSocketConnection(request, Limits{}) {}
    FoundationWebSocketConnection(const platform::HttpRequest& request, const Limits& limits);
    ~FoundationWebSocketConnection() override;

    void send(const WebSocketMessage& message, std::stop_token stop) override;
    WebSocketMessage receive(std::stop_token stop) override;
    void close() noexcept override;
    std::optional<int> statusCode() const override;

private:
    std::unique_ptr<platform::WebSocketClient> socket_;
};

// The factory the providers use unless they are handed another.
WebSocketConnectionFactory defaultWebSocketConnectionFactory();

}  // namespace velmar
