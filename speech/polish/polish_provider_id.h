#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmar {

// The language-model provider of the polish and the corrector. The raw values are stored keys
// (settings, Keychain accounts), so they never change.
class PolishProviderID {
public:
    enum Value : std::uint8_t { openai, anthropic, gemini };

    constexpr PolishProviderID(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // Exact, case-sensitive match of a raw value.
    static std::optional<PolishProviderID> fromRaw(std::string_view raw);

    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    // The Keychain account of the provider's key.
    std::string_view keychainAccount() const { return rawValue(); }
    std::string_view title() const;
    // The model the settings offer first; empty when there is none.
    std::string_view defaultModel() const;

    static const std::array<PolishProviderID, 3> allCases;

private:
    Value value_;
};

inline constexpr std::array<PolishProviderID, 3> PolishProviderID::allCases{
    PolishProviderID::openai, PolishProviderID::anthropic, PolishProviderID::gemini};

std::ostream& operator<<(std::ostream& os, PolishProviderID id);

}  // namespace velmar

template <>
struct std::hash<velmar::PolishProviderID> {
    std::size_t operator()(velmar::PolishProviderID id) const noexcept {
        return std::hash<int>{}(static_cast<int>(static_cast<velmar::PolishProviderID::Value>(id)));
    }
};

// Coded as the raw string; any other string fails the decoding.
template <>
struct nlohmann::adl_serializer<velmar::PolishProviderID> {
    static void to_json(nlohmann::json& j, velmar::PolishProviderID id);
    static velmar::PolishProviderID from_json(const nlohmann::json& j);
};
