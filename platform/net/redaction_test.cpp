/*
 * Checks the redaction functions by comparing whole results, so a leaked secret and a lost
 * harmless part both fail. The URL cases run through one table, while the header and request tests
 * each build one input and its full expected value.
 */
#include "platform/net/redaction.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(RedactedUrl, ShowsSchemeHostPortAndPathOnly) {
    // The row with spaces in its path does not parse, so its whole text is replaced, the key in
    // its query included. The row with user:pa55 loses user info and query but keeps the port
    // 8443.
    const struct {
        const char* url;
        const char* expected;
    } cases[] = {
        {"wss://api.example.com/v1/listen?model=nova-3&token=s3cr3t&language=cs",
         "wss://api.example.com/v1/listen"},
        // Key terms are the user's own words: not for a log either.
        {"wss://api.deepgram.com/v1/listen?model=nova-3&keyterm=Ji%C5%99%C3%AD%20Nov%C3%A1k",
         "wss://api.deepgram.com/v1/listen"},
        {"https://h/x?KEY=abc&Access_Token=def#frag", "https://h/x"},
        {"https://user:pa55@h:8443/p?q=1", "https://h:8443/p"},
        {"http://[::1]:9000/v1/stt/token", "http://[::1]:9000/v1/stt/token"},
        {"https://h/path/without/query", "https://h/path/without/query"},
        {"https://h/not a url?key=s3cr3t", "<redacted>"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(redactedUrl(c.url), c.expected) << c.url;
    }
}

TEST(RedactedHeaders, HidesCredentialHeadersWhateverTheirCase) {
    // The names mix lower and mixed case, so masking must not depend on spelling; Content-Type
    // shows that an ordinary value passes through unchanged.
    const HttpHeaders headers{{"authorization", "Token dg-key"},
                              {"X-Api-Key", "sk-ant"},
                              {"x-goog-api-key", "g"},
                              {"Content-Type", "application/json"}};
    const HttpHeaders expected{{"authorization", "<redacted>"},
                               {"X-Api-Key", "<redacted>"},
                               {"x-goog-api-key", "<redacted>"},
                               {"Content-Type", "application/json"}};
    EXPECT_EQ(redactedHeaders(headers), expected);
}

TEST(DescribeForLog, ShowsMethodUrlAndHeadersWithoutAnySecretOrBody) {
    HttpRequest request;
    request.method = "POST";
    request.url = "https://broker.example/v1/stt/token?key=k-123";
    request.headers.set("Authorization", "Bearer broker-secret");
    request.headers.set("Content-Type", "application/json");
    // The body holds a secret so that the exact comparison below fails if any of it reaches the
    // line.
    request.body = R"({"api_key":"body-secret"})";

    const std::string line = describeForLog(request);
    EXPECT_EQ(line,
              "POST https://broker.example/v1/stt/token "
              "[Authorization: <redacted>, Content-Type: application/json]");
}

}  // namespace
}  // namespace platform
