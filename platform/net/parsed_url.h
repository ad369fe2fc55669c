#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A URL split by the generic syntax of RFC 3986, each part as written: nothing is decoded,
// lower-cased or normalised, and an IPv6 host keeps its brackets ("[::1]"). The one URL parser
// of the code base: the HTTP and WebSocket clients, the redaction of log lines and the broker
// address rule all read URLs through it.
struct ParsedURL {
    std::string text;  // the whole URL, unchanged
    std::optional<std::string> scheme;
    std::optional<std::string> user;      // present, possibly empty, when the URL has user info
    std::optional<std::string> password;  // present when the user info holds a colon
    std::optional<std::string> host;      // present when the URL has an authority
    std::optional<std::string> port;      // digits, at most 65535; may be empty ("h:/")
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // None for text that is not a URL: empty, characters a URL cannot hold (spaces, anything
    // outside ASCII, a stray "%"), a malformed authority or port.
    static std::optional<ParsedURL> parse(std::string_view text);

    // The URL with another path (which should start with "/"), the query kept, no fragment.
    std::string withPath(std::string_view newPath) const;

    // `reference` (absolute, or relative as a "Location" may be) resolved against this URL as
    // its base; none when the reference is not a URL.
    std::optional<ParsedURL> resolve(std::string_view reference) const;

    // Whether the scheme is `lowerName`, ASCII case ignored.
    bool schemeIs(std::string_view lowerName) const;
    // The host to connect to: an IPv6 literal without its brackets; empty without a host.
    std::string hostName() const;
    // The port as written, else the default of "http"/"ws" (80) or "https"/"wss" (443).
    std::optional<int> portNumber() const;
    // What an HTTP request line carries: the path ("/" when empty) and the query.
    std::string requestTarget() const;
    // Scheme, host and port the same (scheme and host without ASCII case, ports after defaults):
    // the peer that receives what is sent to one receives what is sent to the other.
    bool sameOrigin(const ParsedURL& other) const;
};

}  // namespace platform
