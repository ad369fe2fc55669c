#pragma once

#include <string>

namespace velmar {

// A PKCE pair with the method S256: the verifier stays here, the challenge goes to the browser.
struct PKCEChallenge {
    std::string verifier;
    std::string challenge;

    // The challenge of `verifier`: its SHA-256 digest in URL-safe Base64 without padding.
    explicit PKCEChallenge(std::string verifier);
    // A fresh pair from 32 secure random bytes (a 43-character verifier). Throws when the random
    // source cannot fill them.
    static PKCEChallenge generate();

    bool operator==(const PKCEChallenge&) const = default;
};

}  // namespace velmar
