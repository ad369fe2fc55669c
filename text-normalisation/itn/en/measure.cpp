/*
 * Turns a spoken amount with its unit into digits and a symbol. Text is trimmed and lowercased
 * once in parse, then tried as a rate ("per" forms) and, if that gives nothing, as a plain amount
 * and unit. Both paths read the number with read_amount and look units up in two constant tables,
 * mostly by cutting a known phrase off the end and requiring the rest to be a number. The helpers
 * compare bytes exactly and do not fold case, so text handed to them directly must already be
 * lowercase.
 */
#include "text-normalisation/itn/en/measure.h"

#include <cstdint>
#include <limits>

#include "text-normalisation/itn/en/cardinal.h"
#include "text-normalisation/itn/en/decimal.h"
#include "text-normalisation/text_routines.h"
#include "text-normalisation/unicode_text.h"

namespace textproc::itn::en::measure {

namespace {

// In kSpokenUnits the spoken form starts with a space, which makes an ending match only at a word
// boundary: "five kilometers" does not end with " meters". The entries of kExtraUnitWords have no
// such space because they are compared as whole words.
struct Unit {
    std::string_view spoken;
    std::string_view written;
};

// Tried first to last: longer phrases stand before the units they end with.
constexpr Unit kSpokenUnits[] = {
    {" kilo watt hours", "kWh"},
    {" giga watt hours", "gWh"},
    {" mega watt hours", "MWh"},
    {" watt hours", "Wh"},
    {" kilograms force", "kgf"},
    {" astronomical units", "au"},
    {" miles per hour", "mph"},
    {" kilometers per hour", "km/h"},
    {" square kilometers", "km²"},
    {" square kilometer", "km²"},
    {" square meters", "m²"},
    {" square meter", "m²"},
    {" square feet", "sq ft"},
    {" square foot", "sq ft"},
    {" square miles", "sq mi"},
    {" square mile", "sq mi"},
    {" cubic meters", "m³"},
    {" cubic meter", "m³"},
    {" cubic deci meters", "dm³"},
    {" cubic decimeters", "dm³"},
    {" peta bytes", "pb"},
    {" petabytes", "pb"},
    {" giga bytes", "gb"},
    {" gigabytes", "gb"},
    {" mega bytes", "mb"},
    {" megabytes", "mb"},
    {" kilo bytes", "kb"},
    {" kilobytes", "kb"},
    {" kilobits", "kb"},
    {" bytes", "b"},
    {" megawatts", "mW"},
    {" megawatt", "mW"},
    {" kilowatts", "kW"},
    {" kilowatt", "kW"},
    {" gigawatts", "gW"},
    {" watts", "W"},
    {" watt", "W"},
    {" horsepower", "hp"},
    {" gigabits per second", "gbps"},
    {" gigabit per second", "gbps"},
    {" megabits per second", "mbps"},
    {" megabit per second", "mbps"},
    {" degrees celsius", "°C"},
    {" degree celsius", "°C"},
    {" degrees fahrenheit", "°F"},
    {" degree fahrenheit", "°F"},
    {" kelvin", "K"},
    {" megahertz", "mhz"},
    {" kilohertz", "khz"},
    {" hertz", "hz"},
    {" milli volt", "mv"},
    {" millivolts", "mv"},
    {" volts", "v"},
    {" volt", "v"},
    {" mega siemens", "ms"},
    {" micrometers", "μm"},
    {" micrometer", "μm"},
    {" nanometers", "nm"},
    {" nanometer", "nm"},
    {" millimeters", "mm"},
    {" millimeter", "mm"},
    {" centimeters", "cm"},
    {" centimeter", "cm"},
    {" kilometers", "km"},
    {" kilometer", "km"},
    {" meters", "m"},
    {" meter", "m"},
    {" feet", "ft"},
    {" foot", "ft"},
    {" miles", "mi"},
    {" mile", "mi"},
    {" ounces", "oz"},
    {" ounce", "oz"},
    {" kilograms", "kg"},
    {" kilogram", "kg"},
    {" grams", "g"},
    {" gram", "g"},
    {" kilo liters", "kl"},
    {" milliliters", "ml"},
    {" milliliter", "ml"},
    {" liters", "l"},
    {" liter", "l"},
    {" c c", "cc"},
    {" hectares", "ha"},
    {" hectare", "ha"},
    {" hours", "h"},
    {" hour", "h"},
    {" lumens", "lm"},
    {" lumen", "lm"},
    {" percent", "%"},
};
// Adding or removing a row means changing this count too, or the build stops.
static_assert(std::size(kSpokenUnits) == 90);

// Single unit words that only appear after "per", "square" or "cubic" ("per second").
constexpr Unit kExtraUnitWords[] = {
    {"foot", "ft"},         {"feet", "ft"},         {"mile", "mi"},          {"miles", "mi"},
    {"hour", "h"},          {"hours", "h"},         {"gram", "g"},           {"grams", "g"},
    {"meter", "m"},         {"meters", "m"},        {"liter", "l"},          {"litre", "l"},
    {"liters", "l"},        {"litres", "l"},        {"second", "s"},         {"seconds", "s"},
    {"minute", "min"},      {"minutes", "min"},     {"hectare", "ha"},       {"hectares", "ha"},
    {"kilogram", "kg"},     {"kilograms", "kg"},    {"kilometer", "km"},     {"kilometers", "km"},
    {"decimeter", "dm"},    {"decimeters", "dm"},   {"deci meter", "dm"},    {"deci meters", "dm"},
    {"nanometer", "nm"},    {"nanometers", "nm"},   {"centimeter", "cm"},    {"centimeters", "cm"},
    {"millimeter", "mm"},   {"millimeters", "mm"},  {"micrometer", "μm"},    {"micrometers", "μm"},
    {"milliliter", "ml"},   {"milliliters", "ml"},
};

// The leading space is part of the match, so the phrase needs something in front of it; "miles per
// hour" alone does not match.
constexpr std::string_view kMilesPerHour = " miles per hour";
// Matched as a whole because a split at " per square " would leave "two kilograms force" where
// per_power expects a bare number.
constexpr std::string_view kKilogramsForcePerSquareCentimeter = " kilograms force per square centimeter";

// The size test comes first because the subtraction is unsigned and would wrap around for a text
// shorter than the suffix.
bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Lets one plural table entry also serve its singular: "kilo watt hours" becomes "kilo watt hour".
std::string_view without_trailing_s(std::string_view text) {
    while (!text.empty() && text.back() == 's') text.remove_suffix(1);
    return text;
}

// The amount before the first `marker` and the unit after it; nothing when `marker` is absent.
struct Split {
    // Both parts are views into the text given to split_at and hold only as long as that text
    // lives.
    std::string_view before;
    std::string_view after;
};

// The marker itself belongs to neither part: "five per square meter" split at " per square " gives
// "five" and "meter".
std::optional<Split> split_at(std::string_view text, std::string_view marker) {
    const std::size_t at = text.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    return Split{text.substr(0, at), text.substr(at + marker.size())};
}

// amount + " /" + unit + power, for "five per square meter" → "5 /m²".
std::optional<std::string> per_power(const Split& split, std::string_view power) {
    // The words before the marker must be a number and nothing else, since this form has no unit
    // above the slash.
    const auto amount = read_amount(split.before);
    if (!amount) return std::nullopt;
    const auto unit = unit_symbol(split.after);
    if (!unit) return std::nullopt;
    // The power is appended to whatever symbol was found, so feet get no "sq" form here: "five per
    // square foot" gives "5 /ft²".
    return *amount + " /" + *unit + std::string(power);
}

// The first of the rate forms that applies; a form that applies but fails gives nothing,
// and the caller falls back to a plain amount and unit.
std::optional<std::string> parse_rate(std::string_view t) {
    // Has to come before the general " per " split, which would read "seventy miles" and "hour"
    // and write "70 mi/h".
    if (t.size() >= kMilesPerHour.size() && ends_with(t, kMilesPerHour)) {
        const auto amount = read_amount(t.substr(0, t.size() - kMilesPerHour.size()));
        if (!amount) return std::nullopt;
        return *amount + " mph";
    }
    if (ends_with(t, kKilogramsForcePerSquareCentimeter)) {
        const auto amount = read_amount(t.substr(0, t.size() - kKilogramsForcePerSquareCentimeter.size()));
        if (!amount) return std::nullopt;
        return *amount + " kgf/cm²";
    }
    // The square and cubic markers are tried before plain " per ", which wants a unit on its left
    // side and would refuse "five per square meter". Once a marker is found its branch decides the
    // result, and no later form is tried.
    if (const auto split = split_at(t, " per square ")) return per_power(*split, "²");
    if (const auto split = split_at(t, " per cubic ")) return per_power(*split, "³");
    // "sixty kilometers per minute" splits into "sixty kilometers", read as ("60", "km"), and
    // "minute", read as "min", giving "60 km/min". A leading "minus" is accepted here because
    // parse_amount_and_unit handles it.
    if (const auto split = split_at(t, " per ")) {
        const auto amount_and_unit = parse_amount_and_unit(split->before);
        if (!amount_and_unit) return std::nullopt;
        const auto per_unit = unit_symbol(split->after);
        if (!per_unit) return std::nullopt;
        return amount_and_unit->first + " " + amount_and_unit->second + "/" + *per_unit;
    }
    return std::nullopt;
}

}  // namespace

// The word "point" picks the reader: anything containing it goes to the decimal rule, all else
// must be one whole number.
std::optional<std::string> read_amount(std::string_view text) {
    const std::string_view amount = trim(text);
    // Taking the first six characters is fine for shorter text, as substr stops at the end. The
    // second test catches amounts with no whole part, such as "point five".
    if (amount.find(" point ") != std::string_view::npos || amount.substr(0, 6) == "point ") {
        return decimal::parse(amount);
    }
    const auto value = cardinal::read_number_phrase(amount);
    // The reader works in 128 bits, so the limit is applied here: ten quintillion is above the
    // 64-bit maximum of about 9.22 quintillion and yields nothing.
    if (!value || *value < std::numeric_limits<std::int64_t>::min() ||
        *value > std::numeric_limits<std::int64_t>::max()) {
        return std::nullopt;
    }
    return int128_to_string(*value);
}

// Needs the whole trimmed text to be a unit, unlike parse_amount_and_unit, which looks for one at
// the end of a longer text.
std::optional<std::string> unit_symbol(std::string_view words) {
    const std::string_view u = trim(words);
    for (const auto& unit : kSpokenUnits) {
        // Drops the leading space that the table keeps for matching endings.
        const std::string_view spoken = unit.spoken.substr(1);
        if (u == spoken || u == without_trailing_s(spoken)) return std::string(unit.written);
    }
    for (const auto& unit : kExtraUnitWords) {
        // Compared exactly, which is why this table lists singular and plural separately. "second"
        // is found only here and not by the ending search, so "ten meters per second" works while
        // "five seconds" is no measure.
        if (u == unit.spoken) return std::string(unit.written);
    }
    return std::nullopt;
}

// Takes off the sign, finds the unit, and reads what is left as the amount. The unit branches run
// from special to general, and the first that applies is final: an unknown unit after " square "
// fails without a look at the table.
std::optional<std::pair<std::string, std::string>> parse_amount_and_unit(std::string_view text) {
    bool negative = false;
    // The sign is removed before the number is read and put back as "-" at the end, so read_amount
    // sees only the amount.
    if (text.size() > 5 && text.substr(0, 6) == "minus ") {
        negative = true;
        text.remove_prefix(6);
    }
    std::string_view amount_text;
    std::string unit;
    if (text.size() >= kMilesPerHour.size() && ends_with(text, kMilesPerHour)) {
        unit = "mph";
        amount_text = text.substr(0, text.size() - kMilesPerHour.size());
    } else if (const auto split = split_at(text, " square ")) {
        const auto u = unit_symbol(split->after);
        if (!u) return std::nullopt;
        // Feet and miles take a "sq" prefix while other units take the superscript: "ft" becomes
        // "sq ft", but "km" becomes "km²".
        unit = *u == "ft" ? "sq ft" : *u == "mi" ? "sq mi" : *u + "²";
        amount_text = split->before;
    } else if (const auto split = split_at(text, " cubic ")) {
        const auto u = unit_symbol(split->after);
        if (!u) return std::nullopt;
        // Cubic units have no such exception, so "two cubic feet" gives "2 ft³".
        unit = *u + "³";
        amount_text = split->before;
    } else {
        const Unit* found = nullptr;
        // Stops at the first hit, so table order decides between overlapping endings. Were "
        // hours" reached before " watt hours", the amount would be cut as "two thousand watt" and
        // fail.
        for (const auto& candidate : kSpokenUnits) {
            if (ends_with(text, candidate.spoken)) {
                found = &candidate;
                break;
            }
        }
        if (!found) return std::nullopt;
        unit = found->written;
        // The cut removes the unit's leading space as well, leaving just the number words.
        amount_text = text.substr(0, text.size() - found->spoken.size());
    }
    auto amount = read_amount(amount_text);
    if (!amount) return std::nullopt;
    if (negative) amount->insert(0, "-");
    return std::make_pair(std::move(*amount), std::move(unit));
}

std::optional<std::string> parse(std::string_view text) {
    // ASCII folding keeps byte lengths, so the positions found below stay on character boundaries.
    const std::string t = ascii_lowercase(trim(text));
    // An empty result may mean either no rate or a rate that could not be read, and both go on to
    // the plain form. That is how "ten gigabits per second" gets "10 gbps": "gigabits" alone is no
    // known unit, but the whole phrase is in the table.
    if (auto rate = parse_rate(t)) return rate;
    const auto amount_and_unit = parse_amount_and_unit(t);
    if (!amount_and_unit) return std::nullopt;
    // A percentage is written against its number: "50%".
    if (amount_and_unit->second == "%") return amount_and_unit->first + "%";
    return amount_and_unit->first + " " + amount_and_unit->second;
}

}  // namespace textproc::itn::en::measure
