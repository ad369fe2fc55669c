#pragma once

#include <cstddef>
#include <stop_token>
#include <string>

#include "platform/net/http_request.h"

namespace velmar {

struct PolishReply {
    std::string body;
    int status = 0;  // 0 when the reply was not HTTP
};

// The HTTP transport of language-model requests: sends one request within `timeout` seconds and
// returns the whole reply. An HTTP error status is a reply; a transport failure is thrown
// (platform::NetError), and a stop request ends the call with platform::CancellationError.
// Implementations are immutable and may serve concurrent calls.
class PolishTransport {
public:
    virtual ~PolishTransport() = default;
    virtual PolishReply send(const platform::HttpRequest& request, double timeout,
                             std::stop_token stop) const = 0;
};

// The production transport: each request on a client of its own that keeps nothing after the call
// (no connection, cookie or cache), refuses redirects (a redirect comes back as the 3xx reply),
// waits at most `timeout` seconds for the peer at any point and at most `timeout` + 1 s in all,
// and refuses a reply body past kMaxReplyBytes (platform::NetError of kind tooLarge).
class URLSessionPolishTransport final : public PolishTransport {
public:
    // Far above any rewrite of a dictation, far below what would strain the JSON reader.
    static constexpr std::size_t kMaxReplyBytes = 4 * 1024 * 1024;

    PolishReply send(const platform::HttpRequest& request, double timeout,
                     std::stop_token stop) const override;
};

}  // namespace velmar
