/*
 * Writes times and dates in a chosen style and carries the styles and switches to and from JSON.
 * Each style has a raw text: rawValue gives it, and fromRaw finds the style again among the cases
 * in the two arrays below. The JSON writers go through rawValue and the readers through fromRaw,
 * so both directions share one set of names. Reading is strict and throws on an unknown style
 * instead of falling back to a default.
 */
#include "core/text/normalization_options.h"

#include <cstdio>

#include "platform/json/json_decoding.h"

namespace velmar {

namespace {

using TimeStyle = NormalizationOptions::TimeStyle;
using DateStyle = NormalizationOptions::DateStyle;

// Both arrays feed fromRaw and allCases. A style added to the enum but not here could be written
// to JSON but not read back, and lists of styles would lack it.
constexpr std::array<TimeStyle, 3> kTimeStyles{TimeStyle::colon, TimeStyle::dot, TimeStyle::padded};
constexpr std::array<DateStyle, 3> kDateStyles{DateStyle::spaced, DateStyle::compact, DateStyle::monthWord};

// For text of the right type that names no style. The value is only context for the exception and
// may be null.
[[noreturn]] void throwUnknownCase(std::string_view what, std::string_view raw, const nlohmann::json* value) {
    throw nlohmann::json::other_error::create(
        501, std::string(what) + " has no case \"" + std::string(raw) + "\"", value);
}

// A style on its own, read from its raw text.
template <typename Style>
Style decodeStyle(const nlohmann::json& value, std::string_view what) {
    // Checked first so that the message can say what was being read; get_ref would also throw on
    // another type, but without naming it.
    if (!value.is_string()) {
        throw nlohmann::json::type_error::create(
            302, std::string(what) + " must be a string, but is " + value.type_name(), &value);
    }
    const auto& raw = value.get_ref<const std::string&>();
    if (auto style = fromRaw<Style>(raw)) return *style;
    throwUnknownCase(what, raw, &value);
}

// A style as a member of an object: missing or not a string throws like every
// other member, an unknown raw value as well.
template <typename Style>
Style requiredStyle(const nlohmann::json& object, std::string_view key) {
    const std::string raw = platform::requiredValue<std::string>(object, key);
    if (auto style = fromRaw<Style>(raw)) return *style;
    // The message names the key, as in: member "timeStyle" has no case "Dot".
    throwUnknownCase("member \"" + std::string(key) + "\"", raw, nullptr);
}

}  // namespace

// Takes the four choices but not the master switch, which starts out on; a disabled value is made
// by clearing the member afterwards.
NormalizationOptions::NormalizationOptions(TimeStyle timeStyle, DateStyle dateStyle, bool smallNumbersAsDigits,
                                           bool currencyAndPercent)
    : timeStyle(timeStyle),
      dateStyle(dateStyle),
      smallNumbersAsDigits(smallNumbersAsDigits),
      currencyAndPercent(currencyAndPercent),
      enabled(true) {}

std::string NormalizationOptions::time(int hour, int minute) const {
    // Two ints of at most eleven characters each, a separator and the final zero need 24 bytes, so
    // numbers outside the usual range fit too.
    char buffer[32];
    // Minutes get two digits in every style and only the hour differs: 9 and 5 give "9:05", "9.05"
    // and "09:05".
    switch (timeStyle) {
        case TimeStyle::colon: std::snprintf(buffer, sizeof buffer, "%d:%02d", hour, minute); break;
        case TimeStyle::dot: std::snprintf(buffer, sizeof buffer, "%d.%02d", hour, minute); break;
        case TimeStyle::padded: std::snprintf(buffer, sizeof buffer, "%02d:%02d", hour, minute); break;
    }
    return buffer;
}

std::string NormalizationOptions::date(int day, int month, std::optional<int> year) const {
    std::string text = std::to_string(day);
    switch (dateStyle) {
        case DateStyle::spaced: text += ". " + std::to_string(month) + "."; break;
        case DateStyle::compact: text += "." + std::to_string(month) + "."; break;
        // The month counts from 1 and the array from 0. A month outside 1 to 12 makes at throw
        // std::out_of_range, also for 0, whose index wraps to a huge value. The numeric styles do
        // no such check.
        case DateStyle::monthWord: text += ". " + std::string(genitiveMonthNames().at(month - 1)); break;
    }
    if (year) {
        // In the compact style the year follows the full stop directly, "16.10.2026"; the other
        // two need a space before it.
        if (dateStyle != DateStyle::compact) text += " ";
        text += std::to_string(*year);
    }
    return text;
}

const std::array<std::string_view, 12>& NormalizationOptions::genitiveMonthNames() {
    // Static storage and views of literals keep the returned reference and the names valid for the
    // whole run.
    static constexpr std::array<std::string_view, 12> names{
        "ledna", "února", "března", "dubna", "května", "června",
        "července", "srpna", "září", "října", "listopadu", "prosince",
    };
    return names;
}

// These texts are the stored form. Changing one would make settings already written with it
// unreadable, since fromRaw takes exact matches only.
std::string_view rawValue(TimeStyle style) {
    switch (style) {
        case TimeStyle::colon: return "colon";
        case TimeStyle::dot: return "dot";
        case TimeStyle::padded: return "padded";
    }
    // Reached only by a value outside the three cases, which gets the text of the default style.
    return "colon";
}

std::string_view rawValue(DateStyle style) {
    switch (style) {
        case DateStyle::spaced: return "spaced";
        case DateStyle::compact: return "compact";
        case DateStyle::monthWord: return "monthWord";
    }
    return "spaced";
}

std::string_view id(TimeStyle style) { return rawValue(style); }
std::string_view id(DateStyle style) { return rawValue(style); }

// Fixed texts for hour 9 and minute 30. They have to match what time writes, so a change of format
// there belongs here too.
std::string_view sample(TimeStyle style) {
    switch (style) {
        case TimeStyle::colon: return "9:30";
        case TimeStyle::dot: return "9.30";
        case TimeStyle::padded: return "09:30";
    }
    return "9:30";
}

// Day 16, month 10 and year 2026 as date writes them; both places have to change together.
std::string_view sample(DateStyle style) {
    switch (style) {
        case DateStyle::spaced: return "16. 10. 2026";
        case DateStyle::compact: return "16.10.2026";
        case DateStyle::monthWord: return "16. října 2026";
    }
    return "16. 10. 2026";
}

template <>
std::optional<TimeStyle> fromRaw<TimeStyle>(std::string_view raw) {
    return caseWithRawValue<TimeStyle>(kTimeStyles, raw);
}

template <>
std::optional<DateStyle> fromRaw<DateStyle>(std::string_view raw) {
    return caseWithRawValue<DateStyle>(kDateStyles, raw);
}

template <>
std::span<const TimeStyle> allCases<TimeStyle>() {
    // The span points into a constant that lives as long as the program, so it stays valid after
    // the call.
    return kTimeStyles;
}

template <>
std::span<const DateStyle> allCases<DateStyle>() {
    return kDateStyles;
}

void to_json(nlohmann::json& j, const NormalizationOptions& options) {
    // A list whose elements are all pairs starting with a string becomes a JSON object, not an
    // array.
    j = nlohmann::json{
        {"timeStyle", rawValue(options.timeStyle)},
        {"dateStyle", rawValue(options.dateStyle)},
        {"smallNumbersAsDigits", options.smallNumbersAsDigits},
        {"currencyAndPercent", options.currencyAndPercent},
        {"enabled", options.enabled},
    };
}

void from_json(const nlohmann::json& j, NormalizationOptions& options) {
    // Decoded into a fresh value so that a failure leaves `options` untouched.
    NormalizationOptions decoded;
    // All five members are required, so no default of the fresh value can end up in the result.
    decoded.timeStyle = requiredStyle<TimeStyle>(j, "timeStyle");
    decoded.dateStyle = requiredStyle<DateStyle>(j, "dateStyle");
    decoded.smallNumbersAsDigits = platform::requiredValue<bool>(j, "smallNumbersAsDigits");
    decoded.currencyAndPercent = platform::requiredValue<bool>(j, "currencyAndPercent");
    decoded.enabled = platform::requiredValue<bool>(j, "enabled");
    options = decoded;
}

void to_json(nlohmann::json& j, TimeStyle style) { j = rawValue(style); }
void to_json(nlohmann::json& j, DateStyle style) { j = rawValue(style); }
// The style is assigned only after decodeStyle has returned, so a failure leaves it as it was.
void from_json(const nlohmann::json& j, TimeStyle& style) { style = decodeStyle<TimeStyle>(j, "time style"); }
void from_json(const nlohmann::json& j, DateStyle& style) { style = decodeStyle<DateStyle>(j, "date style"); }

}  // namespace velmar
