#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/raw_value.h"

namespace velmar {

// How the Czech normaliser writes what it recognises. Shared by the fast
// polish, the snippet placeholders and the correction learner, and stored in
// the settings and the synced preferences.
struct NormalizationOptions {
    enum class TimeStyle { colon, dot, padded };
    enum class DateStyle { spaced, compact, monthWord };

    TimeStyle timeStyle = TimeStyle::colon;
    DateStyle dateStyle = DateStyle::spaced;
    // Number words from 1 to 9 become digits even without a count noun or unit.
    bool smallNumbersAsDigits = false;
    // A word for crowns or per cent after a number becomes "Kč" or "%".
    bool currencyAndPercent = true;
    // Master switch: when off, normalising returns its input unchanged.
    bool enabled = true;

    NormalizationOptions() = default;
    NormalizationOptions(TimeStyle timeStyle, DateStyle dateStyle, bool smallNumbersAsDigits,
                         bool currencyAndPercent);

    // Hour and minute in the time style; no range check (callers pass hours 0
    // to 24 and minutes 0 to 59).
    std::string time(int hour, int minute) const;
    // Day and month (1 to 12) with an optional year in the date style.
    std::string date(int day, int month, std::optional<int> year = std::nullopt) const;

    // "ledna" to "prosince", January first.
    static const std::array<std::string_view, 12>& genitiveMonthNames();

    bool operator==(const NormalizationOptions&) const = default;
};

std::string_view rawValue(NormalizationOptions::TimeStyle style);
std::string_view rawValue(NormalizationOptions::DateStyle style);
// Stable identity for lists: the raw value.
std::string_view id(NormalizationOptions::TimeStyle style);
std::string_view id(NormalizationOptions::DateStyle style);
// The fixed example the learning titles show: "9:30", "16. 10. 2026", ...
std::string_view sample(NormalizationOptions::TimeStyle style);
std::string_view sample(NormalizationOptions::DateStyle style);

// Exact and case-sensitive: "Colon" is no style.
template <>
std::optional<NormalizationOptions::TimeStyle> fromRaw<NormalizationOptions::TimeStyle>(std::string_view raw);
template <>
std::optional<NormalizationOptions::DateStyle> fromRaw<NormalizationOptions::DateStyle>(std::string_view raw);

// Every case in declaration order.
template <>
std::span<const NormalizationOptions::TimeStyle> allCases<NormalizationOptions::TimeStyle>();
template <>
std::span<const NormalizationOptions::DateStyle> allCases<NormalizationOptions::DateStyle>();

// JSON form: "timeStyle", "dateStyle" (raw values), "smallNumbersAsDigits",
// "currencyAndPercent", "enabled" (booleans). Writing gives all five keys;
// reading requires all five with their exact JSON types and known raw values
// and throws nlohmann::json exceptions otherwise. Extra keys are ignored.
void to_json(nlohmann::json& j, const NormalizationOptions& options);
void from_json(const nlohmann::json& j, NormalizationOptions& options);

void to_json(nlohmann::json& j, NormalizationOptions::TimeStyle style);
void to_json(nlohmann::json& j, NormalizationOptions::DateStyle style);
void from_json(const nlohmann::json& j, NormalizationOptions::TimeStyle& style);
void from_json(const nlohmann::json& j, NormalizationOptions::DateStyle& style);

}  // namespace velmar
