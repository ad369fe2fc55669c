#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmar {

// Removes the user's personal filler words (said without meaning, such as
// ‹jakoby›) from a text, with the commas and spaces around them.
namespace FillerRemover {

// Fillers match as whole words in any letter case; blank fillers are ignored.
// An empty list or an empty text gives the text back untouched; otherwise the
// spacing before punctuation and runs of spaces are tidied, and a capital at
// the start survives the removal of the word that carried it.
std::string remove(const std::vector<std::string>& fillers, std::string_view text);

// Whether two blanks or tabs stand side by side: elsewhere "[\t ]{2,}" finds nothing.
bool mayHaveBlankRun(std::string_view text);

// Compiles the clean-up patterns, which a text may not need for a while.
void prepare();

}  // namespace FillerRemover
}  // namespace velmar
