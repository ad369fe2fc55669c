#pragma once

#include <string>
#include <variant>

#include "core/account/pkce_challenge.h"

namespace velmar {

// A sign-in that this application started and has not finished. A sign-in callback is accepted
// only as the answer to one, so that no web page or local process can sign the application into
// an account of its own choosing. The account controller keeps it from the start of a flow to its
// end and drops it when the flow finishes or is abandoned.
struct PendingSignIn {
    // A code was sent to this address; the link in that e-mail may finish the sign-in, for the
    // account of that address only (compared normalised).
    struct EmailCode {
        std::string email;
        bool operator==(const EmailCode&) const = default;
    };
    // The browser was sent to the provider with this pair; only a code exchanged with its verifier
    // finishes the sign-in.
    struct Google {
        PKCEChallenge pkce;
        bool operator==(const Google&) const = default;
    };

    std::variant<EmailCode, Google> flow;

    static PendingSignIn emailCode(std::string email) { return {EmailCode{std::move(email)}}; }
    static PendingSignIn google(PKCEChallenge pkce) { return {Google{std::move(pkce)}}; }

    bool operator==(const PendingSignIn&) const = default;
};

}  // namespace velmar
