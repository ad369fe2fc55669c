/*
 * Builds the errors of a WebSocket speech session, each with its Czech text and a kind. The kind
 * is what callers act on: transport errors may be retried, message errors are definitive.
 */
#include "core/wire/websocket_session_failure.h"

#include <algorithm>
#include <string>

namespace velmar {

TavrinError WebSocketSessionFailure::timedOut() { return TavrinError::transport("Vypršel časový limit STT session."); }

TavrinError WebSocketSessionFailure::endedEarly() { return TavrinError::message("Provider předčasně ukončil diktát."); }

TavrinError WebSocketSessionFailure::alreadyRunning() { return TavrinError::message("Session již běží."); }

TavrinError WebSocketSessionFailure::alreadyEnded() { return TavrinError::message("STT session je již ukončena."); }

TavrinError WebSocketSessionFailure::invalidProtocol(STTProviderID provider) {
    // title() is a string_view, which has no + with a literal, hence the std::string.
    return TavrinError::message(std::string(provider.title()) + " vrátil neplatný protokol.");
}

TavrinError WebSocketSessionFailure::connectionFailure(STTProviderID provider, std::optional<int> handshakeStatus) {
    // Status 401 is listed and gives a definitive error naming "HTTP 401". Status 503, or no
    // status because the connection broke without one, falls through to the retryable error.
    if (handshakeStatus && std::ranges::find(refusingStatuses, *handshakeStatus) != refusingStatuses.end()) {
        return TavrinError::message(std::string(provider.title()) + ": HTTP " + std::to_string(*handshakeStatus) +
                                    ". Ověřte credential, model a limity účtu.");
    }
    return TavrinError::transport("Spojení se službou " + std::string(provider.title()) + " bylo přerušeno.");
}

TavrinError WebSocketSessionFailure::unreachable(STTProviderID provider) {
    return TavrinError::transport("Službu " + std::string(provider.title()) +
                                  " se nepodařilo zastihnout. Zkontrolujte připojení k internetu.");
}

TavrinError WebSocketSessionFailure::accessUnavailable() {
    return TavrinError::transport("Nepodařilo se získat přístup k přepisu. Zkuste to za chvíli.");
}

}  // namespace velmar
