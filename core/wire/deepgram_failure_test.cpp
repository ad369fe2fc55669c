/*
 * Pins the exact Czech texts of the session failures, so a change of wording must be made here
 * too.
 */
#include "core/wire/deepgram_failure.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

TEST(DeepgramFailure, ConnectionFailuresAreNamedByTheHandshakeStatus) {
    const std::string key = "Deepgram odmítl klíč nebo token. Zkontrolujte Nastavení.";
    const std::string limit = "Deepgram: překročen limit požadavků. Zkuste to za chvíli.";
    const std::string dropped = "Spojení s Deepgramem se přerušilo. Zkontrolujte internet a nastavení účtu.";
    // Only 401, 403 and 429 have texts of their own. 101 is a successful upgrade, so it stands for
    // a connection lost afterwards; nullopt means no status was received.
    const std::pair<std::optional<int>, std::string> rows[] = {
        {401, key}, {403, key}, {429, limit}, {400, dropped}, {402, dropped},
        {500, dropped}, {101, dropped}, {std::nullopt, dropped},
    };
    for (const auto& [status, text] : rows) {
        // The -1 only labels the row without a status when it fails.
        EXPECT_EQ(DeepgramFailure::connection(status), TavrinError::message(text)) << status.value_or(-1);
    }
}

TEST(DeepgramFailure, SessionEnds) {
    EXPECT_EQ(DeepgramFailure::endedEarly(), TavrinError::message("STT ukončilo spojení před koncem diktování."));
    EXPECT_EQ(DeepgramFailure::streamEnded(), TavrinError::message("STT stream již skončil."));
}

}  // namespace
}  // namespace velmar
