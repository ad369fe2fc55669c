#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/net/http_request.h"

namespace platform {

struct HttpClientOptions {
    // Limit on the whole exchange, from the first connection attempt to the last body byte;
    // none: only the request's own time-out applies.
    std::optional<std::chrono::duration<double>> totalTimeout;
    // Redirects are refused unless asked for: a refused redirect comes back as the 3xx reply.
    bool followRedirects = false;
    // PEM file of certificates trusted besides the system store; none: the process-wide setting.
    std::optional<std::filesystem::path> extraCaFile;
    // Proxy URL; none: the environment's proxy variables, never for loopback hosts.
    std::optional<std::string> proxy;
};

// Receives a reply as it arrives. onResponse runs once, before the first body byte (or at the
// end when the body is empty); onData gets the body in order. Either may throw to end the
// transfer; the exception then leaves the call unchanged.
struct HttpBodyHandler {
    std::function<void(const HttpResponseHead&)> onResponse;
    std::function<void(std::string_view)> onData;
};

// An HTTP/1.1 and HTTP/2 client. Every call runs on its own connection state, shares nothing
// with other calls (no cookies, no cache, no connection reuse) and may run concurrently with
// them. TLS peers and host names are always verified. An HTTP error status is a reply, not an
// error; a reply that is not HTTP at all has the status 0.
//
// Failures: NetError for a transport failure (including both time-outs), CancellationError
// once a stop is requested on the token (a blocked transfer ends promptly).
class HttpClient {
public:
    explicit HttpClient(HttpClientOptions options = {});

    const HttpClientOptions& options() const { return options_; }

    // Sends the request and waits for the whole reply body.
    HttpResponse send(const HttpRequest& request, std::stop_token stop = {}) const;

    // Sends the request and hands the reply to the handler as it arrives; returns its head.
    // Suits large bodies (written to a file as they come) and ranged requests: the caller sets
    // "Range" and reads "Content-Range" and the status from the head.
    HttpResponseHead stream(const HttpRequest& request, const HttpBodyHandler& handler,
                            std::stop_token stop = {}) const;

private:
    HttpClientOptions options_;
};

}  // namespace platform
