#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Written amounts of money that start with a currency symbol, spoken: "$1.05" → "one dollar five cents".
namespace textproc::tn::en::money {

// None when the text is no money amount.
std::optional<std::string> parse(std::string_view text);

// An amount with British-style "and": 1005 → "one thousand and five".
std::string money_amount_words(std::int64_t n);

}  // namespace textproc::tn::en::money
