/*
 * Turns the ways a Deepgram session can fail into Czech messages for the user.
 */
#include "core/wire/deepgram_failure.h"

namespace velmar {

TavrinError DeepgramFailure::connection(std::optional<int> handshakeStatus) {
    // An empty optional equals no number, so a connection without a status passes both tests and
    // gets the general message.
    if (handshakeStatus == 401 || handshakeStatus == 403) {
        return TavrinError::message("Deepgram odmítl klíč nebo token. Zkontrolujte Nastavení.");
    }
    if (handshakeStatus == 429) {
        return TavrinError::message("Deepgram: překročen limit požadavků. Zkuste to za chvíli.");
    }
    return TavrinError::message("Spojení s Deepgramem se přerušilo. Zkontrolujte internet a nastavení účtu.");
}

TavrinError DeepgramFailure::endedEarly() {
    return TavrinError::message("STT ukončilo spojení před koncem diktování.");
}

TavrinError DeepgramFailure::streamEnded() { return TavrinError::message("STT stream již skončil."); }

}  // namespace velmar
