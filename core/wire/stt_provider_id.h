#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/raw_value.h"

namespace velmar {

struct ProviderDefaults;

// Identifies a speech-recognition provider. The raw values are stored keys
// (settings, Keychain accounts), so they never change. Used like an enum:
// `STTProviderID id = STTProviderID::soniox; switch (id) { … }`.
class STTProviderID {
public:
    enum Value : std::uint8_t { soniox, deepgram, openai, parakeetRedux };

    constexpr STTProviderID(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // Exact, case-sensitive match of a raw value.
    static std::optional<STTProviderID> fromRaw(std::string_view raw);

    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    // The name shown to the user and used in session error messages.
    std::string_view title() const;
    // Hz of the 16-bit signed little-endian mono PCM the provider takes.
    int sampleRate() const;
    bool isLocal() const;
    // The shared provider defaults' model for this provider, "" when it has
    // none; "redux" for the on-device provider without reading the defaults.
    std::string defaultModel() const;
    std::string defaultModel(const ProviderDefaults& defaults) const;

    static const std::array<STTProviderID, 4> allCases;
    // The providers offered for dictation, in the order offered.
    static const std::array<STTProviderID, 2> selectableForDictation;
    // The dictation provider for a stored raw value: soniox unless the value
    // names a provider offered for dictation.
    static STTProviderID dictationChoice(std::optional<std::string_view> saved);

private:
    Value value_;
};

inline constexpr std::array<STTProviderID, 4> STTProviderID::allCases{
    STTProviderID::soniox, STTProviderID::deepgram, STTProviderID::openai, STTProviderID::parakeetRedux};
inline constexpr std::array<STTProviderID, 2> STTProviderID::selectableForDictation{
    STTProviderID::soniox, STTProviderID::parakeetRedux};

inline std::string_view rawValue(STTProviderID id) { return id.rawValue(); }

template <>
inline std::optional<STTProviderID> fromRaw<STTProviderID>(std::string_view raw) {
    return STTProviderID::fromRaw(raw);
}

std::ostream& operator<<(std::ostream& os, STTProviderID id);

}  // namespace velmar

template <>
struct std::hash<velmar::STTProviderID> {
    std::size_t operator()(velmar::STTProviderID id) const noexcept {
        return std::hash<int>{}(static_cast<int>(static_cast<velmar::STTProviderID::Value>(id)));
    }
};

// Coded as the raw string; any other string fails the decoding.
template <>
struct nlohmann::adl_serializer<velmar::STTProviderID> {
    static void to_json(nlohmann::json& j, velmar::STTProviderID id);
    static velmar::STTProviderID from_json(const nlohmann::json& j);
};
