#pragma once

// Header-only: the library glob takes every .cpp.

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/net/http_request.h"
#include "platform/net/parsed_url.h"
#include "speech/providers/foundation_websocket_connection.h"
#include "tests/support/loopback_websocket_server.h"

namespace velmar::speechtest {

// The production connection factory aimed at a loopback server: each request keeps its path,
// query, headers and time-out but goes to the server instead of the service's host. Records
// the requests as the provider built them and counts the connections made.
class LoopbackConnections {
public:
    explicit LoopbackConnections(const testsupport::LoopbackWebSocketServer& server) : server_(server) {}

    WebSocketConnectionFactory factory() {
        return [this](const platform::HttpRequest& request) -> std::shared_ptr<WebSocketConnection> {
            const std::optional<platform::ParsedURL> url = platform::ParsedURL::parse(request.url);
            if (!url) throw std::invalid_argument("provider built an unparsable URL");
            platform::HttpRequest local = request;
            local.url = server_.url(url->requestTarget());
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            return std::make_shared<FoundationWebSocketConnection>(local);
        };
    }

    std::vector<platform::HttpRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return requests_.size();
    }

private:
    const testsupport::LoopbackWebSocketServer& server_;
    mutable std::mutex mutex_;
    std::vector<platform::HttpRequest> requests_;
};

}  // namespace velmar::speechtest
