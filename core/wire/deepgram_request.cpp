/*
 * Builds the WebSocket handshake from a session configuration: the URL carries the settings, one
 * header carries the credential. Secondary languages and session context are not sent.
 */
#include "core/wire/deepgram_request.h"

#include <algorithm>
#include <utility>

#include "platform/net/percent_encoding.h"

namespace velmar {
std::string DeepgramRequest::percentEncodedQueryValue(std::string_view value) {
    return platform::percentEncodedQueryComponent(value);
}

std::string DeepgramRequest::url(const STTSessionConfig& config, std::string_view host) {
    // The array fixes the order of the query items, which the tests compare as one string.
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
    // The lambda holds this by reference: the first item gets "?", and each one after it "&".
    char separator = '?';
    auto append = [&](std::string_view key, std::string_view value) {
        out.push_back(separator);
        separator = '&';
        out.append(percentEncodedQueryValue(key)).append("=").append(percentEncodedQueryValue(value));
    };
    for (const auto& [key, value] : fixed) append(key, value);
    // Surplus terms are dropped from the end, so 45 terms send the first 40; callers should put
    // the important ones first.
    const std::size_t keytermCount = std::min(config.keyterms.size(), maxKeyterms);
    // Each term is an item of its own under a repeated key, not part of a joined list.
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
