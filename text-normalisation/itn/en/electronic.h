#pragma once

#include <optional>
#include <string>
#include <string_view>

// Spoken e-mail addresses, web addresses and dotted names to written ones:
// "a dot b at c dot d" → "a.b@c.d", "w w w dot c dot d" → "www.c.d".
namespace textproc::itn::en::electronic {

// None when the text is no spoken address.
std::optional<std::string> parse(std::string_view text);

// Spoken address words run together into an address ("my site dot c" → "mysite.c"); a stop
// word or a word the address cannot hold ends it, and the rest follows after one space.
std::string convert_address_words(std::string_view text);

// The spoken words before " at " as the local part of an e-mail address ("j o h n" → "j0hn").
std::string email_local_part(std::string_view text);

}  // namespace textproc::itn::en::electronic
