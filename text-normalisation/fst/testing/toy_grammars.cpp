/*
 * Builds the toy grammar set from the blob table on the first call and never frees it, so the
 * returned reference stays valid until exit.
 */
#include "text-normalisation/fst/testing/toy_grammars.h"

#include "text-normalisation/fst/embedded_grammars.h"

namespace textproc::fst::testing {

const EmbeddedGrammarBlob* toy_grammar_blobs(std::size_t& count);

const GrammarSet& toy_grammars() {
    static const GrammarSet* const set = [] {
        std::size_t count = 0;
        const EmbeddedGrammarBlob* blobs = toy_grammar_blobs(count);
        return new GrammarSet(blobs, count);
    }();
    return *set;
}

}  // namespace textproc::fst::testing
