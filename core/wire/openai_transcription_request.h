#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/wire/session_context.h"
#include "core/wire/stt_session_config.h"
#include "platform/net/http_request.h"

namespace velmar {

// OpenAI real-time transcription: one configuration event, the audio as
// Base64 events, and a commit that ends the one audio turn.
struct OpenAITranscriptionRequest {
    // The handshake must finish within this.
    static constexpr std::chrono::duration<double> handshakeTimeout{5.0};
    // The public real-time endpoint; a setting ("host" or "host:port").
    static constexpr std::string_view defaultHost = "api.openai.com";
    static constexpr std::string_view pathAndQuery = "/v1/realtime?intent=transcription";
    // The service is always configured for this rate, whatever the session says.
    static constexpr int audioRate = 24000;
    // Put before the prompt of the older models when English phrases are expected.
    static constexpr std::string_view englishHint = "Čeština s anglickými výrazy a frázemi.";

    // Ends the turn.
    static constexpr std::string_view commitEvent = R"({"type":"input_audio_buffer.commit"})";

    // wss://<host>/v1/realtime?intent=transcription
    static std::string endpoint(std::string_view host = defaultHost);

    // The handshake for the endpoint with "Authorization" set to the
    // credential's authorization.
    static platform::HttpRequest request(std::string_view authorization, std::string_view host = defaultHost);

    // The "session.update" event, compact JSON. Throws nlohmann::json::exception
    // when a text of the configuration is not valid UTF-8.
    static std::string configuration(const STTSessionConfig& config);

    // {"type":"input_audio_buffer.append","audio":"<standard Base64 of the chunk>"}
    static std::string audioEvent(std::span<const std::uint8_t> chunk);

    // Whether the model takes "languages", "keywords" and a context prompt
    // rather than one "language" and a joined prompt.
    static bool isLiveFamily(std::string_view model);

    // "key: value" of every context fact, then the context text; empty ones
    // left out; joined with ". ".
    static std::string contextText(const SessionContext& context);
};

}  // namespace velmar
