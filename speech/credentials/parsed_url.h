#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmar {

// A URL split by the generic syntax of RFC 3986, each part as written: nothing is decoded,
// lower-cased or normalised, and an IPv6 host keeps its brackets ("[::1]").
struct ParsedURL {
    std::string text;  // the whole URL, unchanged
    std::optional<std::string> scheme;
    std::optional<std::string> user;      // present, possibly empty, when the URL has user info
    std::optional<std::string> password;  // present when the user info holds a colon
    std::optional<std::string> host;      // present when the URL has an authority
    std::optional<std::string> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // None for text that is not a URL: empty, characters a URL cannot hold (spaces, anything
    // outside ASCII, a stray "%"), a malformed authority or port.
    static std::optional<ParsedURL> parse(std::string_view text);

    // The URL with another path (which should start with "/"), the query kept, no fragment.
    std::string withPath(std::string_view newPath) const;
};

}  // namespace velmar
