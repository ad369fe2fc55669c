#pragma once

#include "text-normalisation/fst/grammar.h"

// Small English and Chinese grammars written for the engine's and the driver's tests
// (fst/grammars/*.att). They read bare numbers only and are no language's real grammar, so the
// library never ships them.
namespace textproc::fst::testing {

const GrammarSet& toy_grammars();

}  // namespace textproc::fst::testing
