#pragma once

#include <optional>
#include <string>
#include <string_view>

// Spoken English decimals to digits: "one point five" → "1.5", "minus point two five" → "-.25",
// "two point five million" → "2.5 million".
namespace textproc::itn::en::decimal {

// A spoken decimal, optionally followed by "trillion", "billion", "million" or "thousand", which
// is kept as written after a space; a scale word alone after a cardinal also counts
// ("five million" → "5 million"). None for anything else.
std::optional<std::string> parse(std::string_view text);

// A signed decimal read from words: an optional "minus " or "negative ", whole-number words, then
// " point " and the fraction words (or "point " and the fraction words alone). A fraction word is a
// digit word or a cardinal that adds all its digits ("one point twenty five" → "1.205").
std::optional<std::string> decimal_words_to_string(std::string_view words);

}  // namespace textproc::itn::en::decimal
