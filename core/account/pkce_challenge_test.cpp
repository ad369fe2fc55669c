/*
 * Checks the pair against a known verifier and challenge, then checks what holds for random pairs:
 * length, alphabet and a challenge that can be derived again from the verifier. A last test covers
 * the provider list and its text lookups.
 */
#include "core/account/pkce_challenge.h"

#include <gtest/gtest.h>

#include "core/account/oauth_provider.h"

namespace velmar {
namespace {

TEST(PKCEChallenge, DerivesTheS256ChallengeOfTheWorkedExample) {
    const PKCEChallenge pair("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    EXPECT_EQ(pair.verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    EXPECT_EQ(pair.challenge, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(PKCEChallenge, GeneratesFreshURLSafeVerifiersOf43Characters) {
    const PKCEChallenge first = PKCEChallenge::generate();
    const PKCEChallenge second = PKCEChallenge::generate();
    for (const PKCEChallenge& pair : {first, second}) {
        // 32 bytes are ten groups of three, giving 40 characters, and two bytes over, giving 3
        // more without padding. The SHA-256 digest is also 32 bytes long, hence the same length
        // below.
        ASSERT_EQ(pair.verifier.size(), 43u);
        EXPECT_EQ(pair.verifier.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos)
            << pair.verifier;
        EXPECT_EQ(pair.challenge.size(), 43u);
        EXPECT_EQ(pair, PKCEChallenge(pair.verifier));
    }
    EXPECT_NE(first.verifier, second.verifier);
}

TEST(OAuthProvider, ListsGoogleByItsRawValueAndTitle) {
    ASSERT_EQ(allCases<OAuthProvider>().size(), 1u);
    EXPECT_EQ(allCases<OAuthProvider>()[0], OAuthProvider::google);
    EXPECT_EQ(rawValue(OAuthProvider::google), "google");
    EXPECT_EQ(title(OAuthProvider::google), "Google");
    EXPECT_EQ(fromRaw<OAuthProvider>("google"), OAuthProvider::google);
    // The lookup is case-sensitive: the title is not accepted as a raw value.
    EXPECT_EQ(fromRaw<OAuthProvider>("Google"), std::nullopt);
}

}  // namespace
}  // namespace velmar
