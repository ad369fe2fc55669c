#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// What went wrong with a network exchange, so that callers can react without parsing texts.
enum class NetErrorKind {
    badUrl,             // not a URL this client can reach (syntax, scheme)
    cannotConnect,      // no connection: refused, unreachable, name not resolved
    timedOut,           // a time-out of the request passed
    tlsFailure,         // TLS failed: handshake, untrusted certificate, wrong host
    connectionLost,     // the peer went away in the middle of the exchange
    badServerResponse,  // the reply broke the protocol (also a refused WebSocket upgrade)
    closed,             // the WebSocket is closed, by us or by the server
    tooLarge,           // the reply's body is larger than the caller's limit
    other,
};

// A transport failure of the HTTP or WebSocket client. Its text never holds a URL's query, a
// header value or anything else that could carry a secret.
class NetError : public std::runtime_error {
public:
    NetError(NetErrorKind kind, const std::string& message)
        : std::runtime_error(message), kind_(kind) {}

    NetErrorKind kind() const { return kind_; }

private:
    NetErrorKind kind_;
};

}  // namespace platform
