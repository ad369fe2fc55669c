/*
 * Pins the errors WebSocketSessionFailure builds for speech-to-text sessions, both their kind and
 * their exact Czech text. Expected values are written out in full, so a change of wording, of a
 * provider's display name or of message against transport fails a test. The cases share no state
 * and open no connection.
 */
#include "core/wire/websocket_session_failure.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

// A status of 400, 401, 402, 403, 404 or 429 becomes a message that quotes the number. The other
// rows, 101, 405, 503 and no status, become a transport error that names only the service. 405
// shows that being a 4xx status is not enough for the first kind.
TEST(WebSocketSessionFailure, ConnectionFailuresByHandshakeStatus) {
    struct Row {
        STTProviderID provider;
        // Empty when there is no HTTP status to report; a failing row then prints -1.
        std::optional<int> status;
        TavrinError expected;
    };
    const Row rows[] = {
        {STTProviderID::soniox, 401,
         TavrinError::message("Soniox: HTTP 401. Ověřte credential, model a limity účtu.")},
        {STTProviderID::openai, 400,
         TavrinError::message("OpenAI Transcribe: HTTP 400. Ověřte credential, model a limity účtu.")},
        {STTProviderID::soniox, 402, TavrinError::message("Soniox: HTTP 402. Ověřte credential, model a limity účtu.")},
        {STTProviderID::soniox, 403, TavrinError::message("Soniox: HTTP 403. Ověřte credential, model a limity účtu.")},
        {STTProviderID::soniox, 404, TavrinError::message("Soniox: HTTP 404. Ověřte credential, model a limity účtu.")},
        {STTProviderID::openai, 429,
         TavrinError::message("OpenAI Transcribe: HTTP 429. Ověřte credential, model a limity účtu.")},
        {STTProviderID::soniox, 405, TavrinError::transport("Spojení se službou Soniox bylo přerušeno.")},
        {STTProviderID::soniox, 503, TavrinError::transport("Spojení se službou Soniox bylo přerušeno.")},
        {STTProviderID::openai, 101, TavrinError::transport("Spojení se službou OpenAI Transcribe bylo přerušeno.")},
        {STTProviderID::openai, std::nullopt, TavrinError::transport("Spojení se službou OpenAI Transcribe bylo přerušeno.")},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(WebSocketSessionFailure::connectionFailure(row.provider, row.status), row.expected)
            << row.provider << " " << row.status.value_or(-1);
    }
}

// The kind matters as much as the text: timedOut and unreachable are transport errors, the other
// four are messages.
TEST(WebSocketSessionFailure, FixedTexts) {
    EXPECT_EQ(WebSocketSessionFailure::invalidProtocol(STTProviderID::soniox),
              TavrinError::message("Soniox vrátil neplatný protokol."));
    EXPECT_EQ(WebSocketSessionFailure::invalidProtocol(STTProviderID::openai),
              TavrinError::message("OpenAI Transcribe vrátil neplatný protokol."));
    EXPECT_EQ(WebSocketSessionFailure::timedOut(), TavrinError::transport("Vypršel časový limit STT session."));
    EXPECT_EQ(WebSocketSessionFailure::endedEarly(), TavrinError::message("Provider předčasně ukončil diktát."));
    EXPECT_EQ(WebSocketSessionFailure::alreadyRunning(), TavrinError::message("Session již běží."));
    EXPECT_EQ(WebSocketSessionFailure::alreadyEnded(), TavrinError::message("STT session je již ukončena."));
    EXPECT_EQ(WebSocketSessionFailure::unreachable(STTProviderID::soniox),
              TavrinError::transport("Službu Soniox se nepodařilo zastihnout. Zkontrolujte připojení k internetu."));
}

}  // namespace
}  // namespace velmar
