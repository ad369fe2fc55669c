/*
 * Follows one transcription turn by decoding each event and letting its type select a state change
 * or an exception. The commit and completion branches share itemID, which ties the turn to one
 * audio item. Deltas build up interim, while the completed transcript is stored apart in text.
 */
#include "core/wire/openai_transcript.h"

#include <nlohmann/json.hpp>

#include "core/wire/tavrin_error.h"
#include "platform/json/json_decoding.h"

namespace velmar {
namespace {

struct ServerEvent {
    std::string type;
    std::optional<std::string> itemID;
    std::optional<std::string> delta;
    std::optional<std::string> transcript;
};

// All four members are decoded whatever the type, so a wrongly typed one throws before consume()
// changes any state.
ServerEvent decode(std::string_view bytes) {
    const nlohmann::json j = nlohmann::json::parse(bytes);
    return {
        platform::requiredValue<std::string>(j, "type"),
        platform::strictOptionalValue<std::string>(j, "item_id"),
        platform::strictOptionalValue<std::string>(j, "delta"),
        platform::strictOptionalValue<std::string>(j, "transcript"),
    };
}

}  // namespace

std::optional<std::string> OpenAITranscript::consume(std::string_view bytes) {
    const ServerEvent event = decode(bytes);
    if (event.type == "session.updated") {
        isReady = true;
        return std::nullopt;
    }
    if (event.type == "error" || event.type == "conversation.item.input_audio_transcription.failed") {
        throw TavrinError::message("OpenAI odmítlo přepis. Ověřte model, credential a limity účtu.");
    }
    if (event.type == "input_audio_buffer.committed") {
        // Optionals are compared here, so once an item is bound a commit without an item throws
        // too; before that it binds nothing.
        if (!itemID) itemID = event.itemID;
        else if (event.itemID != itemID) throw TavrinError::message("Neočekávaný další OpenAI audio turn.");
        return std::nullopt;
    }
    if (event.type == "conversation.item.input_audio_transcription.delta") {
        if (event.delta) interim += *event.delta;
        return interim;
    }
    if (event.type == "conversation.item.input_audio_transcription.completed") {
        // With no item bound yet, the completed event binds its own.
        if (!event.itemID || !event.transcript || (itemID && *itemID != *event.itemID)) {
            throw TavrinError::message("OpenAI vrátilo přepis jiného audio turnu.");
        }
        itemID = event.itemID;
        text = *event.transcript;
        isComplete = true;
        return text;
    }
    return std::nullopt;
}

}  // namespace velmar
