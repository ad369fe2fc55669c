#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmar {

// Follows one OpenAI transcription turn: not ready, ready once the service
// confirmed the configuration, bound to an audio item by the first commit
// confirmation, complete when that item's transcript arrived.
struct OpenAITranscript {
    std::string text;     // the final transcript of the turn
    bool isReady = false;
    bool isComplete = false;
    std::string interim;  // the deltas so far, concatenated
    std::optional<std::string> itemID;

    // Applies one server event and returns the text to show, if any. Throws
    // TavrinError for a refusal or an event of another turn, and
    // nlohmann::json::exception for an event that does not decode.
    std::optional<std::string> consume(std::string_view event);

    bool operator==(const OpenAITranscript&) const = default;
};

}  // namespace velmar
