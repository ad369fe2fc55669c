/*
 * Adapts the platform's WebSocket client to the connection interface the providers use. The
 * constructor turns the limits into the client's settings and creates the client, which then
 * exists as long as the object does, so the other methods forward to it without a null check. Stop
 * tokens and errors pass straight through.
 */
#include "speech/providers/foundation_websocket_connection.h"

#include <algorithm>

namespace velmar {

namespace {

// A request asking for 2 s keeps its 2 s; one asking for 10 s is cut to the default 5 s.
platform::HttpRequest boundedRequest(platform::HttpRequest request,
                                     const FoundationWebSocketConnection::Limits& limits) {
    // The stricter of the request's own time-out and the connection's.
    request.timeout = std::min(request.timeout, limits.requestTimeout);
    return request;
}

platform::WebSocketOptions connectionOptions(const FoundationWebSocketConnection::Limits& limits) {
    platform::WebSocketOptions options;
    // Applied as an idle limit, so traffic keeps a long dictation open.
    options.idleTimeout = limits.resourceTimeout;
    options.maxMessageBytes = limits.maxMessageBytes;
    return options;
}

}  // namespace

FoundationWebSocketConnection::FoundationWebSocketConnection(const platform::HttpRequest& request,
                                                             const Limits& limits)
    : socket_(std::make_unique<platform::WebSocketClient>(boundedRequest(request, limits),
                                                          connectionOptions(limits))) {}

FoundationWebSocketConnection::~FoundationWebSocketConnection() { close(); }

void FoundationWebSocketConnection::send(const WebSocketMessage& message, std::stop_token stop) {
    socket_->send(message, std::move(stop));
}

WebSocketMessage FoundationWebSocketConnection::receive(std::stop_token stop) {
    return socket_->receive(std::move(stop));
}

void FoundationWebSocketConnection::close() noexcept {
    socket_->close(platform::kWebSocketNormalClosure);
}

std::optional<int> FoundationWebSocketConnection::statusCode() const {
    return socket_->statusCode();
}

WebSocketConnectionFactory defaultWebSocketConnectionFactory() {
    // Takes the one-argument constructor and with it the default limits.
    return [](const platform::HttpRequest& request) -> std::shared_ptr<WebSocketConnection> {
        return std::make_shared<FoundationWebSocketConnection>(request);
    };
}

}  // namespace velmar
