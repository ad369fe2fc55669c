#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Spoken measurements to written ones: "five kilometers" → "5 km", "minus ten degrees celsius"
// → "-10 °C", "sixty kilometers per hour" → "60 km/h".
namespace textproc::itn::en::measure {

// None when the text is no amount followed by a known unit or rate.
std::optional<std::string> parse(std::string_view text);

// The written symbol of spoken unit words ("kilo watt hour" → "kWh", "second" → "s").
std::optional<std::string> unit_symbol(std::string_view words);

// (written amount, written unit) of an amount followed by a unit ("ten square meters" → ("10", "m²")).
std::optional<std::pair<std::string, std::string>> parse_amount_and_unit(std::string_view text);

// A spoken amount as digits: decimals through the decimal rule, whole numbers as integers.
std::optional<std::string> read_amount(std::string_view text);

}  // namespace textproc::itn::en::measure
