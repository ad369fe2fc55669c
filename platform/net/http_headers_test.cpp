/*
 * Checks that names match in any case while order and stored spelling stay, and that only whole
 * names count as credential headers.
 */
#include "platform/net/http_headers.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(HttpHeaders, NamesCompareWithoutCaseAndKeepTheirOrder) {
    HttpHeaders headers;
    headers.add("Accept", "a");
    headers.add("X-Trace", "1");
    headers.add("x-trace", "2");
    EXPECT_EQ(headers.get("X-TRACE"), "1");
    EXPECT_FALSE(headers.get("Missing").has_value());

    // set keeps one field where the first stood, with the new value.
    headers.set("X-TRACE", "3");
    // Equality compares names exactly, case included, so this also proves that "X-Trace" kept its
    // spelling.
    EXPECT_EQ(headers, (HttpHeaders{{"Accept", "a"}, {"X-Trace", "3"}}));

    headers.remove("accept");
    EXPECT_EQ(headers, (HttpHeaders{{"X-Trace", "3"}}));
}

TEST(IsSecretHeader, NamesTheCredentialHeadersWhateverTheirCase) {
    for (const char* name : {"Authorization", "proxy-authorization", "X-Api-Key", "x-goog-api-key", "Cookie",
                             "set-cookie"}) {
        EXPECT_TRUE(isSecretHeader(name)) << name;
    }
    // A longer name that begins with a secret one must not match, nor may the empty name.
    for (const char* name : {"Content-Type", "anthropic-version", "x-api-key-id", "Authorization2", ""}) {
        EXPECT_FALSE(isSecretHeader(name)) << name;
    }
}

}  // namespace
}  // namespace platform
