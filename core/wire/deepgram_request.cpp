#include "core/wire/deepgram_request.h"

#include <algorithm>
#include <utility>

namespace velmar {
namespace {

// RFC 3986 query characters: unreserved, sub-delimiters, ":", "@", "/" and
// "?", without the two that separate items.
bool isAllowedInQueryValue(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '-': case '.': case '_': case '~':
        case '!': case '$': case '\'': case '(': case ')': case '*': case '+': case ',': case ';':
        case ':': case '@': case '/': case '?':
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string DeepgramRequest::percentEncodedQueryValue(std::string_view value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (char ch : value) {
        auto c = static_cast<unsigned char>(ch);
        if (isAllowedInQueryValue(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0F]);
        }
    }
    return out;
}

std::string DeepgramRequest::url(const STTSessionConfig& config, std::string_view host) {
    const std::pair<std::string_view, std::string> fixed[] = {
        {"model", config.model},
        {"language", config.language},
        {"encoding", "linear16"},
        {"sample_rate", std::to_string(config.sampleRate)},
        {"channels", "1"},
        {"interim_results", "true"},
        {"punctuate", "true"},
        {"smart_format", "true"},
        {"endpointing", "300"},
        {"mip_opt_out", "true"},
    };
    std::string out = "wss://";
    out.append(host).append(path);
    char separator = '?';
    auto append = [&](std::string_view key, std::string_view value) {
        out.push_back(separator);
        separator = '&';
        out.append(percentEncodedQueryValue(key)).append("=").append(percentEncodedQueryValue(value));
    };
    for (const auto& [key, value] : fixed) append(key, value);
    const std::size_t keytermCount = std::min(config.keyterms.size(), maxKeyterms);
    for (std::size_t i = 0; i < keytermCount; ++i) append("keyterm", config.keyterms[i]);
    return out;
}

platform::HttpRequest DeepgramRequest::request(const STTSessionConfig& config, std::string_view authorization,
                                           std::string_view host) {
    platform::HttpRequest request;
    request.url = url(config, host);
    request.headers.set("Authorization", authorization);
    request.timeout = handshakeTimeout;
    return request;
}

}  // namespace velmar
