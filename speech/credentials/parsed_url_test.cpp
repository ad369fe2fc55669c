/*
 * Checks parsing, refusal and path replacement on literal URLs, with attention to parts that are
 * absent as opposed to present and empty.
 */
#include "speech/credentials/parsed_url.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

TEST(ParsedURL, SplitsTheGenericSyntaxAsWritten) {
    // The capital in the host and the "%20" must survive, as nothing is normalised or decoded.
    const auto url = ParsedURL::parse("https://user:pw@Broker.example:8443/v1/stt/token?a=1&b=%20#frag");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "https");
    EXPECT_EQ(url->user, "user");
    EXPECT_EQ(url->password, "pw");
    EXPECT_EQ(url->host, "Broker.example");
    EXPECT_EQ(url->port, "8443");
    EXPECT_EQ(url->path, "/v1/stt/token");
    EXPECT_EQ(url->query, "a=1&b=%20");
    EXPECT_EQ(url->fragment, "frag");

    const auto ipv6 = ParsedURL::parse("http://[::1]:9000");
    ASSERT_TRUE(ipv6);
    EXPECT_EQ(ipv6->host, "[::1]");
    EXPECT_EQ(ipv6->port, "9000");
    EXPECT_EQ(ipv6->path, "");

    // The "@" alone makes the user present; with no colon there is no password.
    const auto emptyUser = ParsedURL::parse("https://@host/");
    ASSERT_TRUE(emptyUser);
    EXPECT_EQ(emptyUser->user, "");
    EXPECT_FALSE(emptyUser->password);

    // Without "//" there is no authority, and the rest is all path.
    const auto noAuthority = ParsedURL::parse("http:relative/path");
    ASSERT_TRUE(noAuthority);
    EXPECT_EQ(noAuthority->scheme, "http");
    EXPECT_FALSE(noAuthority->host);

    const auto noScheme = ParsedURL::parse("127.0.0.1:8080/x");
    ASSERT_TRUE(noScheme);
    EXPECT_FALSE(noScheme->scheme);
}

TEST(ParsedURL, RefusesTextThatIsNotAURL) {
    // Among these, "%4" lacks its second hex digit, "[::1/" never closes its bracket, and "[x]"
    // puts brackets in a path.
    for (const char* text : {"", "https://host/a b", "https://hóst/", "https://host/%zz", "https://host/%4",
                             "http://[::1/", "http://host:80a/", "https://ho[st]/", "https://host/[x]"}) {
        EXPECT_FALSE(ParsedURL::parse(text)) << text;
    }
}

TEST(ParsedURL, ReplacesThePathKeepingAuthorityAndQuery) {
    const auto url = ParsedURL::parse("https://u@h:1/a/b?q=1#f");
    ASSERT_TRUE(url);
    // The user has no password, so no colon may appear before "@"; the fragment goes.
    EXPECT_EQ(url->withPath("/polish"), "https://u@h:1/polish?q=1");
}

}  // namespace
}  // namespace velmar
