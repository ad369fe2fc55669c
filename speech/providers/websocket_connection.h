#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "platform/net/http_request.h"
#include "platform/net/websocket_message.h"

namespace velmar {

// A text or binary message of a recognition service's WebSocket.
using WebSocketMessage = platform::WebSocketMessage;

// The connection a provider talks to its recognition service through. send and receive are
// called from different threads at the same time (a reader waits in receive while audio is
// sent). Failures are the transport's errors (platform::NetError); a stop request on a call's
// token ends it with platform::CancellationError.
class WebSocketConnection {
public:
    virtual ~WebSocketConnection() = default;

    // Returns once the transport reports the message sent.
    virtual void send(const WebSocketMessage& message, std::stop_token stop) = 0;
    // Waits for the next whole message from the server; fails once the connection failed or
    // was closed.
    virtual WebSocketMessage receive(std::stop_token stop) = 0;
    // Closes the connection with the normal closure code; later calls do nothing.
    virtual void close() noexcept = 0;
    // The HTTP status of the opening handshake's reply; none before a reply arrived or when it
    // was not HTTP.
    virtual std::optional<int> statusCode() const = 0;
};

// How a provider opens its connection: from the prepared request (URL, headers, time-out).
using WebSocketConnectionFactory =
    std::function<std::shared_ptr<WebSocketConnection>(const platform::HttpRequest&)>;

}  // namespace velmar
