#pragma once

#include <optional>
#include <string>
#include <string_view>

// Spoken e-mail addresses, web addresses and dotted names to written ones:
// "a dot b at c dot d" → "a.b@c.d", "w w w dot c dot d" → "www.c.d".
namespace textproc::itn::en::electronic {

// None when the text is no spoken address. An address starts the text; its local part and
// each of its names are one word ("john"), spelled letters and digits ("j o h n", "one two"),
// or a letter and a word ("g mail"): "send it to john at c dot d" and "visit c dot d" are no
// address as a whole, their last words are. Words after the address follow as spoken.
std::optional<std::string> parse(std::string_view text);

// As parse, but nothing when words follow the address: the sentence form's rule, so that the
// words after an address are read by the other rules.
std::optional<std::string> parse_whole(std::string_view text);

// Spoken address words run together into an address ("g mail dot c" → "gmail.c"); a stop
// word or a word the address cannot hold ends it, and the rest follows after one space.
std::string convert_address_words(std::string_view text);

// The spoken words before " at " as the local part of an e-mail address ("j o h n" → "j0hn").
std::string email_local_part(std::string_view text);

}  // namespace textproc::itn::en::electronic
