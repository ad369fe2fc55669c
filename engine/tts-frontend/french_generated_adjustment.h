#pragma once

#include <string>
#include <string_view>

namespace coravox::FrenchPhonology {

// Rewrites phonemes that did not come from the French lexicon (built-in words, fallback answers,
// elided prefixes) into the inventory and vowel qualities the French voice expects, before stress
// is placed. `writtenForm` is the lower-cased word, or empty for an elided prefix (which turns off
// the rules that read the spelling).
std::string adjustGeneratedPhonemes(std::string_view phonemes, std::string_view writtenForm);

}  // namespace coravox::FrenchPhonology
