#pragma once

#include <chrono>
#include <cstddef>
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
    // A followed redirect is a new request, at most HttpClient::kMaxRedirects of them in a row:
    // 303, and 301 or 302 after a "POST", become a "GET" without a body; once the chain has left
    // the request's origin (scheme, host or port), no secret header (isSecretHeader) is sent.
    bool followRedirects = false;
    // The largest reply body accepted, in bytes; none: no limit. A reply that declares a longer
    // "Content-Length" is refused at its head, any other as soon as its body grows past the
    // limit, with a NetError of kind tooLarge; the handler never gets a byte beyond the limit.
    std::optional<std::size_t> maxBodyBytes;
    // PEM file of certificates trusted besides the system store; none: the process-wide setting.
    std::optional<std::filesystem::path> extraCaFile;
    // Proxy URL; none: the environment's proxy variables, never for loopback hosts.
    std::optional<std::string> proxy;
    // Proxies ("host:port") by the request's scheme, in place of `proxy` and the environment:
    // a request whose scheme has none here goes direct. Loopback hosts still never use one.
    struct SchemeProxies {
        std::optional<std::string> http;
        std::optional<std::string> https;
        friend bool operator==(const SchemeProxies&, const SchemeProxies&) = default;
    };
    std::optional<SchemeProxies> proxiesByScheme;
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
// Failures: NetError for a transport failure (including both time-outs, a body past the limit
// and too many redirects), CancellationError once a stop is requested on the token (a blocked
// transfer ends promptly).
class HttpClient {
public:
    static constexpr int kMaxRedirects = 10;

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
