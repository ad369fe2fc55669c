/*
 * Derives the challenge by hashing the verifier's own characters, not the random bytes they
 * encode.
 */
#include "core/account/pkce_challenge.h"

#include <array>

#include "platform/crypto/base64.h"
#include "platform/crypto/secure_random.h"
#include "platform/crypto/sha256.h"

namespace velmar {

// The hash reads the member, since the parameter is already moved from; verifier must stay
// declared first.
PKCEChallenge::PKCEChallenge(std::string verifierText)
    : verifier(std::move(verifierText)), challenge(platform::base64URLEncodedUnpadded(platform::sha256(verifier))) {}

PKCEChallenge PKCEChallenge::generate() {
    std::array<std::uint8_t, 32> bytes{};
    platform::fillSecureRandom(bytes);
    return PKCEChallenge(platform::base64URLEncodedUnpadded(bytes));
}

}  // namespace velmar
