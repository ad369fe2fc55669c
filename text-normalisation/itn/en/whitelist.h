#pragma once

#include <optional>
#include <string>
#include <string_view>

// Fixed spoken phrases to their conventional written forms: "doctor" → "dr.",
// "for example" → "e.g.", "r t x" → "RTX".
namespace textproc::itn::en::whitelist {

// Some phrases count only as the whole text; the others replace their first occurrence as whole
// words anywhere in it ("saints" and "dismisses" keep their letters). "misses" is a title only
// before a name, and not after a subject ("he misses her"). Nothing when no phrase applies.
std::optional<std::string> parse(std::string_view text);

// The sentence form: the span must be one phrase of the list. A title ("doctor", "misses",
// "mister", "saint") counts only with the name after it ("doctor smith" → "dr. smith"), and
// not after a subject word (`previous_word`: "she misses john" keeps the verb).
std::optional<std::string> parse_phrase(std::string_view span, std::string_view previous_word);

}  // namespace textproc::itn::en::whitelist
