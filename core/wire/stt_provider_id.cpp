/*
 * Translates provider identifiers to and from their raw strings and derives titles, sample rates
 * and default models from them. rawValue() is the base: fromRaw() searches by it, defaultModel()
 * uses it as lookup key, and the JSON functions write and read it. A new provider therefore needs
 * a case in both switches and an entry in allCases.
 */
#include "core/wire/stt_provider_id.h"

#include <ostream>

#include "core/wire/provider_defaults.h"

namespace velmar {

std::optional<STTProviderID> STTProviderID::fromRaw(std::string_view raw) {
    for (STTProviderID id : allCases) {
        if (id.rawValue() == raw) return id;
    }
    return std::nullopt;
}

std::string_view STTProviderID::rawValue() const {
    switch (value_) {
        case soniox: return "soniox";
        case deepgram: return "deepgram";
        case openai: return "openai";
        case parakeetRedux: return "parakeetRedux";
    }
    // Reached only if value_ holds none of the enumerators. Leaving out a default label lets
    // compilers warn about a case that was forgotten.
    return {};
}

std::string_view STTProviderID::title() const {
    switch (value_) {
        case soniox: return "Soniox";
        case deepgram: return "Deepgram";
        case openai: return "OpenAI Transcribe";
        case parakeetRedux: return "Parakeet Redux (lokálně)";
    }
    return {};
}

int STTProviderID::sampleRate() const { return value_ == openai ? 24000 : 16000; }

bool STTProviderID::isLocal() const { return value_ == parakeetRedux; }

std::string STTProviderID::defaultModel() const {
    // The on-device model is fixed; asking the shared defaults would load
    // the resource for nothing.
    if (value_ == parakeetRedux) return "redux";
    return defaultModel(ProviderDefaults::shared());
}

std::string STTProviderID::defaultModel(const ProviderDefaults& defaults) const {
    if (value_ == parakeetRedux) return "redux";
    // A provider missing from the defaults yields an empty model name, not an error.
    auto it = defaults.models.find(std::string(rawValue()));
    return it == defaults.models.end() ? std::string() : it->second;
}

STTProviderID STTProviderID::dictationChoice(std::optional<std::string_view> saved) {
    if (!saved) return soniox;
    auto id = fromRaw(*saved);
    if (!id) return soniox;
    // Being a known provider is not enough: "deepgram" parses, but is not in
    // selectableForDictation, so it falls back to soniox.
    for (STTProviderID offered : selectableForDictation) {
        if (offered == *id) return *id;
    }
    return soniox;
}

std::ostream& operator<<(std::ostream& os, STTProviderID id) { return os << id.rawValue(); }

}  // namespace velmar

void nlohmann::adl_serializer<velmar::STTProviderID>::to_json(nlohmann::json& j, velmar::STTProviderID id) {
    j = std::string(id.rawValue());
}

velmar::STTProviderID nlohmann::adl_serializer<velmar::STTProviderID>::from_json(const nlohmann::json& j) {
    // Throws the library's type_error if the value is not a string, so both kinds of bad input
    // surface as json::exception.
    const auto& raw = j.get_ref<const std::string&>();
    if (auto id = velmar::STTProviderID::fromRaw(raw)) return *id;
    throw nlohmann::json::type_error::create(302, "unknown speech provider \"" + raw + "\"", &j);
}
