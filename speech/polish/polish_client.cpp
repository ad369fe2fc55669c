#include "speech/polish/polish_client.h"

#include "speech/credentials/broker_access_source.h"
#include "speech/polish/smart_polish_engine.h"

namespace velmar {

PolishClient::PolishClient(PolishProviderID provider, std::string model,
                           std::shared_ptr<const CredentialSource> credentials,
                           std::shared_ptr<const PolishTransport> transport)
    : provider_(provider),
      model_(std::move(model)),
      credentials_(std::move(credentials)),
      transport_(std::move(transport)) {}

PolishClient::PolishClient(std::string brokerURL, PolishProviderID provider, std::string model,
                           std::shared_ptr<const PolishTransport> transport, KeychainStore keychain)
    : provider_(provider),
      model_(std::move(model)),
      credentials_(std::make_shared<BrokerAccessSource>(std::move(keychain))),
      brokerURL_(std::move(brokerURL)),
      transport_(std::move(transport)) {}

PolishReply PolishClient::send(std::string_view instructions, std::string_view text, double timeout,
                               std::stop_token stop) const {
    const STTCredential credential = credentials_->credential(stop);
    const platform::HttpRequest request =
        SmartPolishEngine::request(provider_, model_, instructions, text, credential, brokerURL_);
    return transport_->send(request, timeout, stop);
}

}  // namespace velmar
