#pragma once

#include <string>
#include <string_view>

namespace textproc::fst {

// The last stage of the grammar pipeline: glues . , ! ? ; : to the word before them, then makes
// the spacing on both sides of every ASCII punctuation mark in `text` match the spacing around
// the corresponding mark in `input` (the untrimmed pipeline input). Never adds or removes a mark.
std::string repair_punctuation_spacing(std::string_view text, std::string_view input);

}  // namespace textproc::fst
