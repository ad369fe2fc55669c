/*
 * Reads amounts with units by trying a series of written forms, each a function that returns
 * nothing when the text is not its form. parse trims the text and takes the first form that
 * answers; the rate form comes last and calls parse again for its left side. The forms share one
 * table of unit symbols, apart from a small one for dimensions. parse_before_noun uses just the
 * amount-and-unit form with the unit in the singular.
 */
#include "text-normalisation/tn/en/measure.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include "text-normalisation/text_routines.h"
#include "text-normalisation/tn/en/number_words.h"
#include "text-normalisation/unicode_text.h"

namespace textproc::tn::en::measure {

namespace {

struct UnitInfo {
    std::string_view singular;  // an amount of exactly one, and after "per"
    std::string_view plural;
};

// Built once and never changed afterwards, so pointers to its entries stay valid;
// parse_unit_suffix relies on that. Keys are compared byte for byte and case counts: "MW" is a
// key, "mw" is not. Spellings that differ only in case, such as "ml" and "mL", therefore need a
// key each.
const std::unordered_map<std::string_view, UnitInfo>& MEASURE_UNITS() {
    static const std::unordered_map<std::string_view, UnitInfo> map = [] {
        const struct {
            std::vector<std::string_view> keys;
            UnitInfo info;
        } rows[] = {
            {{"mm"}, {"millimeter", "millimeters"}},
            {{"cm"}, {"centimeter", "centimeters"}},
            {{"m"}, {"meter", "meters"}},
            {{"km"}, {"kilometer", "kilometers"}},
            {{"in"}, {"inch", "inches"}},
            {{"ft"}, {"foot", "feet"}},
            {{"yd"}, {"yard", "yards"}},
            {{"mi"}, {"mile", "miles"}},
            {{"mg"}, {"milligram", "milligrams"}},
            {{"g"}, {"gram", "grams"}},
            {{"kg"}, {"kilogram", "kilograms"}},
            {{"lb", "lbs"}, {"pound", "pounds"}},
            {{"oz"}, {"ounce", "ounces"}},
            {{"t"}, {"ton", "tons"}},
            {{"ml"}, {"milliliter", "milliliters"}},
            {{"l", "L"}, {"liter", "liters"}},
            {{"gal"}, {"gallon", "gallons"}},
            {{"km/h", "kmh", "kph"}, {"kilometer per hour", "kilometers per hour"}},
            {{"mph"}, {"mile per hour", "miles per hour"}},
            {{"m/s"}, {"meter per second", "meters per second"}},
            {{"mbps"}, {"megabit per second", "megabits per second"}},
            {{"gbps"}, {"gigabit per second", "gigabits per second"}},
            {{"kbps"}, {"kilobit per second", "kilobits per second"}},
            {{"s", "sec"}, {"second", "seconds"}},
            {{"min"}, {"minute", "minutes"}},
            {{"h", "hr", "hrs"}, {"hour", "hours"}},
            {{"\u00B0C", "C"}, {"degree Celsius", "degrees Celsius"}},
            {{"\u00B0F", "F"}, {"degree Fahrenheit", "degrees Fahrenheit"}},
            {{"\u00B0K"}, {"kelvin", "kelvin"}},
            // An angle, or a temperature without its scale.
            {{"\u00B0"}, {"degree", "degrees"}},
            {{"KB"}, {"kilobyte", "kilobytes"}},
            {{"MB"}, {"megabyte", "megabytes"}},
            {{"GB"}, {"gigabyte", "gigabytes"}},
            {{"TB"}, {"terabyte", "terabytes"}},
            {{"sq ft"}, {"square foot", "square feet"}},
            {{"sq m"}, {"square meter", "square meters"}},
            {{"sq km"}, {"square kilometer", "square kilometers"}},
            {{"mm\u00B3"}, {"cubic millimeter", "cubic millimeters"}},
            {{"cm\u00B3"}, {"cubic centimeter", "cubic centimeters"}},
            {{"m\u00B3"}, {"cubic meter", "cubic meters"}},
            {{"km\u00B3"}, {"cubic kilometer", "cubic kilometers"}},
            {{"Hz"}, {"hertz", "hertz"}},
            {{"kHz"}, {"kilohertz", "kilohertz"}},
            {{"MHz"}, {"megahertz", "megahertz"}},
            {{"GHz"}, {"gigahertz", "gigahertz"}},
            // Symbols in their usual mixed case.
            {{"mL"}, {"milliliter", "milliliters"}},
            {{"Wh"}, {"watt hour", "watt hours"}},
            {{"kWh"}, {"kilowatt hour", "kilowatt hours"}},
            {{"MWh"}, {"megawatt hour", "megawatt hours"}},
            {{"GWh"}, {"gigawatt hour", "gigawatt hours"}},
            {{"kW"}, {"kilowatt", "kilowatts"}},
            {{"MW"}, {"megawatt", "megawatts"}},
            {{"GW"}, {"gigawatt", "gigawatts"}},
            {{"mAh"}, {"milliamp hour", "milliamp hours"}},
            {{"mA"}, {"milliamp", "milliamps"}},
            {{"mV"}, {"millivolt", "millivolts"}},
            {{"kV"}, {"kilovolt", "kilovolts"}},
            {{"Mbps"}, {"megabit per second", "megabits per second"}},
            {{"Gbps"}, {"gigabit per second", "gigabits per second"}},
            {{"Kbps"}, {"kilobit per second", "kilobits per second"}},
            {{"ms"}, {"millisecond", "milliseconds"}},
            {{"dB"}, {"decibel", "decibels"}},
            {{"kPa"}, {"kilopascal", "kilopascals"}},
            {{"kcal"}, {"kilocalorie", "kilocalories"}},
            {{"psi"}, {"p s i", "p s i"}},
            {{"atm"}, {"atmosphere", "atmospheres"}},
            {{"%"}, {"percent", "percent"}},
        };
        std::unordered_map<std::string_view, UnitInfo> units;
        for (const auto& row : rows) {
            // emplace keeps the entry already there, so for a repeated key the earlier row would
            // win.
            for (std::string_view key : row.keys) units.emplace(key, row.info);
        }
        return units;
    }();
    return map;
}

// Only the dimension form reads these, always in the plural.
std::optional<std::string_view> dimension_words(std::string_view key) {
    static constexpr struct {
        std::string_view key;
        std::string_view words;
    } kDimensions[] = {
        {"m2", "square meters"},      {"m\u00B2", "square meters"},      {"m3", "cubic meters"},
        {"m\u00B3", "cubic meters"},  {"km2", "square kilometers"},      {"km\u00B2", "square kilometers"},
        {"cm2", "square centimeters"}, {"cm\u00B2", "square centimeters"}, {"mm2", "square millimeters"},
        {"mm\u00B2", "square millimeters"}, {"ft2", "square feet"},      {"km3", "cubic kilometers"},
        {"km\u00B3", "cubic kilometers"},
    };
    for (const auto& d : kDimensions) {
        if (d.key == key) return d.words;
    }
    return std::nullopt;
}

// ASCII digits (empty reads as zero) as a non-negative signed 64-bit value.
std::optional<std::int64_t> read_int64(std::string_view digits) {
    // Lets ".5 kg" through, whose part before the point is empty.
    if (digits.empty()) return 0;
    // Checked before parsing so that a sign is refused; the caller has already taken it off.
    if (!all_ascii_digits(digits)) return std::nullopt;
    return parse_i64(digits);
}

// Decimal amount with a joined word or a multiplier sign: "2.5-inch", "1.5x".
std::optional<std::string> parse_joined_decimal(std::string_view text) {
    std::string_view number;
    std::string_view unit;
    // The first dash splits, so a leading minus leaves the number empty and "-2.5-inch" is not
    // read here. text.back() below needs a non-empty text, which parse ensures.
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        number = text.substr(0, dash);
        unit = text.substr(dash + 1);
    } else if (text.back() == 'x' || text.back() == 'X') {
        number = text.substr(0, text.size() - 1);
        unit = "x";
    } else {
        return std::nullopt;
    }
    // The word is not looked up among the units: any run of ASCII letters is accepted and spoken
    // as written.
    if (unit.empty() || !all_ascii_letters(unit)) return std::nullopt;

    const auto dot = number.find('.');
    // A decimal point is required, so "5-inch" and "10x" are not this form.
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view fraction = number.substr(dot + 1);
    if (fraction.empty() || !all_ascii_digits(fraction)) return std::nullopt;
    const auto integer = parse_u128(strip_commas(number.substr(0, dot)));
    if (!integer) return std::nullopt;
    // "2.5-inch" becomes "two point five inch"; the word keeps its singular form.
    return join(std::vector<std::string>{number_to_words_and(*integer), "point", spell_digits(fraction),
                                         std::string(unit)},
                " ");
}

// Dimensions: "10x20 m2".
std::optional<std::string> parse_dimensions(std::string_view text) {
    // Everything behind the first space must be a dimension key, so "10 x 20 m2" fails with "x 20
    // m2".
    const auto space = text.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const auto words = dimension_words(text.substr(space + 1));
    if (!words) return std::nullopt;

    const std::string_view sizes = text.substr(0, space);
    const auto by = sizes.find_first_of("xX");
    // Both sizes must be there: "x20 m2" and "10x m2" stop here, before any parsing.
    if (by == std::string_view::npos || by == 0 || by + 1 == sizes.size()) return std::nullopt;
    const auto first = parse_u128(sizes.substr(0, by));
    const auto second = parse_u128(sizes.substr(by + 1));
    if (!first || !second) return std::nullopt;
    return number_to_words_and(*first) + " by " + number_to_words_and(*second) + " " + std::string(*words);
}

// Tells whether `text` ends in `key` as a unit of its own. The character before the key must be a
// space or a digit, so "5km" matches "km" but not "m", which has a "k" before it. A text equal to
// the key matches as well, and the caller then finds no number in front of it.
bool key_matches_end(std::string_view text, std::string_view key) {
    if (text.size() < key.size() || text.substr(text.size() - key.size()) != key) return false;
    if (text.size() == key.size()) return true;
    const char before = text[text.size() - key.size() - 1];
    // A lone letter must stand apart from its number: "5m" and "20C" are left alone.
    if (key.size() == 1 && is_ascii_letter(key[0])) return before == ' ';
    return before == ' ' || is_ascii_digit(before);
}

// An amount before a scale word: "5 million".
std::optional<std::string> scaled_amount(std::string_view number) {
    std::size_t last_space = std::string_view::npos;
    std::size_t pos = 0;
    // Walks whole Unicode characters, because white space may take several bytes. `at` keeps the
    // byte where a character starts, as next_scalar moves `pos` past it.
    while (pos < number.size()) {
        const std::size_t at = pos;
        if (is_white_space(next_scalar(number, pos))) last_space = at;
    }
    if (last_space == std::string_view::npos) return std::nullopt;

    // Steps over that one white space character, whatever its length, to reach the scale word.
    std::size_t after = last_space;
    next_scalar(number, after);
    // Lower-cased for the comparison and also for the result, so "5 Million" is spoken with
    // "million".
    const std::string scale = ascii_lowercase(number.substr(after));
    if (scale != "thousand" && scale != "million" && scale != "billion" && scale != "trillion") return std::nullopt;
    const auto amount = parse_u128(strip_commas(number.substr(0, last_space)));
    if (!amount) return std::nullopt;
    return number_to_words_and(*amount) + " " + scale;
}

// Amount and unit: "5 km", "-3 °C", "2.5 kg", "5 million km". `before_noun`: the unit is said in
// the singular, as an amount that describes a noun is ("a five kilometer run").
std::optional<std::string> parse_unit_suffix(std::string_view text, bool before_noun = false) {
    // Several keys can end the same text: "5 sq ft" matches both "sq ft" and "ft". All are kept,
    // because a longer key may still turn out to have no usable amount before it.
    std::vector<std::pair<std::string_view, const UnitInfo*>> matches;
    for (const auto& [key, info] : MEASURE_UNITS()) {
        if (key_matches_end(text, key)) matches.emplace_back(key, &info);
    }
    // Longest key first, as the map itself has no fixed order. Two different keys of equal length
    // cannot end the same text, so the sorted order leaves no ties.
    std::sort(matches.begin(), matches.end(),
              [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });

    for (const auto& [key, unit] : matches) {
        const std::string_view number = trim(text.substr(0, text.size() - key.size()));
        // The text is the unit alone, as in "km", so there is no amount to speak.
        if (number.empty()) continue;
        // "1990 s" is a decade, not a duration.
        if (key == "s" && number.size() == 4 && all_ascii_digits(number) && number.back() == '0') continue;

        const UnitInfo& info = *unit;
        const auto unit_words = [&info, before_noun](bool one) {
            // The singular serves an amount of one and any amount before a noun.
            return std::string(one || before_noun ? info.singular : info.plural);
        };
        // Tried before the digit check below, which would refuse the letters of "5 million". A
        // scaled amount takes the plural unless it stands before a noun.
        if (const auto scaled = scaled_amount(number)) return *scaled + " " + unit_words(false);

        std::string_view rest = number;
        const bool negative = rest.front() == '-';
        // The trim also allows a space behind the sign, as in "- 3 kg".
        if (negative) rest = trim(rest.substr(1));
        const std::string amount = strip_commas(rest);
        // Anything but digits and points means that this key was not preceded by a plain amount; a
        // shorter key may still fit.
        if (amount.empty() || !std::all_of(amount.begin(), amount.end(), [](char c) { return is_ascii_digit(c) || c == '.'; })) continue;

        const std::string sign = negative ? "minus " : "";
        if (const auto dot = amount.find('.'); dot != std::string::npos) {
            // A full stop before a unit word ("went. in", "far. km") is no number.
            if (amount.find_first_of("0123456789", dot + 1) == std::string::npos) continue;
            const auto integer = read_int64(std::string_view(amount).substr(0, dot));
            // Here the part before the point is limited to signed 64 bits, while whole amounts
            // below are read as 128 bits. The value is never negative, so the cast that follows
            // keeps it.
            if (!integer) continue;
            // A decimal is never treated as one: "1.0 kg" takes "kilograms" unless it stands
            // before a noun.
            return sign + number_to_words_and(static_cast<unsigned __int128>(*integer)) + " point " +
                   spell_digits(std::string_view(amount).substr(dot + 1)) + " " + unit_words(false);
        }
        const auto value = parse_u128(amount);
        if (!value) continue;
        // The sign is not part of `value`, so "-1 km" is "minus one kilometer", in the singular.
        return sign + number_to_words_and(*value) + " " + unit_words(*value == 1);
    }
    return std::nullopt;
}

// A rate: "60 mi/h", "5/kg".
std::optional<std::string> parse_rate(std::string_view text) {
    const auto slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view left = trim(text.substr(0, slash));
    const std::string_view right = trim(text.substr(slash + 1));
    const auto& units = MEASURE_UNITS();
    // The right side must be exactly one unit key, with no number in front of it.
    const auto unit = units.find(right);
    if (unit == units.end()) return std::nullopt;

    // The left side holds no "/", so this goes one level deep at most.
    std::optional<std::string> amount = parse(left);
    // The left side may be an amount with a unit or a bare number: "60 mi/h" takes "sixty miles"
    // from parse, while "5/kg" comes here and gives "five per kilogram".
    if (!amount) {
        const auto value = parse_u128(strip_commas(left));
        if (!value) return std::nullopt;
        amount = number_to_words_and(*value);
    }
    return *amount + " per " + std::string(unit->second.singular);
}

// A unit on its own that is one unit per another: "km/h" and "m/s" are "kilometers per hour"
// and "meters per second", read with "per" as in a rate; "g/L" likewise from its two units.
std::optional<std::string> parse_slash_unit(std::string_view text) {
    const auto slash = text.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == text.size()) return std::nullopt;
    // A second slash would leave it open which unit is divided by which.
    if (text.find('/', slash + 1) != std::string_view::npos) return std::nullopt;
    const auto& units = MEASURE_UNITS();
    // The whole text is looked up first, since "km/h" is a key itself; "g/L" is not and is put
    // together from "grams" and "liter".
    if (const auto whole = units.find(text); whole != units.end()) return std::string(whole->second.plural);
    const auto per = units.find(text.substr(0, slash));
    const auto unit = units.find(text.substr(slash + 1));
    // A percent sign is no unit to divide by or into, so "%/h" is refused. A text with an amount,
    // such as "5 km/h", also ends here, because "5 km" is not a key.
    if (per == units.end() || unit == units.end() || per->first == "%" || unit->first == "%") return std::nullopt;
    return std::string(per->second.plural) + " per " + std::string(unit->second.singular);
}

// A length in feet and inches, as a height is written: "6'2"" is six feet two inches.
std::optional<std::string> parse_feet_and_inches(std::string_view text) {
    const auto mark = text.find('\'');
    // Asks for at least one character on either side of the foot mark and a closing inch mark. For
    // 6'2" the mark is at 1 and the length is 4, just the minimum of mark + 3.
    if (mark == std::string_view::npos || mark == 0 || text.size() < mark + 3 || text.back() != '"') {
        return std::nullopt;
    }
    const std::string_view feet = text.substr(0, mark);
    // Leaves out both marks: with length 4 and the mark at 1, one character remains, the "2".
    const std::string_view inches = text.substr(mark + 1, text.size() - mark - 2);
    // At most two digits each; the inches are not held below twelve.
    if (feet.size() > 2 || inches.size() > 2 || !all_ascii_digits(feet) || !all_ascii_digits(inches)) {
        return std::nullopt;
    }
    const auto foot_count = parse_u128(feet);
    const auto inch_count = parse_u128(inches);
    if (!foot_count || !inch_count) return std::nullopt;
    return number_to_words_and(*foot_count) + (*foot_count == 1 ? " foot " : " feet ") +
           number_to_words_and(*inch_count) + (*inch_count == 1 ? " inch" : " inches");
}

}  // namespace

// Needs no error handling between the steps: a form that does not fit returns nothing and the next
// one gets the same trimmed text. The recursion through parse_rate ends because its left side is
// cut before the first slash.
std::optional<std::string> parse(std::string_view text) {
    const std::string_view trimmed = trim(text);
    if (trimmed.empty()) return std::nullopt;
    if (auto spoken = parse_slash_unit(trimmed)) return spoken;
    if (auto spoken = parse_feet_and_inches(trimmed)) return spoken;
    if (auto spoken = parse_joined_decimal(trimmed)) return spoken;
    if (auto spoken = parse_dimensions(trimmed)) return spoken;
    if (auto spoken = parse_unit_suffix(trimmed)) return spoken;
    return parse_rate(trimmed);
}

// "5 km" gives "five kilometer" here, against "five kilometers" from parse. Heights, dimensions
// and rates built from two units yield nothing.
std::optional<std::string> parse_before_noun(std::string_view text) {
    const std::string_view trimmed = trim(text);
    if (trimmed.empty()) return std::nullopt;
    return parse_unit_suffix(trimmed, true);
}

bool is_unit_word(std::string_view word) {
    for (const auto& [key, info] : MEASURE_UNITS()) {
        const std::size_t space = key.rfind(' ');
        // For a key of two words only the last counts: "sq ft" answers to "ft", and "sq" alone is
        // no unit word. Keys without a space, "km/h" among them, must match whole and in the same
        // case.
        if ((space == std::string_view::npos ? key : key.substr(space + 1)) == word) return true;
    }
    return false;
}

}  // namespace textproc::tn::en::measure
