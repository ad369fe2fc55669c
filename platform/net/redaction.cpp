#include "platform/net/redaction.h"

#include <array>

namespace platform {

namespace {

constexpr std::array kSecretHeaders = {
    std::string_view("Authorization"), std::string_view("Proxy-Authorization"),
    std::string_view("x-api-key"),     std::string_view("x-goog-api-key"),
    std::string_view("Cookie"),        std::string_view("Set-Cookie"),
};

constexpr std::array kSecretQueryNames = {
    std::string_view("api_key"),
    std::string_view("token"),
    std::string_view("key"),
    std::string_view("access_token"),
};

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Query names may come percent-encoded ("api%5Fkey"); they are compared decoded.
std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i] == '+' ? ' ' : text[i]);
    }
    return out;
}

bool isSecretQueryName(std::string_view encodedName) {
    const std::string name = percentDecoded(encodedName);
    for (std::string_view secret : kSecretQueryNames) {
        if (sameHeaderName(name, secret)) {  // the same ASCII-case-blind comparison
            return true;
        }
    }
    return false;
}

std::string redactedQuery(std::string_view query) {
    std::string out;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string_view item = query.substr(start, end - start);
        const std::size_t equals = item.find('=');
        if (equals != std::string_view::npos && isSecretQueryName(item.substr(0, equals))) {
            out.append(item.substr(0, equals + 1)).append(kRedacted);
        } else {
            out.append(item);
        }
        if (end == query.size()) break;
        out.push_back('&');
        start = end + 1;
    }
    return out;
}

// "scheme://user:password@host" → "scheme://user:<redacted>@host".
std::string redactedAuthority(std::string_view head) {
    const std::size_t schemeEnd = head.find("://");
    if (schemeEnd == std::string_view::npos) return std::string(head);
    const std::size_t authorityStart = schemeEnd + 3;
    const std::size_t authorityEnd = std::min(head.find('/', authorityStart), head.size());
    const std::string_view authority = head.substr(authorityStart, authorityEnd - authorityStart);
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return std::string(head);
    const std::string_view userInfo = authority.substr(0, at);
    const std::size_t colon = userInfo.find(':');
    if (colon == std::string_view::npos) return std::string(head);
    std::string out(head.substr(0, authorityStart));
    out.append(userInfo.substr(0, colon + 1)).append(kRedacted);
    out.append(head.substr(authorityStart + at));
    return out;
}

}  // namespace

bool isSecretHeader(std::string_view name) {
    for (std::string_view secret : kSecretHeaders) {
        if (sameHeaderName(name, secret)) return true;
    }
    return false;
}

std::string redactedUrl(std::string_view url) {
    const std::size_t fragment = std::min(url.find('#'), url.size());
    const std::size_t question = url.substr(0, fragment).find('?');
    const std::size_t headEnd = question == std::string_view::npos ? fragment : question;
    std::string out = redactedAuthority(url.substr(0, headEnd));
    if (question != std::string_view::npos) {
        out.push_back('?');
        out += redactedQuery(url.substr(question + 1, fragment - question - 1));
    }
    out.append(url.substr(fragment));
    return out;
}

HttpHeaders redactedHeaders(const HttpHeaders& headers) {
    HttpHeaders out;
    for (const auto& [name, value] : headers) {
        out.add(name, isSecretHeader(name) ? kRedacted : std::string_view(value));
    }
    return out;
}

std::string describeForLog(const HttpRequest& request) {
    std::string out = request.method + " " + redactedUrl(request.url);
    if (!request.headers.empty()) {
        out += " [";
        bool first = true;
        for (const auto& [name, value] : redactedHeaders(request.headers)) {
            if (!first) out += ", ";
            first = false;
            out += name + ": " + value;
        }
        out += "]";
    }
    return out;
}

}  // namespace platform
