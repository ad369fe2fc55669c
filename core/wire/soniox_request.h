#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/wire/stt_session_config.h"
#include "platform/net/http_request.h"

namespace velmar {

// Soniox real-time: a configuration message first, then the audio as binary
// frames, and an empty text frame to end the stream.
struct SonioxRequest {
    // The handshake must finish within this.
    static constexpr std::chrono::duration<double> handshakeTimeout{5.0};
    // The public real-time endpoint; a setting ("host" or "host:port").
    static constexpr std::string_view defaultHost = "stt-rt.soniox.com";
    static constexpr std::string_view path = "/transcribe-websocket";
    // 0.25 s of 16 kHz silence, sent before the end when no audio went out at
    // all, so the service has something to finish.
    static constexpr std::size_t silenceByteCount = 8000;
    // The text frame that ends the stream.
    static constexpr std::string_view endOfStream = "";

    // wss://<host>/transcribe-websocket
    static std::string endpoint(std::string_view host = defaultHost);

    // The handshake for the endpoint. The key also goes in the handshake as
    // "Authorization: Bearer <key>": the service no longer takes it from the
    // configuration message alone.
    static platform::HttpRequest request(std::string_view apiKey, std::string_view host = defaultHost);

    // The configuration message, compact JSON, with the key in "api_key": it
    // is a secret and is logged only through redactedFrame(). Throws
    // nlohmann::json::exception (whose text holds nothing of the message) when
    // a text of the configuration is not valid UTF-8.
    static std::string configuration(const STTSessionConfig& config, std::string_view apiKey);

    // `silenceByteCount` zero bytes.
    static std::span<const std::uint8_t> silence();
};

}  // namespace velmar
