#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace textproc {

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// Decodes the scalar at `pos` and moves `pos` past it. A byte that starts no valid sequence
// reads as U+FFFD and advances one byte, so every input is walked to its end.
char32_t next_scalar(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of `c`.
void append_utf8(std::string& out, char32_t c);

// `text` without White_Space at either end.
std::string_view trim(std::string_view text);

// `text` without White_Space at its start, or at its end.
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// A copy with A-Z lower-cased and every other byte kept, so byte positions stay the same.
std::string ascii_lowercase(std::string_view text);

// A copy with a-z upper-cased and every other byte kept.
std::string ascii_uppercase(std::string_view text);

// Full Unicode lower-case mapping; the length may change ("İ" becomes two scalars).
std::string unicode_lowercase(std::string_view text);

}  // namespace textproc
