#pragma once

#include <chrono>
#include <string>

#include "platform/net/http_headers.h"

namespace platform {

// One HTTP request as the callers prepare it; the HTTP client sends it and the WebSocket client
// opens its handshake with it (method and body are then unused).
struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::string body;
    // The request's own time-out, a limit on silence: connecting, and every wait for the peer's
    // next bytes, must end within it. The WebSocket client bounds its whole handshake with it.
    std::chrono::duration<double> timeout{60.0};
};

// One reply's status line and header fields. The status is 0 when the reply was not HTTP.
struct HttpResponseHead {
    int status = 0;
    HttpHeaders headers;
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    std::string body;
};

}  // namespace platform
