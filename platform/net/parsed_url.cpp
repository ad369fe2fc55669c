/*
 * Splits a URL into parts by cutting at its delimiters in a fixed order, and builds new URLs by
 * joining parts again. Parsing checks the characters of the whole text, then takes fragment,
 * query, scheme and authority away until the path is left; a failure at any step yields no URL at
 * all. Resolving a reference picks parts from it or from the base, applies dot segments and parses
 * the joined result. Connection details and origin checks are computed from the stored parts on
 * demand.
 */
#include "platform/net/parsed_url.h"

#include <algorithm>
#include <cctype>

#include "platform/net/http_headers.h"

namespace platform {
namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Unreserved, reserved and the percent of an escape.
bool isUrlCharacter(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || !std::isgraph(u)) return false;
    static constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=%";
    return std::isalnum(u) || allowed.find(c) != std::string_view::npos;
}

bool hasValidCharacters(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!isUrlCharacter(text[i])) return false;
        // Both digits must lie inside the text: for "%4" at the end, i + 2 equals the size and the
        // text is refused before text[i + 2] is read.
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

bool isDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

bool isPort(std::string_view s) {
    if (!isDigits(s)) return false;
    // Leading zeros do not count towards the range, so "00080" is judged as "80". An empty or
    // all-zero port leaves nothing significant and passes.
    const std::size_t firstSignificant = std::min(s.find_first_not_of('0'), s.size());
    const std::string_view significant = s.substr(firstSignificant);
    // Between strings of five digits, text order is numeric order: "65535" passes and "65536" does
    // not. No number is built that a long port could overflow.
    return significant.size() < 5 || (significant.size() == 5 && significant <= "65535");
}

bool parseAuthority(std::string_view authority, ParsedURL& url) {
    // The last "@" ends the user info, so in "a@b@h" the user is "a@b" and the host "h".
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view info = authority.substr(0, at);
        const std::size_t colon = info.find(':');
        url.user = std::string(info.substr(0, colon));
        if (colon != std::string_view::npos) url.password = std::string(info.substr(colon + 1));
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::optional<std::string_view> port;
    // Brackets are handled first, since the colons of an IPv6 address would otherwise be taken for
    // the port's. After "]" only nothing or a colon and port may follow.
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
        const std::size_t colon = authority.find(':');
        if (colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
        if (host.find_first_of("[]") != std::string_view::npos) return false;
    }
    if (port && !isPort(*port)) return false;
    url.host = std::string(host);
    if (port) url.port = std::string(*port);
    return true;
}

// RFC 3986, 5.2.4: the path with its "." and ".." segments applied.
std::string removeDotSegments(std::string_view in) {
    std::string out;
    // Each pass moves one segment to out or drops a dot segment. For "/b/c/../g", out grows to
    // "/b/c", the ".." cuts it back to "/b", and "/g" makes it "/b/g".
    while (!in.empty()) {
        if (in.starts_with("../")) {
            in.remove_prefix(3);
        } else if (in.starts_with("./")) {
            in.remove_prefix(2);
        } else if (in.starts_with("/./")) {
            in.remove_prefix(2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.starts_with("/../") || in == "/..") {
            in = in.size() == 3 ? std::string_view("/") : in.substr(3);
            const std::size_t last = out.rfind('/');
            // With no segment left to drop, out stays empty, so surplus ".." segments stop at the
            // root: "/../g" gives "/g".
            out.erase(last == std::string::npos ? 0 : last);
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            // The search starts at 1 to skip the segment's own leading slash; from 0 it would find
            // that slash, consume nothing and loop forever.
            const std::size_t next = std::min(in.find('/', 1), in.size());
            out.append(in.substr(0, next));
            in.remove_prefix(next);
        }
    }
    return out;
}

// RFC 3986, 5.3, with or without the fragment.
std::string composed(const ParsedURL& url, std::string_view path, bool withFragment) {
    std::string out;
    if (url.scheme) out += *url.scheme + ":";
    if (url.host) {
        out += "//";
        if (url.user) {
            out += *url.user;
            if (url.password) out += ":" + *url.password;
            out += "@";
        }
        out += *url.host;
        if (url.port) out += ":" + *url.port;
    }
    out += path;
    if (url.query) out += "?" + *url.query;
    if (withFragment && url.fragment) out += "#" + *url.fragment;
    return out;
}

}  // namespace

std::optional<ParsedURL> ParsedURL::parse(std::string_view text) {
    if (text.empty() || !hasValidCharacters(text)) return std::nullopt;
    ParsedURL url;
    url.text = std::string(text);
    std::string_view rest = text;

    // The fragment goes first because it may hold "?", and the query next because it may hold ":"
    // and "/", which would mislead the searches below.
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
        // Without a slash the path is empty; substr(npos) would throw.
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    // Brackets belong only to an IPv6 host.
    if (rest.find_first_of("[]") != std::string_view::npos) return std::nullopt;
    if (url.query && url.query->find_first_of("[]") != std::string::npos) return std::nullopt;
    url.path = std::string(rest);
    return url;
}

std::string ParsedURL::withPath(std::string_view newPath) const { return composed(*this, newPath, false); }

std::optional<ParsedURL> ParsedURL::resolve(std::string_view reference) const {
    // The empty reference is the base itself, which parse refuses as a URL of its own.
    const std::optional<ParsedURL> ref = reference.empty() ? ParsedURL() : parse(reference);
    if (!ref) return std::nullopt;
    ParsedURL target = *ref;
    if (ref->scheme) {
        target.path = removeDotSegments(ref->path);
    } else {
        target.scheme = scheme;
        if (ref->host) {
            target.path = removeDotSegments(ref->path);
        } else {
            target.user = user;
            target.password = password;
            target.host = host;
            target.port = port;
            if (ref->path.empty()) {
                target.path = path;
                // The base's query survives only when the reference has neither path nor query:
                // "?y" replaces it and "g" drops it.
                if (!ref->query) target.query = query;
            } else if (ref->path.starts_with('/')) {
                target.path = removeDotSegments(ref->path);
            } else {
                // The reference replaces what follows the base path's last slash: "/b/c/d;p" and
                // "g" merge to "/b/c/g". Without any slash, npos + 1 wraps to 0 and nothing of the
                // base path stays.
                const std::string merged = host && path.empty()
                                               ? "/" + ref->path
                                               : path.substr(0, path.rfind('/') + 1) + ref->path;
                target.path = removeDotSegments(merged);
            }
        }
    }
    // target.text is still the reference's, so the joined URL is parsed anew to make text and
    // parts agree.
    return parse(composed(target, target.path, true));
}

bool ParsedURL::schemeIs(std::string_view lowerName) const {
    return scheme && sameHeaderName(*scheme, lowerName);  // the same ASCII-case-blind comparison
}

std::string ParsedURL::hostName() const {
    const std::string name = host.value_or("");
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') return name.substr(1, name.size() - 2);
    return name;
}

std::optional<int> ParsedURL::portNumber() const {
    // parse admits only digits up to 65535, so std::stoi gets a value in range. An empty port, as
    // in "h:/", falls through to the default.
    if (port && !port->empty()) return std::stoi(*port);
    if (schemeIs("http") || schemeIs("ws")) return 80;
    if (schemeIs("https") || schemeIs("wss")) return 443;
    return std::nullopt;
}

std::string ParsedURL::requestTarget() const {
    std::string target = path.empty() ? "/" : path;
    if (query && !query->empty()) target += "?" + *query;
    return target;
}

bool ParsedURL::sameOrigin(const ParsedURL& other) const {
    // Hosts are compared as written, without name resolution. For a scheme without a default port,
    // two missing ports are equal, but a missing one differs from a written one.
    return scheme && other.scheme && sameHeaderName(*scheme, *other.scheme) && host && other.host &&
           sameHeaderName(*host, *other.host) && portNumber() == other.portNumber();
}

}  // namespace platform
