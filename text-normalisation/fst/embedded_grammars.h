#pragma once

#include <cstddef>

#include "text-normalisation/fst/grammar.h"

// The compressed grammars compiled into the library (generated at build time from
// fst/grammars/*.att).
namespace textproc::fst {

struct EmbeddedGrammarBlob {
    const char* name;  // "en_classify.fst"
    GrammarBlob bytes;
};

// The shipped grammars, `count` of them.
const EmbeddedGrammarBlob* embedded_grammar_blobs(std::size_t& count);

}  // namespace textproc::fst
