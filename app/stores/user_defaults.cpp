/*
 * Keeps defaults in a map in memory: an absent key reads as nullopt, setting a key replaces its
 * old value, and removing an absent key changes nothing.
 */
#include "app/stores/user_defaults.h"

namespace velmar {

std::optional<nlohmann::json> InMemoryUserDefaults::value(std::string_view key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void InMemoryUserDefaults::setValue(std::string_view key, nlohmann::json value) {
    values_.insert_or_assign(std::string(key), std::move(value));
}

void InMemoryUserDefaults::removeValue(std::string_view key) {
    if (auto it = values_.find(key); it != values_.end()) values_.erase(it);
}

}  // namespace velmar
