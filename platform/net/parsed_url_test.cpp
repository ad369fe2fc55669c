/*
 * Pins how URLs are split and refused, how references resolve, when origins match and which values
 * a connection is opened with. Tables pair inputs with expected results; where a test first parses
 * a single URL, ASSERT_TRUE ends it before an empty optional could be read.
 */
#include "platform/net/parsed_url.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(ParsedURL, SplitsTheGenericSyntaxAsWritten) {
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

    // The port is found after "]", not at one of the address's own colons, and a missing path is
    // empty rather than "/".
    const auto ipv6 = ParsedURL::parse("http://[::1]:9000");
    ASSERT_TRUE(ipv6);
    EXPECT_EQ(ipv6->host, "[::1]");
    EXPECT_EQ(ipv6->port, "9000");
    EXPECT_EQ(ipv6->path, "");

    // The "@" alone makes the user present but empty; without a colon there is no password.
    const auto emptyUser = ParsedURL::parse("https://@host/");
    ASSERT_TRUE(emptyUser);
    EXPECT_EQ(emptyUser->user, "");
    EXPECT_FALSE(emptyUser->password);

    const auto noAuthority = ParsedURL::parse("http:relative/path");
    ASSERT_TRUE(noAuthority);
    EXPECT_EQ(noAuthority->scheme, "http");
    EXPECT_FALSE(noAuthority->host);

    // A scheme must begin with a letter, so the text before this colon is not one and the whole
    // text becomes the path.
    const auto noScheme = ParsedURL::parse("127.0.0.1:8080/x");
    ASSERT_TRUE(noScheme);
    EXPECT_FALSE(noScheme->scheme);
}

TEST(ParsedURL, RefusesTextThatIsNotAURL) {
    // In turn: empty text, a space, a non-ASCII letter, a non-hex escape, a cut-off escape, an
    // unclosed bracket, a port with a letter, a port out of range, and brackets inside a host and
    // a path.
    for (const char* text : {"", "https://host/a b", "https://hóst/", "https://host/%zz", "https://host/%4",
                             "http://[::1/", "http://host:80a/", "http://host:65536/", "https://ho[st]/", "https://host/[x]"}) {
        EXPECT_FALSE(ParsedURL::parse(text)) << text;
    }
}

TEST(ParsedURL, ReplacesThePathKeepingAuthorityAndQuery) {
    const auto url = ParsedURL::parse("https://u@h:1/a/b?q=1#f");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->withPath("/polish"), "https://u@h:1/polish?q=1");
}

TEST(ParsedURL, ResolvesReferencesAgainstTheBase) {
    // The examples of RFC 3986, 5.4, and the shapes a "Location" takes.
    const auto base = ParsedURL::parse("http://a/b/c/d;p?q");
    ASSERT_TRUE(base);
    // A relative path replaces the base's last segment "d;p", while "?y" keeps it; the surplus
    // ".." in "../../../g" stops at the root.
    const struct {
        const char* reference;
        const char* resolved;
    } cases[] = {
        {"g", "http://a/b/c/g"},          {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},        {"/g", "http://a/g"},
        {"//g", "http://g"},              {"?y", "http://a/b/c/d;p?y"},
        {"g?y#s", "http://a/b/c/g?y#s"},  {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},           {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},         {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},           {"g/../h", "http://a/b/c/h"},
        {"https://other:8443/x/../y?z", "https://other:8443/y?z"},
    };
    for (const auto& c : cases) {
        const auto resolved = base->resolve(c.reference);
        ASSERT_TRUE(resolved) << c.reference;
        // Comparing text rather than the parts also checks that resolve refreshed it from the
        // joined URL.
        EXPECT_EQ(resolved->text, c.resolved) << c.reference;
    }
    EXPECT_FALSE(base->resolve("http://bad host/"));
}

TEST(ParsedURL, ComparesOriginsAfterDefaultPortsAndWithoutCase) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"https://Hub.example/a", "HTTPS://hub.example:443/b?c", true},
        {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/z", true},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8081/", false},
        {"http://hub.example/", "https://hub.example/", false},
        {"https://hub.example/", "https://cdn.example/", false},
        {"http://127.0.0.1/", "http://localhost/", false},
        {"http:relative", "http:relative", false},  // no host: no origin
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParsedURL::parse(c.a)->sameOrigin(*ParsedURL::parse(c.b)), c.same) << c.a << " " << c.b;
    }
}

TEST(ParsedURL, GivesWhatAConnectionNeeds) {
    // No port is written, so 443 comes from the scheme, which matches despite its capitals.
    const auto ipv6 = ParsedURL::parse("WSS://[::1]/v1/listen?model=nova-3#f");
    ASSERT_TRUE(ipv6);
    EXPECT_TRUE(ipv6->schemeIs("wss"));
    EXPECT_EQ(ipv6->hostName(), "::1");
    EXPECT_EQ(ipv6->portNumber(), 443);
    EXPECT_EQ(ipv6->requestTarget(), "/v1/listen?model=nova-3");

    // The bare "?" leaves a present but empty query, which the request target omits.
    const auto bare = ParsedURL::parse("ws://host:9000?");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->portNumber(), 9000);
    EXPECT_EQ(bare->requestTarget(), "/");
    // This scheme has no default port here, so the result is none rather than a guess.
    EXPECT_FALSE(ParsedURL::parse("ftp://host/")->portNumber());
}

}  // namespace
}  // namespace platform
