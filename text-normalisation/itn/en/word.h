#pragma once

#include <optional>
#include <string>
#include <string_view>

// Spelled letters with a number written as one token ("b two" → "b2", "A B C twelve" → "ABC12"),
// and a spoken number ending in a punctuation mark ("twenty five!" → "25 !").
namespace textproc::itn::en::word {

std::optional<std::string> parse(std::string_view text);

}  // namespace textproc::itn::en::word
