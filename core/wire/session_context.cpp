/*
 * Builds the session context, cutting its text to the limit, and converts it to and from JSON.
 */
#include "core/wire/session_context.h"

#include "platform/text/text.h"

namespace velmar {

// Inside the initialisers `general` and `text` name the parameters, not the members.
SessionContext::SessionContext(std::vector<Field> general, std::string_view text)
    : general(std::move(general)), text(platform::text::prefixGraphemes(text, maxTextLength)) {}

void to_json(nlohmann::json& j, const SessionContext::Field& field) {
    j = nlohmann::json{{"key", field.key}, {"value", field.value}};
}

void from_json(const nlohmann::json& j, SessionContext::Field& field) {
    field.key = j.at("key").get<std::string>();
    field.value = j.at("value").get<std::string>();
}

void to_json(nlohmann::json& j, const SessionContext& context) {
    j = nlohmann::json{{"general", context.general}, {"text", context.text}};
}

void from_json(const nlohmann::json& j, SessionContext& context) {
    auto general = j.at("general").get<std::vector<SessionContext::Field>>();
    // Both values are read before the assignment, so a decoding error leaves `context` as it was.
    context = SessionContext(std::move(general), j.at("text").get<std::string>());
}

}  // namespace velmar
