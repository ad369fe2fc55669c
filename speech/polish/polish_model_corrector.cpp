#include "speech/polish/polish_model_corrector.h"

#include "platform/text/text.h"
#include "speech/polish/smart_polish_engine.h"

namespace velmar {

PolishModelCorrector::PolishModelCorrector(PolishProviderID provider, std::string model,
                                           std::shared_ptr<const CredentialSource> credentials,
                                           std::shared_ptr<const PolishTransport> transport)
    : client_(provider, std::move(model), std::move(credentials), std::move(transport)) {}

PolishModelCorrector::PolishModelCorrector(std::string brokerURL, PolishProviderID provider, std::string model,
                                           std::shared_ptr<const PolishTransport> transport,
                                           KeychainStore keychain)
    : client_(std::move(brokerURL), provider, std::move(model), std::move(transport), std::move(keychain)) {}

std::optional<std::string> PolishModelCorrector::correct(std::string_view text, std::string_view instructions,
                                                         double timeout, std::stop_token stop) const {
    if (platform::text::trimmingWhitespace(model()).empty()) return std::nullopt;
    const PolishReply reply = client_.send(instructions, text, timeout, stop);
    if (reply.status != 200) return std::nullopt;
    std::string answer =
        platform::text::trimmingWhitespaceAndNewlines(SmartPolishEngine::parse(provider(), reply.body));
    // An answer cut at the service's output limit lacks the end of the text.
    if (answer.empty() || SmartPolishEngine::cutAtTheOutputLimit(provider(), reply.body)) return std::nullopt;
    return answer;
}

}  // namespace velmar
