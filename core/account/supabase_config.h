#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmar {

// The account service's base URL and publishable key, from the resource "supabase-config.json".
struct SupabaseConfig {
    std::string url;  // absolute, "https", with a host
    std::string publishableKey;

    // Decodes the file's bytes. A syntax error, a missing key or a value of the wrong type throws
    // the JSON reader's error; a bad URL or an empty key throws TavrinError::message.
    static SupabaseConfig load(std::string_view data);

    friend bool operator==(const SupabaseConfig&, const SupabaseConfig&) = default;
};

// The file's form: {"url": …, "publishable_key": …}; other keys are ignored. Decoding trims both
// values and checks them.
void to_json(nlohmann::json& json, const SupabaseConfig& config);
void from_json(const nlohmann::json& json, SupabaseConfig& config);

}  // namespace velmar
