#pragma once

#include <string>

#include "platform/net/http_headers.h"

namespace testsupport {

// What a client sent to a loopback server: one HTTP request, or a WebSocket upgrade request.
struct RecordedHttpRequest {
    std::string method;
    std::string target;  // path and query as sent
    platform::HttpHeaders headers;
    std::string body;
};

}  // namespace testsupport
