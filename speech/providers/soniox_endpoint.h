#pragma once

#include "speech/providers/websocket_connection.h"

namespace velmar {

// Soniox real-time recognition may be reached at another address than the public one: a
// regional deployment, or a stand-in on this computer in the end-to-end tests. The environment
// variable names it as a whole "wss://host[:port]/path" address. Only "wss" is taken: the key
// goes out in the handshake, so the connection stays encrypted and the server's certificate is
// verified as for the public endpoint (against the system's store, which OpenSSL lets
// SSL_CERT_FILE and SSL_CERT_DIR replace).
inline constexpr const char* kSonioxEndpointVariable = "VELMAR_SONIOX_ENDPOINT";

// The connection factory of Soniox sessions for the variable's value (null when it is unset):
// `factory` itself when there is no value; else one that sends each request to the given address
// instead, headers and time-out kept. A value that is not a "wss" URL with a host (or that carries
// a user name or a fragment) is refused: every connection then fails with a TavrinError message
// naming the variable, and nothing is sent anywhere.
WebSocketConnectionFactory sonioxConnectionFactory(WebSocketConnectionFactory factory, const char* endpoint);

}  // namespace velmar
