#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace textproc {

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// Decodes the scalar at `pos` and moves `pos` past it; an ill-formed sequence gives nothing and
// `pos` moves past its maximal ill-formed part (at least one byte), as Unicode recommends.
std::optional<char32_t> decode_scalar(std::string_view text, std::size_t& pos);

// `decode_scalar` with U+FFFD for an ill-formed sequence, so every input is walked to its end.
char32_t next_scalar(std::string_view text, std::size_t& pos);

// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool is_valid_utf8(std::string_view text);

// `bytes` with each maximal ill-formed part replaced by one U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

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
