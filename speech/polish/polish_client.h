#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "speech/credentials/credential_source.h"
#include "speech/credentials/keychain_store.h"
#include "speech/polish/polish_provider_id.h"
#include "speech/polish/polish_transport.h"

namespace velmar {

// Where the language-model requests of the polish engine and of the corrector go, and with which
// credential. Directly, the provider's own key goes to the provider's own endpoint; through the
// broker, every request carries the broker's access token (BrokerAccessSource). There is
// deliberately no way to pair a provider key with the broker, so the broker host never sees one.
// Immutable; calls may run concurrently.
class PolishClient {
public:
    PolishClient(PolishProviderID provider, std::string model, std::shared_ptr<const CredentialSource> credentials,
                 std::shared_ptr<const PolishTransport> transport);
    // `keychain` holds the broker access token.
    PolishClient(std::string brokerURL, PolishProviderID provider, std::string model,
                 std::shared_ptr<const PolishTransport> transport, KeychainStore keychain = {});

    PolishProviderID provider() const { return provider_; }
    const std::string& model() const { return model_; }
    const std::shared_ptr<const CredentialSource>& credentials() const { return credentials_; }
    const std::optional<std::string>& brokerURL() const { return brokerURL_; }
    const std::shared_ptr<const PolishTransport>& transport() const { return transport_; }

    // Asks for the credential, builds the request (SmartPolishEngine::request) and sends it with
    // the time-out; every error passes through.
    PolishReply send(std::string_view instructions, std::string_view text, double timeout,
                     std::stop_token stop) const;

private:
    PolishProviderID provider_;
    std::string model_;
    std::shared_ptr<const CredentialSource> credentials_;
    std::optional<std::string> brokerURL_;
    std::shared_ptr<const PolishTransport> transport_;
};

}  // namespace velmar
