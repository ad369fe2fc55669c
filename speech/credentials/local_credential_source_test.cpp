/*
 * Checks the fixed credential, including that its header value keeps the space after the scheme
 * when the secret is empty.
 */
#include "speech/credentials/local_credential_source.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

TEST(LocalCredentialSource, YieldsAnEmptyBearerCredential) {
    const STTCredential credential = LocalCredentialSource().credential({});
    EXPECT_EQ(credential.secret, "");
    EXPECT_EQ(credential.scheme, "Bearer");
    EXPECT_EQ(credential.authorization(), "Bearer ");
}

}  // namespace
}  // namespace velmar
