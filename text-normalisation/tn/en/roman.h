#pragma once

#include <optional>
#include <string>
#include <string_view>

// A roman numeral after a word, spoken: "Chapter XIV" → "Chapter fourteen" after a context word,
// "Talmar VIII" → "Talmar eighth" after a capitalised name.
namespace textproc::tn::en::roman {

// None unless the text is one word, a space and a numeral of the letters I V X L C D M (either case).
std::optional<std::string> parse(std::string_view text);

}  // namespace textproc::tn::en::roman
