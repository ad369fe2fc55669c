#pragma once

#include <optional>
#include <string>
#include <string_view>

// Written decimals to spoken words: "3.14" → "three point one four", "1.5 million" →
// "one point five million", "2.5 K" → "two point five K".
namespace textproc::tn::en::decimal {

// None for a plain integer without a scale, a "+" sign, an empty or non-digit fraction part,
// or an integer part beyond a signed 64-bit value.
std::optional<std::string> parse(std::string_view text);

// Three or more digit groups parted by single dots, led by a small number: a version or build
// ("10.0.19041", "1.2.3"). Phone layouts ("555.123.4567", "1.800.555.1234", "01.23.45.67.89")
// are none.
bool is_version_number(std::string_view text);

// A version read with its points: "10.0.19041" → "ten point zero point one nine zero four one",
// "v1.2.3" → "v one point two point three". None for anything else, so `parse` keeps "1.2.3" as no
// decimal.
std::optional<std::string> parse_version(std::string_view text);

}  // namespace textproc::tn::en::decimal
