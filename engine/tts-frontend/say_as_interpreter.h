#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace coravox {

// English words for the content of an SSML say-as element, chosen by its interpret-as class
// ("characters"/"spell-out", "cardinal"/"number", "ordinal", "year", "digits", "date", "time",
// "telephone", "fraction") and, for dates, the format ("mdy" when absent). Never fails: what it
// cannot read comes back as the content (trimmed for most classes; untouched for "year" and for
// an unknown class), except "digits", which gives the empty text when there is no digit.
// Safe to call from any thread.
namespace SayAsInterpreter {

std::string interpret(std::string_view content, std::string_view interpretAs,
                      std::optional<std::string_view> format = std::nullopt);

}  // namespace SayAsInterpreter

}  // namespace coravox
