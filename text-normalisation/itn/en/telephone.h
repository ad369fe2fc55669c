#pragma once

#include <optional>
#include <string>
#include <string_view>

// Spoken digit strings written out: telephone numbers ("five five five one two three four" →
// "555-1234"), IP addresses ("one nine two dot one six eight dot zero dot one" → "192.168.0.1"),
// social security numbers ("ssn one two three ..." → "ssn is 123-45-6789") and letter-and-number
// codes ("r t x forty ninety" → "RTX 4090").
namespace textproc::itn::en::telephone {

// None for a span with a comma or " point ", and for anything that fits none of the shapes.
std::optional<std::string> parse(std::string_view text);

// The digits of spoken phone words: digit words one by one, "double"/"triple" repeats, cardinals
// by their digits ("twenty one" → "21"); words that read as nothing are skipped. None without digits.
std::optional<std::string> phone_words_to_digits(std::string_view words);

// A spoken telephone number, with an optional "plus" and country code, in its written groups.
std::optional<std::string> format_phone_number(std::string_view text);

// Word tests; each compares the lower-cased word.
bool is_teen_word(std::string_view word);   // "ten" .. "nineteen"
bool is_tens_word(std::string_view word);   // "twenty" .. "ninety"
bool is_hardware_word(std::string_view word);  // "rx", "rtx", "gtx", "amd", "cpu", "gpu", "usb", "hdmi"
std::optional<char> digit_word_char(std::string_view word);  // "zero", "o", "oh" → '0', "one" → '1' ..

// True when any white-space separated word of `text` is a scale word ("hundred" .. "sextillion").
bool has_scale_word(std::string_view text);

}  // namespace textproc::itn::en::telephone
