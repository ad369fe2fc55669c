#include "core/account/supabase_config.h"

#include "core/wire/tavrin_error.h"
#include "platform/json/json_decoding.h"
#include "platform/net/parsed_url.h"
#include "platform/text/text.h"

namespace velmar {

SupabaseConfig SupabaseConfig::load(std::string_view data) {
    return platform::parseBoundedJson(data).get<SupabaseConfig>();
}

void to_json(nlohmann::json& json, const SupabaseConfig& config) {
    json = nlohmann::json{{"url", config.url}, {"publishable_key", config.publishableKey}};
}

void from_json(const nlohmann::json& json, SupabaseConfig& config) {
    // The URL is checked before the key is read, so a bad address is reported first.
    std::string url = platform::text::trimmingWhitespaceAndNewlines(json.at("url").get<std::string>());
    const auto parsed = platform::ParsedURL::parse(url);
    // The scheme is compared as written: "HTTPS" is refused like "http".
    if (!parsed || parsed->scheme != "https" || !parsed->host || parsed->host->empty()) {
        throw TavrinError::message("supabase-config.json: neplatná URL.");
    }
    std::string key = platform::text::trimmingWhitespaceAndNewlines(json.at("publishable_key").get<std::string>());
    if (key.empty()) throw TavrinError::message("supabase-config.json: chybí publishable key.");
    config = SupabaseConfig{std::move(url), std::move(key)};
}

}  // namespace velmar
