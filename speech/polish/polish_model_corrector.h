#pragma once

#include <memory>
#include <optional>
#include <string>

#include "speech/polish/correcting_model.h"
#include "speech/polish/polish_client.h"

namespace velmar {

// The corrector's model over the polish engine's request builder and reply parser. Immutable.
// Through the broker it is authorised by the broker's access token, like the polish engine, never
// by the provider's own key (see PolishClient).
class PolishModelCorrector final : public CorrectingModel {
public:
    // Direct: the provider's endpoint with the key the source yields.
    PolishModelCorrector(PolishProviderID provider, std::string model,
                         std::shared_ptr<const CredentialSource> credentials,
                         std::shared_ptr<const PolishTransport> transport);
    // Through the broker, authorised by the broker access token of `keychain`.
    PolishModelCorrector(std::string brokerURL, PolishProviderID provider, std::string model,
                         std::shared_ptr<const PolishTransport> transport, KeychainStore keychain = {});

    PolishProviderID provider() const { return client_.provider(); }
    const std::string& model() const { return client_.model(); }
    const std::shared_ptr<const CredentialSource>& credentials() const { return client_.credentials(); }
    const std::optional<std::string>& brokerURL() const { return client_.brokerURL(); }
    const std::shared_ptr<const PolishTransport>& transport() const { return client_.transport(); }

    // None without asking anything when the model name is blank; none for a status other than
    // 200 or an empty answer; the source's, builder's, transport's and parser's errors pass
    // through. The answer comes back trimmed.
    std::optional<std::string> correct(std::string_view text, std::string_view instructions,
                                       double timeout, std::stop_token stop) const override;

private:
    PolishClient client_;
};

}  // namespace velmar
