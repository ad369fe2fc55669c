/*
 * Builds what opens a Soniox session: the handshake request, the configuration message and the
 * silent audio. The key goes into both the request header and the message, so both outputs hold a
 * secret.
 */
#include "core/wire/soniox_request.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

namespace velmar {

std::string SonioxRequest::endpoint(std::string_view host) {
    std::string out = "wss://";
    out.append(host).append(path);
    return out;
}

platform::HttpRequest SonioxRequest::request(std::string_view apiKey, std::string_view host) {
    platform::HttpRequest request;
    request.url = endpoint(host);
    request.headers.set("Authorization", "Bearer " + std::string(apiKey));
    request.timeout = handshakeTimeout;
    return request;
}

std::string SonioxRequest::configuration(const STTSessionConfig& config, std::string_view apiKey) {
    using Json = nlohmann::ordered_json;
    // The language fact comes first, so "general" is not empty even without context facts. The
    // match on "en" below is exact: "en-US" adds no second fact, though it can still appear in the
    // language hints.
    Json general = Json::array();
    general.push_back({{"key", "language"}, {"value", "Czech"}});
    if (std::ranges::find(config.secondaryLanguages, "en") != config.secondaryLanguages.end()) {
        general.push_back({{"key", "secondary language"}, {"value", "English"}});
    }
    for (const SessionContext::Field& field : config.context.general) {
        general.push_back({{"key", field.key}, {"value", field.value}});
    }
    Json context = Json::object();
    // Empty terms and text are left out instead of being sent as empty values.
    if (!config.keyterms.empty()) context["terms"] = config.keyterms;
    context["general"] = std::move(general);
    if (!config.context.text.empty()) context["text"] = config.context.text;

    // ordered_json keeps insertion order, so the key is the first member of the message.
    Json message = {
        {"api_key", apiKey},
        {"model", config.model},
        {"audio_format", "pcm_s16le"},
        {"sample_rate", config.sampleRate},
        {"num_channels", 1},
        {"language_hints", config.languageCodes()},
        {"language_hints_strict", false},
        {"enable_language_identification", true},
        {"enable_endpoint_detection", true},
        {"context", std::move(context)},
    };
    try {
        // dump() is where strings are checked for valid UTF-8. The rethrown error keeps the
        // library's id, so callers can still tell the cause.
        return message.dump();
    } catch (const nlohmann::json::type_error& error) {
        // The serialiser's text quotes the offending byte, which may be part of the key.
        throw nlohmann::json::type_error::create(error.id, "invalid UTF-8 in the configuration message", nullptr);
    }
}

std::span<const std::uint8_t> SonioxRequest::silence() {
    // Static storage keeps the returned span valid after the call.
    static constexpr std::array<std::uint8_t, silenceByteCount> zeros{};
    return zeros;
}

}  // namespace velmar
