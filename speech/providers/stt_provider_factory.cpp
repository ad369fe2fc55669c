/*
 * Turns a provider identifier into a newly built provider. The short overload chooses the
 * production connection and the shared timers, then hands over to the long one, where the concrete
 * class is picked. Tests enter at the long overload and so exercise the same selection as
 * production.
 */
#include "speech/providers/stt_provider_factory.h"

#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "speech/providers/deepgram_stt_provider.h"
#include "speech/providers/foundation_websocket_connection.h"
#include "speech/providers/parakeet_redux_stt_provider.h"
#include "speech/providers/soniox_endpoint.h"
#include "speech/providers/soniox_stt_provider.h"
#include "speech/providers/speech_timers.h"
#include "speech/providers/websocket_stt_session.h"

namespace velmar {

std::unique_ptr<STTProvider> STTProviderFactory::make(STTProviderID provider,
                                                      std::shared_ptr<const CredentialSource> credentials) {
    WebSocketConnectionFactory factory = defaultWebSocketConnectionFactory();
    if (provider == STTProviderID::soniox) {
        // getenv returns null when the variable is unset, and that null is passed on as it is, so
        // sonioxConnectionFactory decides what an unset address means. The other providers keep
        // the default factory.
        factory = sonioxConnectionFactory(std::move(factory), std::getenv(kSonioxEndpointVariable));
    }
    return make(provider, std::move(credentials), std::move(factory), speechTimers());
}

std::unique_ptr<STTProvider> STTProviderFactory::make(STTProviderID provider,
                                                      std::shared_ptr<const CredentialSource> credentials,
                                                      WebSocketConnectionFactory factory,
                                                      std::shared_ptr<platform::Scheduler> timers) {
    switch (provider) {
        case STTProviderID::soniox:
            return std::make_unique<SonioxSTTProvider>(std::move(credentials), std::move(factory), std::move(timers));
        case STTProviderID::deepgram:
            // Takes no scheduler, so the timers argument is dropped for this provider.
            return std::make_unique<DeepgramSTTProvider>(std::move(credentials), std::move(factory));
        case STTProviderID::openai:
            return std::make_unique<OpenAISTTProvider>(std::move(credentials), std::move(factory), std::move(timers));
        case STTProviderID::parakeetRedux:
            // On the device: no credential and no connection.
            return std::make_unique<ParakeetReduxSTTProvider>(coravox::SlidingWindowAsrConfig::streaming());
    }
    // Reached only by a value that matches none of the cases above; without it such a value would
    // run off the end of the function.
    throw std::invalid_argument("unknown speech provider");
}

}  // namespace velmar
