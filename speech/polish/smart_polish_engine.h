#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/policies/dictation_style.h"
#include "platform/net/http_request.h"
#include "speech/credentials/credential_source.h"
#include "speech/credentials/keychain_store.h"
#include "speech/polish/polish_client.h"
#include "speech/polish/polish_provider_id.h"
#include "speech/polish/polish_transport.h"

namespace velmar {

// The outcome of one polish: passthrough (the input, false, false, none), fallback (the input,
// false, true, a reason) or accepted (the trimmed rewrite, true, false, none).
struct SmartPolishResult {
    std::string text;
    bool usedAI = false;
    bool fellBack = false;
    // "no-model", "credential", "transport", "http-<status>", "truncated", "implausible-length",
    // "numbers-changed", "protected-term-changed", "meaning-changed".
    std::optional<std::string> fallbackReason;

    static SmartPolishResult passthrough(std::string text) { return {std::move(text), false, false, {}}; }
    static SmartPolishResult fallback(std::string text, std::string reason) {
        return {std::move(text), false, true, std::move(reason)};
    }
    static SmartPolishResult accepted(std::string text) { return {std::move(text), true, false, {}}; }

    bool operator==(const SmartPolishResult&) const = default;
};

// How the controller holds the polish engine.
class SmartPolishing {
public:
    virtual ~SmartPolishing() = default;
    // Never fails for a provider reason; throws only platform::CancellationError.
    virtual SmartPolishResult polish(std::string_view text, const DictationStyle& style,
                                     const std::vector<std::string>& protectedTerms,
                                     std::stop_token stop) const = 0;
};

// The language-model rewrite of a finished dictation for its style, through OpenAI Responses,
// Anthropic Messages or Gemini generateContent with the user's own key, or through the token
// broker's polish path with the broker's access token. Immutable; calls may run concurrently.
class SmartPolishEngine final : public SmartPolishing {
public:
    // The public endpoints of the three services.
    static constexpr std::string_view openAIEndpoint = "https://api.openai.com";
    static constexpr std::string_view anthropicEndpoint = "https://api.anthropic.com";
    static constexpr std::string_view geminiEndpoint = "https://generativelanguage.googleapis.com";

    // Direct: the provider's own endpoint with the key the source yields.
    SmartPolishEngine(PolishProviderID provider, std::string model,
                      std::shared_ptr<const CredentialSource> credentials,
                      std::shared_ptr<const PolishTransport> transport);
    // Through the broker, authorised by the broker access token of `keychain`.
    SmartPolishEngine(std::string brokerURL, PolishProviderID provider, std::string model,
                      std::shared_ptr<const PolishTransport> transport, KeychainStore keychain = {});
    // OpenAI with the production transport.
    SmartPolishEngine(std::shared_ptr<const CredentialSource> credentials, std::string model);
    SmartPolishEngine(std::string brokerURL, std::string model, KeychainStore keychain = {});

    PolishProviderID provider() const { return client_.provider(); }
    const std::string& model() const { return client_.model(); }
    const std::shared_ptr<const CredentialSource>& credentials() const { return client_.credentials(); }
    const std::optional<std::string>& brokerURL() const { return client_.brokerURL(); }
    const std::shared_ptr<const PolishTransport>& transport() const { return client_.transport(); }

    SmartPolishResult polish(std::string_view text, const DictationStyle& style,
                             const std::vector<std::string>& protectedTerms,
                             std::stop_token stop) const override;
    // For the built-in style "clean".
    SmartPolishResult polish(std::string_view text, const std::vector<std::string>& protectedTerms,
                             std::stop_token stop) const;

    // The "POST" of one language-model call. Throws the broker address refusal (TavrinError) and
    // the JSON writer's error.
    static platform::HttpRequest request(PolishProviderID provider, std::string_view model,
                                         std::string_view instructions, std::string_view text,
                                         const STTCredential& credential,
                                         const std::optional<std::string>& brokerURL);

    // The model's reply text from the provider's reply body (the broker answers in the provider's
    // format). Not JSON: the JSON reader's error; top level not an object: TavrinError "Polish:
    // neplatná odpověď"; a missing or mistyped member: TavrinError "Polish: neúplná odpověď".
    static std::string parse(PolishProviderID provider, std::string_view data);

    // Whether the reply says the service cut the answer at its output limit (Anthropic's stop
    // reason "max_tokens", Gemini's finish reason "MAX_TOKENS"); false for anything unreadable.
    static bool cutAtTheOutputLimit(PolishProviderID provider, std::string_view data);

    // min(2.0 + 0.015 × characters, 10.0) seconds.
    static double timeout(std::size_t characters);

private:
    PolishClient client_;
};

}  // namespace velmar
