#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/wire/stt_provider_id.h"
#include "platform/concurrency/scheduler.h"
#include "platform/net/parsed_url.h"
#include "speech/credentials/credential_source.h"
#include "speech/credentials/keychain_store.h"

namespace velmar {

// A short-lived speech token from the token broker, a small HTTP service whose address the user
// enters. Each call asks the broker anew (nothing is cached): "POST" {"provider", "model"} with
// the user's broker access token (Keychain account "broker") as "Bearer", over a connection of
// its own that keeps nothing, refuses redirects and gives up after 3 s.
class BrokerCredentialSource final : public CredentialSource {
public:
    static constexpr std::chrono::seconds kTimeout{3};
    // A token reply is a few hundred bytes; anything near this is no token.
    static constexpr std::size_t kMaxReplyBytes = 64 * 1024;
    // The shortest token lifetime worth using.
    static constexpr double kMinimumLifetime = 5.0;

    // The broker's reply.
    struct Token {
        std::string access_token;
        double expires_in = 0;  // seconds; only checked, never used to cache
        std::optional<std::string> provider;

        // Required "access_token" (string) and "expires_in" (number); optional "provider"
        // (string, null meaning absent); other members ignored. Throws the JSON reader's errors.
        static Token decode(std::string_view body);
    };

    // `timers` measures the 3 s limit (the process's speech timers when null).
    BrokerCredentialSource(std::string endpoint, STTProviderID provider, std::string model,
                           KeychainStore keychain = {},
                           std::shared_ptr<platform::Scheduler> timers = nullptr);

    const std::string& endpoint() const { return endpoint_; }
    STTProviderID provider() const { return provider_; }
    const std::string& model() const { return model_; }

    // The broker address rule, also applied by the polish engine: "https" with any host, or
    // "http" on "localhost", "[::1]" or an address of 127.0.0.0/8; never user info. Returned unchanged.
    // Refusal: TavrinError "Broker vyžaduje HTTPS; HTTP je povoleno pouze na localhostu.".
    static platform::ParsedURL validatedURL(std::string_view text);

    // Errors: the address refusal; "Chybí přístupový token brokeru v úložišti klíčů." (before any
    // request); "Token broker není dostupný nebo odmítl přihlášení / providera." for a status
    // other than 200 (redirects included); "Broker vrátil neplatný token nebo token jiného
    // providera."; the transport's errors (NetError, with NetErrorKind::timedOut after 3 s and
    // tooLarge for a reply past kMaxReplyBytes; CancellationError on a stop) and the JSON reader's errors pass through.
    STTCredential credential(std::stop_token stop) const override;

    // Whether a decoded reply may serve as the provider's token.
    static bool accepts(const Token& token, STTProviderID provider);

private:
    std::string endpoint_;
    STTProviderID provider_;
    std::string model_;
    KeychainStore keychain_;
    std::shared_ptr<platform::Scheduler> timers_;
};

}  // namespace velmar
