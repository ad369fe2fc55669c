#pragma once

#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/wire/core_resources.h"

namespace velmar {

// The default model names shipped in the core's resource
// "provider-defaults.json". Only read, never written; there are no built-in
// fallback values.
struct ProviderDefaults {
    std::map<std::string, std::string> models;  // by provider raw value
    std::string polishModel;
    std::string verifiedAt;

    // The process-wide value, loaded from CoreResources::bundle() on first use
    // and kept for good. A failed load throws and is tried again next time.
    static const ProviderDefaults& shared();

    // Loads "provider-defaults.json" from `bundle`. Throws TavrinError
    // (message) when the file is missing, unreadable or does not decode.
    static ProviderDefaults load(const ResourceBundle& bundle);

    bool operator==(const ProviderDefaults&) const = default;
};

// All three keys are required; "models" maps strings to strings.
void from_json(const nlohmann::json& j, ProviderDefaults& defaults);

}  // namespace velmar
