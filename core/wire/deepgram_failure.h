#pragma once

#include <optional>

#include "core/wire/tavrin_error.h"

namespace velmar {

// The Deepgram session's own failures. They are all `message` errors: the
// Deepgram provider never retries.
struct DeepgramFailure {
    // A failed connection, send or receive, named by the handshake's status.
    static TavrinError connection(std::optional<int> handshakeStatus);
    // The service closed the stream before the end was asked for.
    static TavrinError endedEarly();
    // Audio sent after the session ended successfully.
    static TavrinError streamEnded();
};

}  // namespace velmar
