/*
 * Pins the exact text OpenAITranscriptionRequest produces for the configuration, the audio and
 * commit events and the handshake. config() builds a session whose parts a row can override, and
 * event() wraps the expected transcription object in the fixed envelope, so a row states just what
 * depends on the model. Whole strings are compared, so key order and spacing count as much as
 * values.
 */
#include "core/wire/openai_transcription_request.h"

#include <gtest/gtest.h>

#include "platform/net/redaction.h"

namespace velmar {
namespace {

// A row that wants no secondary languages, keyterms or context has to pass an empty value in that
// position. The language stays "cs-CZ", and the expected strings carry it without its region, as
// "cs".
STTSessionConfig config(std::string model, std::vector<std::string> secondary = {"en"},
                        std::vector<std::string> keyterms = {"Tavrin", "Kubernetes"},
                        SessionContext context = SessionContext({{"app", "Mail"}, {"recipient", "Jana"}}, "Ahoj Jano")) {
    STTSessionConfig c;
    c.model = std::move(model);
    c.language = "cs-CZ";
    c.secondaryLanguages = std::move(secondary);
    c.sampleRate = 16000;  // the event always says 24000
    c.keyterms = std::move(keyterms);
    c.context = std::move(context);
    return c;
}

// `transcription` is spliced in as raw JSON, so it must be a complete object.
std::string event(std::string_view transcription) {
    return R"({"type":"session.update","session":{"type":"transcription","audio":{"input":{"format":{"type":"audio/pcm","rate":24000},"transcription":)" +
           std::string(transcription) + R"(,"turn_detection":null}}}})";
}

TEST(OpenAITranscriptionRequest, ConfigurationByModelFamily) {
    struct Row {
        STTSessionConfig config;
        std::string transcription;
    };
    // The newer models get languages, keywords and prompt as separate fields; the older ones get
    // one language and a prompt joining the parts with ", ". The main language is not repeated:
    // "cs-CZ" with {"en-US", "cs", "de"} gives ["cs","en-US","de"]. In the older family the exact
    // code "en" puts a Czech sentence first in the prompt, which "en-US" does not.
    const Row rows[] = {
        {config("gpt-live-transcribe"),
         R"({"model":"gpt-live-transcribe","languages":["cs","en"],"keywords":["Tavrin","Kubernetes"],"prompt":"app: Mail. recipient: Jana. Ahoj Jano","delay":"low"})"},
        {config("gpt-live-transcribe-2025-10", {"en-US", "cs", "de"}, {}),
         R"({"model":"gpt-live-transcribe-2025-10","languages":["cs","en-US","de"],"keywords":[],"prompt":"app: Mail. recipient: Jana. Ahoj Jano","delay":"low"})"},
        {config("gpt-transcribe"),
         R"({"model":"gpt-transcribe","languages":["cs","en"],"keywords":["Tavrin","Kubernetes"],"prompt":"app: Mail. recipient: Jana. Ahoj Jano"})"},
        {config("gpt-transcribe", {}, {}, SessionContext()),
         R"({"model":"gpt-transcribe","languages":["cs"],"keywords":[],"prompt":""})"},
        // Merely beginning with the new name is the older family.
        {config("gpt-transcribe-mini"),
         R"({"model":"gpt-transcribe-mini","language":"cs","prompt":"Čeština s anglickými výrazy a frázemi., app: Mail. recipient: Jana. Ahoj Jano, Tavrin, Kubernetes"})"},
        {config("gpt-4o-transcribe", {"en-US"}),
         R"({"model":"gpt-4o-transcribe","language":"cs","prompt":"app: Mail. recipient: Jana. Ahoj Jano, Tavrin, Kubernetes"})"},
        {config("gpt-4o-mini-transcribe", {"en"}, {}, SessionContext()),
         R"({"model":"gpt-4o-mini-transcribe","language":"cs","prompt":"Čeština s anglickými výrazy a frázemi."})"},
        {config("whisper-1", {}, {}, SessionContext({{"app", "Mail"}, {"to", "Jana"}}, "")),
         R"({"model":"whisper-1","language":"cs","prompt":"app: Mail. to: Jana"})"},
        {config("whisper-1", {}, {}, SessionContext()), R"({"model":"whisper-1","language":"cs","prompt":""})"},
        {config("", {}, {"x"}, SessionContext()), R"({"model":"","language":"cs","prompt":"x"})"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(OpenAITranscriptionRequest::configuration(row.config), event(row.transcription)) << row.config.model;
    }
}

TEST(OpenAITranscriptionRequest, ContextText) {
    // An empty value keeps its key and separator, hence "b: . text".
    EXPECT_EQ(OpenAITranscriptionRequest::contextText(SessionContext({{"a", "1"}, {"b", ""}}, "text")),
              "a: 1. b: . text");
    EXPECT_EQ(OpenAITranscriptionRequest::contextText(SessionContext({}, "jen text")), "jen text");
    EXPECT_EQ(OpenAITranscriptionRequest::contextText(SessionContext()), "");
}

TEST(OpenAITranscriptionRequest, ConfigurationWithInvalidUTF8Throws) {
    STTSessionConfig c = config("gpt-4o-transcribe");
    // 0xC3 opens a two-byte UTF-8 sequence that is not continued here, and nlohmann's dump() by
    // default throws on such a string.
    c.keyterms = {"\xC3"};
    EXPECT_THROW(OpenAITranscriptionRequest::configuration(c), nlohmann::json::exception);
}

TEST(OpenAITranscriptionRequest, AudioEventsCarryStandardBase64) {
    struct Row {
        std::vector<std::uint8_t> bytes;
        std::string base64;
    };
    // Inputs of one, two and three bytes cover "==", "=" and no padding. The 0xFF and 0xFB rows
    // yield "/" and "+", the characters that tell the standard alphabet from the URL one.
    const Row rows[] = {
        {{}, ""},
        {{0x00}, "AA=="},
        {{0xFF, 0xFE}, "//4="},
        {{'M', 'a', 'n'}, "TWFu"},
        {{0xFB, 0xFF, 0xBF}, "+/+/"},
        {{0x10, 0x27, 0xF0, 0xD8, 0x00}, "ECfw2AA="},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(OpenAITranscriptionRequest::audioEvent(row.bytes),
                  R"({"type":"input_audio_buffer.append","audio":")" + row.base64 + R"("})");
    }
    // 100 ms at 24 kHz: 4800 bytes, 6400 Base64 characters, no line breaks.
    const std::vector<std::uint8_t> chunk(4800, 0x7F);
    const std::string frame = OpenAITranscriptionRequest::audioEvent(chunk);
    // 47 is the length of the fixed JSON around the data; 4800 / 3 * 4 = 6400 needs no padding.
    EXPECT_EQ(frame.size(), 47u + 6400u);
    EXPECT_EQ(frame.find('\n'), std::string::npos);
}

TEST(OpenAITranscriptionRequest, EndpointHandshakeAndCommit) {
    EXPECT_EQ(OpenAITranscriptionRequest::endpoint(), "wss://api.openai.com/v1/realtime?intent=transcription");
    // The first argument is the complete header value, "Bearer " included; the second replaces
    // host and port but leaves scheme, path and query.
    const platform::HttpRequest request = OpenAITranscriptionRequest::request("Bearer sk-test", "127.0.0.1:9001");
    EXPECT_EQ(request.url, "wss://127.0.0.1:9001/v1/realtime?intent=transcription");
    // Comparing inside EXPECT_TRUE keeps the credential out of the failure output, where EXPECT_EQ
    // would print it.
    EXPECT_TRUE(request.headers.get("Authorization") == "Bearer sk-test") << platform::describeForLog(request);
    EXPECT_EQ(request.headers.size(), 1u) << platform::describeForLog(request);
    EXPECT_EQ(request.timeout, std::chrono::seconds(5));
    EXPECT_EQ(OpenAITranscriptionRequest::commitEvent, "{\"type\":\"input_audio_buffer.commit\"}");
    EXPECT_EQ(OpenAITranscriptionRequest::commitEvent.size(), 36u);
}

}  // namespace
}  // namespace velmar
