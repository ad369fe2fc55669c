#pragma once

#include <optional>
#include <string>
#include <string_view>

// The spoken name of a punctuation mark to the mark: "question mark" → "?".
namespace textproc::itn::en::punctuation {

// The whole text, in any casing and with white space around it, must be the name.
std::optional<std::string> parse(std::string_view text);

}  // namespace textproc::itn::en::punctuation
