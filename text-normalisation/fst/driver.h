#pragma once

#include <string>
#include <string_view>

#include <fst/fst-decl.h>

// The classify → verbalize → post-process pipeline that every language's grammars run through.
namespace textproc::fst::driver {

// Classifies `input` into tagged tokens, speaks each token with the first of its verbaliser
// candidates that `verbalize` accepts (a token none fits leaves nothing), joins the pieces with
// `joiner`, collapses runs of spaces, trims, runs `postprocess` when given (keeping the text when
// it gives nothing) and repairs punctuation spacing against `input`. Input the classify grammar
// cannot read comes back unchanged. No grammar is changed.
std::string normalize_with_grammars(const ::fst::StdVectorFst& classify,
                                    const ::fst::StdVectorFst& verbalize,
                                    const ::fst::StdVectorFst* postprocess, std::string_view input,
                                    std::string_view joiner);

}  // namespace textproc::fst::driver
