#pragma once

#include <array>
#include <optional>

#include "core/wire/stt_provider_id.h"
#include "core/wire/tavrin_error.h"

namespace velmar {

// The failures of the shared WebSocket session that drives OpenAI and Soniox.
// `transport` errors are the ones a recovering provider may retry.
struct WebSocketSessionFailure {
    // Handshake statuses that mean "fix the credential or the account", not
    // "try again".
    static constexpr std::array<int, 6> refusingStatuses{400, 401, 402, 403, 404, 429};

    // A start or end that the service did not answer in time.
    static TavrinError timedOut();
    // The service finished before the end was asked for.
    static TavrinError endedEarly();
    static TavrinError alreadyRunning();
    static TavrinError alreadyEnded();
    // A server message that does not decode.
    static TavrinError invalidProtocol(STTProviderID provider);
    // Any other failure of the connection: a refused handshake with one of
    // `refusingStatuses` is a `message`, everything else a `transport` error.
    static TavrinError connectionFailure(STTProviderID provider, std::optional<int> handshakeStatus);
    // No connection could be made at all (name not resolved, refused, unreachable): a
    // `transport` error, told apart from a connection that was cut.
    static TavrinError unreachable(STTProviderID provider);
    // The credential could not be had (a silent or garbled sign-in service): the speech
    // service was never reached, so it is not named.
    static TavrinError accessUnavailable();
};

}  // namespace velmar
