/*
 * Finds the JSON resource with the default models, decodes it and keeps one process-wide copy,
 * turning a missing or undecodable file into a user-facing Czech message.
 */
#include "core/wire/provider_defaults.h"

#include <stdexcept>

#include "core/wire/tavrin_error.h"

namespace velmar {

// at() throws on a missing key and get() on a wrong type, so load() needs no checks of its own.
void from_json(const nlohmann::json& j, ProviderDefaults& defaults) {
    defaults.models = j.at("models").get<std::map<std::string, std::string>>();
    defaults.polishModel = j.at("polishModel").get<std::string>();
    defaults.verifiedAt = j.at("verifiedAt").get<std::string>();
}

ProviderDefaults ProviderDefaults::load(const ResourceBundle& bundle) {
    const auto url = bundle.url("provider-defaults", "json");
    if (!url) {
        throw TavrinError::message(
            "Chybí soubor provider-defaults.json s výchozími modely přepisu. Přeinstalujte aplikaci.");
    }
    try {
        return nlohmann::json::parse(CoreResources::read(*url)).get<ProviderDefaults>();
    } catch (const std::exception& e) {
        throw TavrinError::message("Soubor " + url->string() +
                                   " s výchozími modely přepisu nelze načíst (" + e.what() +
                                   "). Přeinstalujte aplikaci.");
    }
}

const ProviderDefaults& ProviderDefaults::shared() {
    // Threads that arrive during the first load wait for it and then share the same object.
    static const ProviderDefaults instance = load(CoreResources::bundle());
    return instance;
}

}  // namespace velmar
