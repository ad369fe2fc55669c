/*
 * Builds what a client sends for one transcription session: the handshake request, the
 * configuration event and the audio events. The functions are static and keep no state, so the
 * order of sending is up to the caller. configuration() has two shapes, chosen by isLiveFamily(),
 * and both take their prompt from contextText().
 */
#include "core/wire/openai_transcription_request.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/text/text.h"

namespace velmar {
namespace {

constexpr std::string_view liveFamilyPrefix = "gpt-live-transcribe";
constexpr std::string_view plainLiveModel = "gpt-transcribe";

// Empty parts are skipped before a separator is added, so callers may pass empty placeholders: "",
// "a", "b" with ", " gives "a, b".
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!out.empty()) out.append(separator);
        out.append(part);
    }
    return out;
}

void appendBase64(std::string& out, std::span<const std::uint8_t> bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Rounds down to full groups of three: of 8 bytes the loop encodes 6 and leaves 2 for the
    // padded group.
    const std::size_t whole = bytes.size() / 3 * 3;
    std::size_t pos = out.size();
    // Rounds up to full groups of four characters, so 4 bytes need (4 + 2) / 3 * 4 = 8. The
    // pointer is taken after the resize, which may move the buffer.
    out.resize(pos + (bytes.size() + 2) / 3 * 4);
    char* dst = out.data() + pos;
    for (std::size_t i = 0; i < whole; i += 3) {
        const std::uint32_t n = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
        *dst++ = alphabet[n >> 18 & 0x3F];
        *dst++ = alphabet[n >> 12 & 0x3F];
        *dst++ = alphabet[n >> 6 & 0x3F];
        *dst++ = alphabet[n & 0x3F];
    }
    const std::size_t left = bytes.size() - whole;
    if (left > 0) {
        // Missing bytes count as zero bits. One byte left gives two characters and two "=", so
        // 0xFF becomes "/w=="; two bytes left give three characters and one "=".
        const std::uint32_t n = std::uint32_t{bytes[whole]} << 16 |
                                (left == 2 ? std::uint32_t{bytes[whole + 1]} << 8 : 0);
        *dst++ = alphabet[n >> 18 & 0x3F];
        *dst++ = alphabet[n >> 12 & 0x3F];
        *dst++ = left == 2 ? alphabet[n >> 6 & 0x3F] : '=';
        *dst++ = '=';
    }
}

}  // namespace

std::string OpenAITranscriptionRequest::endpoint(std::string_view host) {
    std::string out = "wss://";
    out.append(host).append(pathAndQuery);
    return out;
}

platform::HttpRequest OpenAITranscriptionRequest::request(std::string_view authorization, std::string_view host) {
    platform::HttpRequest request;
    request.url = endpoint(host);
    request.headers.set("Authorization", authorization);
    request.timeout = handshakeTimeout;
    return request;
}

bool OpenAITranscriptionRequest::isLiveFamily(std::string_view model) {
    // The second name must match in full, so a longer name that merely begins with it gets the
    // older configuration shape.
    return model.starts_with(liveFamilyPrefix) || model == plainLiveModel;
}

std::string OpenAITranscriptionRequest::contextText(const SessionContext& context) {
    std::vector<std::string> parts;
    parts.reserve(context.general.size() + 1);
    for (const SessionContext::Field& field : context.general) parts.push_back(field.key + ": " + field.value);
    parts.push_back(context.text);
    return joined(parts, ". ");
}

std::string OpenAITranscriptionRequest::configuration(const STTSessionConfig& config) {
    using Json = nlohmann::ordered_json;
    // The double braces matter: a list of pairs that each begin with a string becomes a JSON
    // object, here with the one member "model".
    Json transcription = {{"model", config.model}};
    if (isLiveFamily(config.model)) {
        transcription["languages"] = config.languageCodes();
        transcription["keywords"] = config.keyterms;
        transcription["prompt"] = contextText(config.context);
        // The plain live model passes the outer check but not this one, so it is sent no delay.
        if (config.model.starts_with(liveFamilyPrefix)) transcription["delay"] = "low";
    } else {
        transcription["language"] = platform::text::prefixGraphemes(config.language, 2);
        const bool english = std::ranges::find(config.secondaryLanguages, "en") != config.secondaryLanguages.end();
        // The hint and the context keep their places even when empty, since joined() drops them;
        // key terms follow as separate parts.
        std::vector<std::string> parts{english ? std::string(englishHint) : std::string(), contextText(config.context)};
        parts.insert(parts.end(), config.keyterms.begin(), config.keyterms.end());
        transcription["prompt"] = joined(parts, ", ");
    }
    // Turn detection is sent as an explicit null, which turns it off, so the service waits for the
    // commit event to end the turn.
    Json input = {
        {"format", {{"type", "audio/pcm"}, {"rate", audioRate}}},
        {"transcription", std::move(transcription)},
        {"turn_detection", nullptr},
    };
    Json event = {
        {"type", "session.update"},
        {"session", {{"type", "transcription"}, {"audio", {{"input", std::move(input)}}}}},
    };
    return event.dump();
}

std::string OpenAITranscriptionRequest::audioEvent(std::span<const std::uint8_t> chunk) {
    // The Base64 alphabet has no character that JSON must escape, so the chunk can go between two
    // fixed strings without a JSON library.
    static constexpr std::string_view head = R"({"type":"input_audio_buffer.append","audio":")";
    static constexpr std::string_view tail = R"("})";
    std::string out;
    // This is the exact final size, so the appends below need no further allocation: 4800 bytes of
    // audio take 6400 characters plus head and tail.
    out.reserve(head.size() + (chunk.size() + 2) / 3 * 4 + tail.size());
    out.append(head);
    appendBase64(out, chunk);
    out.append(tail);
    return out;
}

}  // namespace velmar
