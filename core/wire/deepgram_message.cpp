/*
 * Decodes one server message from JSON bytes, reading the common members first and the transcript
 * alternatives only for results.
 */
#include "core/wire/deepgram_message.h"

#include <nlohmann/json.hpp>

#include "platform/json/json_decoding.h"

namespace velmar {

// nlohmann finds this by argument-dependent lookup when it converts the "alternatives" array, so
// it must stay in the namespace of DeepgramMessage.
void from_json(const nlohmann::json& j, DeepgramMessage::Alternative& alternative) {
    alternative.transcript = platform::requiredValue<std::string>(j, "transcript");
}

DeepgramMessage DeepgramMessage::decode(std::string_view bytes) {
    // Throws on malformed JSON, before any member is read.
    const nlohmann::json j = nlohmann::json::parse(bytes);
    DeepgramMessage message;
    message.type = platform::requiredValue<std::string>(j, "type");
    message.isFinal = platform::strictOptionalValue<bool>(j, "is_final");
    message.start = platform::strictOptionalValue<double>(j, "start");
    message.duration = platform::strictOptionalValue<double>(j, "duration");
    if (message.type == "Results") {
        auto channel = j.find("channel");
        if (channel != j.end() && channel->is_object()) {
            message.channel = Channel{
                platform::requiredValue<std::vector<Alternative>>(*channel, "alternatives")};
        }
    }
    return message;
}

}  // namespace velmar
