/*
 * Pins the configuration message, the handshake and the end-of-stream data of SonioxRequest. The
 * key is treated as a secret throughout: comparisons that involve it sit inside EXPECT_TRUE, and
 * failures print a redacted form. Further tests check that neither the serialiser's error nor the
 * logged request reveals it.
 */
#include "core/wire/soniox_request.h"

#include <algorithm>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/wire/frame_redaction.h"
#include "platform/net/redaction.h"

namespace velmar {
namespace {

// A made-up key; still compared without printing, as a real one would be.
const std::string apiKey = "soniox-test-7d1e0c";

// The key is inserted without escaping, so it must hold no quote or backslash. `rest` starts with
// the next member and brings the closing brace of the message.
std::string withKey(std::string_view rest, std::string_view key = apiKey) {
    return R"({"api_key":")" + std::string(key) + "\"," + std::string(rest);
}

TEST(SonioxRequest, ConfigurationIsCompactJSONInOrder) {
    struct Row {
        const char* name;
        STTSessionConfig config;
        std::string rest;  // everything after the key
    };
    STTSessionConfig full;
    full.model = "stt-rt-v3";
    full.language = "cs-CZ";
    full.secondaryLanguages = {"en", "de"};
    full.sampleRate = 16000;
    full.keyterms = {"Tavrin", "Kubernetes"};
    full.context = SessionContext({{"app", "Mail"}, {"recipient", "Jana \"J.\" Nováková"}}, "Ahoj Jano");
    // Keyterms and context stay at their defaults, so the expected message has neither "terms" nor
    // "text". The rate of 24000 shows that this message takes its rate from the configuration.
    STTSessionConfig minimal;
    minimal.model = "stt-rt-preview";
    minimal.language = "cs";
    minimal.secondaryLanguages = {"en-US"};
    minimal.sampleRate = 24000;
    const Row rows[] = {
        {"full", full,
         R"("model":"stt-rt-v3","audio_format":"pcm_s16le","sample_rate":16000,"num_channels":1,)"
         R"("language_hints":["cs","en","de"],"language_hints_strict":false,"enable_language_identification":true,)"
         R"("enable_endpoint_detection":true,"context":{"terms":["Tavrin","Kubernetes"],"general":[)"
         R"({"key":"language","value":"Czech"},{"key":"secondary language","value":"English"},)"
         R"({"key":"app","value":"Mail"},{"key":"recipient","value":"Jana \"J.\" Nováková"}],"text":"Ahoj Jano"}})"},
        // Only the exact code "en" adds the secondary-language fact.
        {"minimal", minimal,
         R"("model":"stt-rt-preview","audio_format":"pcm_s16le","sample_rate":24000,"num_channels":1,)"
         R"("language_hints":["cs","en-US"],"language_hints_strict":false,"enable_language_identification":true,)"
         R"("enable_endpoint_detection":true,"context":{"general":[{"key":"language","value":"Czech"}]}})"},
    };
    for (const Row& row : rows) {
        const std::string frame = SonioxRequest::configuration(row.config, apiKey);
        // EXPECT_EQ would print both frames, key included, when they differ.
        EXPECT_TRUE(frame == withKey(row.rest)) << row.name << ": " << redactedFrame(frame);
    }
}

TEST(SonioxRequest, KeyIsEscapedAsAJSONString) {
    // The key is the five characters a"b\c, which JSON writes as a\"b\\c. The prefix check pins
    // the escaped form, and parsing it back must give the original.
    const std::string oddKey = "a\"b\\c";
    const std::string frame = SonioxRequest::configuration(STTSessionConfig{}, oddKey);
    EXPECT_TRUE(frame.starts_with(R"({"api_key":"a\"b\\c","model":"")")) << redactedFrame(frame);
    EXPECT_TRUE(nlohmann::json::parse(frame).at("api_key") == oddKey) << redactedFrame(frame);
}

TEST(SonioxRequest, SerialiserErrorDoesNotQuoteTheKey) {
    // The lone 0xC3 makes the key invalid UTF-8, so dump() fails on the key itself.
    const std::string badKey = apiKey + "\xC3";
    try {
        SonioxRequest::configuration(STTSessionConfig{}, badKey);
        FAIL() << "no error";
    } catch (const nlohmann::json::exception& error) {
        const std::string text = error.what();
        // 316 is nlohmann's id for invalid UTF-8 while serialising. The library's own text gives
        // the byte in hexadecimal, which is why "C3" is searched for next.
        EXPECT_EQ(error.id, 316);
        EXPECT_EQ(text.find("C3"), std::string::npos) << "the error quotes a byte of the message";
        EXPECT_EQ(text.find(apiKey), std::string::npos) << "the error quotes the key";
    }
}

TEST(SonioxRequest, HandshakeSendsTheKeyAsBearer) {
    const platform::HttpRequest request = SonioxRequest::request(apiKey);
    const std::string logged = platform::describeForLog(request);
    // Checked first, because the later assertions print `logged` when they fail.
    EXPECT_EQ(logged.find(apiKey), std::string::npos) << "the logged request shows the key";
    EXPECT_EQ(request.url, "wss://stt-rt.soniox.com/transcribe-websocket");
    EXPECT_EQ(request.headers.size(), 1u) << logged;
    EXPECT_TRUE(request.headers.get("Authorization") == "Bearer " + apiKey) << logged;
    EXPECT_EQ(request.timeout, std::chrono::seconds(5));
    // A host with a port replaces the default host, while the scheme and path stay.
    EXPECT_EQ(SonioxRequest::request(apiKey, "localhost:7443").url, "wss://localhost:7443/transcribe-websocket");
}

TEST(SonioxRequest, EndOfStreamFrames) {
    const auto silence = SonioxRequest::silence();
    EXPECT_EQ(silence.size(), 8000u);
    EXPECT_TRUE(std::ranges::all_of(silence, [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(SonioxRequest::endOfStream.empty());
}

}  // namespace
}  // namespace velmar
