#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/wire/stt_session_config.h"
#include "platform/net/http_request.h"

namespace velmar {

// Deepgram streaming: the whole configuration travels in the listen URL's
// query; there is no configuration message.
struct DeepgramRequest {
    // The handshake must finish within this.
    static constexpr std::chrono::duration<double> handshakeTimeout{5.0};
    // The public streaming endpoint; a setting, so tests and proxies can
    // point elsewhere ("host" or "host:port").
    static constexpr std::string_view defaultHost = "api.deepgram.com";
    static constexpr std::string_view path = "/v1/listen";
    // Key terms beyond this many are not sent.
    static constexpr std::size_t maxKeyterms = 40;

    // The two text frames that end the stream, in this order.
    static constexpr std::string_view finalizeMessage = R"({"type":"Finalize"})";
    static constexpr std::string_view closeStreamMessage = R"({"type":"CloseStream"})";

    // wss://<host>/v1/listen?model=…&language=…&…&mip_opt_out=true[&keyterm=…]
    static std::string url(const STTSessionConfig& config, std::string_view host = defaultHost);

    // The handshake for that URL with "Authorization" set to the credential's
    // authorization ("Token <key>" or "Bearer <token>").
    static platform::HttpRequest request(const STTSessionConfig& config, std::string_view authorization,
                                     std::string_view host = defaultHost);

    // Percent-encodes a query item name or value: everything a query does
    // not allow, and "&" and "=" which would split the item.
    static std::string percentEncodedQueryValue(std::string_view value);
};

}  // namespace velmar
