/*
 * Pins the exact listen URL, the percent-encoding, the handshake request and the closing frames.
 * URLs are compared as whole strings, so a new, missing or reordered query item fails. A helper
 * supplies the base configuration, which single tests then vary.
 */
#include "core/wire/deepgram_request.h"

#include <gtest/gtest.h>

#include "platform/net/redaction.h"

namespace velmar {
namespace {

// Holds the sample rate of the helper's configuration; a test with another rate must spell out its
// query.
constexpr std::string_view fixedQuery =
    "encoding=linear16&sample_rate=16000&channels=1&interim_results=true&punctuate=true&smart_format=true"
    "&endpointing=300&mip_opt_out=true";

STTSessionConfig config(std::vector<std::string> keyterms = {}) {
    STTSessionConfig c;
    c.model = "nova-3";
    c.language = "cs-CZ";
    // This and the context below are set so that the exact URL comparisons fail if either ever
    // reaches the query.
    c.secondaryLanguages = {"en"};
    c.sampleRate = 16000;
    c.keyterms = std::move(keyterms);
    c.context = SessionContext({{"app", "Mail"}}, "not sent");
    return c;
}

TEST(DeepgramRequest, URLWithoutKeytermsEndsWithTheFixedItems) {
    EXPECT_EQ(DeepgramRequest::url(config()),
              "wss://api.deepgram.com/v1/listen?model=nova-3&language=cs-CZ&" + std::string(fixedQuery));
}

TEST(DeepgramRequest, KeytermsRepeatAndStopAtForty) {
    std::vector<std::string> terms;
    // Five more than the limit: t1 to t40 must appear in order, t41 to t45 not at all.
    for (int i = 1; i <= 45; ++i) terms.push_back("t" + std::to_string(i));
    const std::string url = DeepgramRequest::url(config(terms));
    std::string expected = "wss://api.deepgram.com/v1/listen?model=nova-3&language=cs-CZ&" + std::string(fixedQuery);
    for (int i = 1; i <= 40; ++i) expected += "&keyterm=t" + std::to_string(i);
    EXPECT_EQ(url, expected);
}

TEST(DeepgramRequest, ValuesArePercentEncoded) {
    struct Row {
        std::string value;
        std::string encoded;
    };
    // Characters that would split an item or end the query are encoded, while those a query
    // allows, such as "/", "?" and ":", stay as they are. Other letters go out as UTF-8 bytes: "Š"
    // is U+0160, hence %C5%A0.
    const Row rows[] = {
        {"Tavrin AI", "Tavrin%20AI"},
        {"R&D", "R%26D"},
        {"a=b", "a%3Db"},
        {"C#", "C%23"},
        {"100%", "100%25"},
        {"Škoda", "%C5%A0koda"},
        {"C++", "C%2B%2B"},            // a "+" would be read back as a space
        {"k8s/v1.2?x:y@z", "k8s/v1.2?x:y@z"},
        {"[a]{b}|\"<>\\^`", "%5Ba%5D%7Bb%7D%7C%22%3C%3E%5C%5E%60"},
        {"it's(ok)!$*,;~-._", "it's(ok)!$*,;~-._"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(DeepgramRequest::percentEncodedQueryValue(row.value), row.encoded) << row.value;
    }
    // Differs from the helper's values throughout, to show that they come from the configuration.
    // The host keeps its port, with the colon unencoded.
    STTSessionConfig c = config({"R&D", "Škoda"});
    c.model = "nova 3";
    c.language = "multi";
    c.sampleRate = 48000;
    EXPECT_EQ(DeepgramRequest::url(c, "127.0.0.1:8443"),
              "wss://127.0.0.1:8443/v1/listen?model=nova%203&language=multi&encoding=linear16&sample_rate=48000"
              "&channels=1&interim_results=true&punctuate=true&smart_format=true&endpointing=300&mip_opt_out=true"
              "&keyterm=R%26D&keyterm=%C5%A0koda");
}

TEST(DeepgramRequest, HandshakeCarriesTheCredentialAndTheTimeout) {
    const platform::HttpRequest request = DeepgramRequest::request(config(), "Token dg-test-key", "dg.internal");
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.url, DeepgramRequest::url(config(), "dg.internal"));
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print the header's value on failure;
    // describeForLog supplies the message instead.
    EXPECT_TRUE(request.headers.get("Authorization") == "Token dg-test-key") << platform::describeForLog(request);
    // The credential is the only header set here.
    EXPECT_EQ(request.headers.size(), 1u) << platform::describeForLog(request);
    EXPECT_EQ(request.timeout, std::chrono::seconds(5));
    EXPECT_TRUE(request.body.empty());
}

TEST(DeepgramRequest, ClosingFramesAreExact) {
    EXPECT_EQ(DeepgramRequest::finalizeMessage, "{\"type\":\"Finalize\"}");
    // Nine characters of framing, two quotes and the eight letters of Finalize make 19; the eleven
    // letters of CloseStream make 22.
    EXPECT_EQ(DeepgramRequest::finalizeMessage.size(), 19u);
    EXPECT_EQ(DeepgramRequest::closeStreamMessage, "{\"type\":\"CloseStream\"}");
    EXPECT_EQ(DeepgramRequest::closeStreamMessage.size(), 22u);
}

}  // namespace
}  // namespace velmar
