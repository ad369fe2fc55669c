/*
 * Maps each provider to its stored key, display title and default model, and carries it to and
 * from JSON. rawValue spells the keys: fromRaw, the stream operator and both JSON directions go
 * through it, so reading and writing cannot disagree.
 */
#include "speech/polish/polish_provider_id.h"

#include <ostream>
#include <string>

namespace velmar {

std::optional<PolishProviderID> PolishProviderID::fromRaw(std::string_view raw) {
    for (PolishProviderID id : allCases) {
        if (id.rawValue() == raw) return id;
    }
    return std::nullopt;
}

std::string_view PolishProviderID::rawValue() const {
    switch (value_) {
        case openai: return "openai";
        case anthropic: return "anthropic";
        case gemini: return "gemini";
    }
    return {};
}

std::string_view PolishProviderID::title() const {
    switch (value_) {
        case openai: return "OpenAI";
        case anthropic: return "Anthropic (Claude)";
        case gemini: return "Google Gemini";
    }
    return {};
}

std::string_view PolishProviderID::defaultModel() const {
    switch (value_) {
        case openai: return "";
        case anthropic: return "claude-haiku-4-5-20251001";
        case gemini: return "gemini-2.5-flash";
    }
    return {};
}

std::ostream& operator<<(std::ostream& os, PolishProviderID id) { return os << id.rawValue(); }

}  // namespace velmar

void nlohmann::adl_serializer<velmar::PolishProviderID>::to_json(nlohmann::json& j,
                                                                 velmar::PolishProviderID id) {
    j = std::string(id.rawValue());
}

velmar::PolishProviderID nlohmann::adl_serializer<velmar::PolishProviderID>::from_json(
    const nlohmann::json& j) {
    // get_ref throws nlohmann's type_error when the value is not a string, so a number fails here,
    // and an unknown string fails at the throw below with the same exception type.
    const auto& raw = j.get_ref<const std::string&>();
    if (auto id = velmar::PolishProviderID::fromRaw(raw)) return *id;
    throw nlohmann::json::type_error::create(302, "unknown polish provider \"" + raw + "\"", &j);
}
