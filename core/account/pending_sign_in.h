#pragma once

#include <exception>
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

// The service knows no browser sign-in of the pending verifier for a callback's code: the code
// was forged by some page, belongs to another attempt, or its flow has expired. The code answered
// no sign-in, so the pending challenge stays for the real callback. Fieldless, told apart by type.
class OAuthFlowStateRejected : public std::exception {
public:
    static const std::string& description() {
        static const std::string text =
            "Tento přihlašovací odkaz nepatří k probíhajícímu přihlášení. Dokončete přihlášení v prohlížeči, nebo "
            "začněte znovu.";
        return text;
    }
    const char* what() const noexcept override { return description().c_str(); }
    bool operator==(const OAuthFlowStateRejected&) const { return true; }
};

}  // namespace velmar
