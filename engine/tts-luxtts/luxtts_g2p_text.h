#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tts-luxtts/luxtts_g2p.h"

namespace coravox::LuxTtsTextPass {

// Pronounces one clause: its items and their quotation flags in, one string per unit out.
using ClausePronouncer =
    std::function<std::vector<std::string>(const std::vector<LuxTtsG2p::Item>&, const std::vector<bool>&)>;

// The text pass over normalised text: tokens grouped into clauses at punctuation, each clause
// handed to `pronounce`, the results and marks joined into one string. `phonemizeNormalized`
// runs it with the converter's clause pass; tests give it a recorder to see the clauses.
std::string run(std::string_view normalized, const ClausePronouncer& pronounce);

}  // namespace coravox::LuxTtsTextPass
