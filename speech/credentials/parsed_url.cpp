/*
 * Splits a URL by checking its characters first and then peeling parts off a shrinking view:
 * fragment, query, scheme, authority, with the path as what remains. The order matters, because
 * each cut removes text whose delimiters would mislead the next one. Parts are copied into the
 * result as written, so withPath can put them together again without re-encoding.
 */
#include "speech/credentials/parsed_url.h"

#include <algorithm>
#include <cctype>

namespace velmar {
namespace {

// The cast matters: passing a negative char to the cctype functions is undefined.
bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Unreserved, reserved and the percent of an escape.
bool isUrlCharacter(char c) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up are refused first, so the locale has no say over them.
    if (u >= 0x80 || !std::isgraph(u)) return false;
    static constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=%";
    return std::isalnum(u) || allowed.find(c) != std::string_view::npos;
}

bool hasValidCharacters(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!isUrlCharacter(text[i])) return false;
        // Both digits must lie inside the text: for a final "%4", i + 2 equals the size and the
        // text is refused.
        if (text[i] == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) {
            return false;
        }
    }
    return true;
}

bool isScheme(std::string_view s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s.front()))) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

// True for empty text, so "host:" is accepted with a port that is present but empty.
bool isDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

bool parseAuthority(std::string_view authority, ParsedURL& url) {
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view info = authority.substr(0, at);
        const std::size_t colon = info.find(':');
        // Without a colon the whole info is the user and password stays unset; "user:" gives a
        // present, empty password.
        url.user = std::string(info.substr(0, colon));
        if (colon != std::string_view::npos) url.password = std::string(info.substr(colon + 1));
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::optional<std::string_view> port;
    // A bracketed host is cut at "]" so that its own colons are not taken for the port's:
    // "[::1]:9000" leaves ":9000" as rest and "9000" as port.
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(0, close + 1);
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            port = rest.substr(1);
        }
    } else {
        // The first colon ends the host, so "h:1:2" yields the port "1:2", which the digit check
        // refuses.
        const std::size_t colon = authority.find(':');
        if (colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
        if (host.find_first_of("[]") != std::string_view::npos) return false;
    }
    if (port && !isDigits(*port)) return false;
    url.host = std::string(host);
    if (port) url.port = std::string(*port);
    return true;
}

}  // namespace

std::optional<ParsedURL> ParsedURL::parse(std::string_view text) {
    if (text.empty() || !hasValidCharacters(text)) return std::nullopt;
    ParsedURL url;
    url.text = std::string(text);
    std::string_view rest = text;

    // Cut before the query, since a fragment may itself contain "?".
    const std::size_t hash = rest.find('#');
    if (hash != std::string_view::npos) {
        url.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    const std::size_t question = rest.find('?');
    if (question != std::string_view::npos) {
        url.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    const std::size_t colon = rest.find(':');
    if (colon != std::string_view::npos && rest.substr(0, colon).find('/') == std::string_view::npos &&
        isScheme(rest.substr(0, colon))) {
        url.scheme = std::string(rest.substr(0, colon));
        rest.remove_prefix(colon + 1);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        if (!parseAuthority(rest.substr(0, slash), url)) return std::nullopt;
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    // Brackets belong only to an IPv6 host.
    if (rest.find_first_of("[]") != std::string_view::npos) return std::nullopt;
    if (url.query && url.query->find_first_of("[]") != std::string::npos) return std::nullopt;
    url.path = std::string(rest);
    return url;
}

// Built from the parts and not from text. Presence decides the delimiters, so an empty but present
// user still writes "@" and an empty query still writes "?".
std::string ParsedURL::withPath(std::string_view newPath) const {
    std::string out;
    if (scheme) out += *scheme + ":";
    if (host) {
        out += "//";
        if (user) {
            out += *user;
            if (password) out += ":" + *password;
            out += "@";
        }
        out += *host;
        if (port) out += ":" + *port;
    }
    out += newPath;
    if (query) out += "?" + *query;
    return out;
}

}  // namespace velmar
