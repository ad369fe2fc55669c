#include "platform/net/redaction.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(RedactedUrl, HidesSecretQueryValuesAndPasswordsOnly) {
    const struct {
        const char* url;
        const char* expected;
    } cases[] = {
        {"wss://api.example.com/v1/listen?model=nova-3&token=s3cr3t&language=cs",
         "wss://api.example.com/v1/listen?model=nova-3&token=<redacted>&language=cs"},
        {"https://h/x?api_key=abc", "https://h/x?api_key=<redacted>"},
        {"https://h/x?KEY=abc&Access_Token=def#frag",
         "https://h/x?KEY=<redacted>&Access_Token=<redacted>#frag"},
        {"https://h/x?api%5Fkey=abc", "https://h/x?api%5Fkey=<redacted>"},
        // Names that merely contain a secret name, and flags without a value, stay.
        {"https://h/x?keyterm=Praha&monkey=1&token", "https://h/x?keyterm=Praha&monkey=1&token"},
        {"https://user:pa55@h:8443/p?q=1", "https://user:<redacted>@h:8443/p?q=1"},
        {"https://h/path/without/query", "https://h/path/without/query"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(redactedUrl(c.url), c.expected) << c.url;
    }
}

TEST(RedactedHeaders, HidesCredentialHeadersWhateverTheirCase) {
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
    request.body = R"({"api_key":"body-secret"})";

    const std::string line = describeForLog(request);
    EXPECT_EQ(line,
              "POST https://broker.example/v1/stt/token?key=<redacted> "
              "[Authorization: <redacted>, Content-Type: application/json]");
}

}  // namespace
}  // namespace platform
