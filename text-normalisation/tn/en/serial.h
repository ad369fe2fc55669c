#pragma once

#include <optional>
#include <string>
#include <string_view>

// Single-token codes mixing letters, digits and a few symbols, such as model numbers:
// "CAT5e" → "CAT five e", "X100" → "X one hundred", "ABC-123" → "ABC-one hundred twenty three".
namespace textproc::tn::en::serial {

// The spoken form of a code, or nothing when the text is no code this rule reads.
std::optional<std::string> parse(std::string_view text);

// Appends the spoken pieces of one chunk (a code without "-" or "/") to `out`; false when the
// chunk holds a character no code may hold or a number beyond signed 64 bits.
bool speak_serial_chunk(std::string_view chunk, std::string& out);

}  // namespace textproc::tn::en::serial
