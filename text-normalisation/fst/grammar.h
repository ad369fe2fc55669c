#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include <fst/fst-decl.h>

// The grammars the library ships: gzip-compressed OpenFst binary transducers ("vector" with
// "standard" arcs), compiled into the library and each loaded once, on first use.
namespace textproc::fst {

enum class GrammarId {
    fr_classify,
    fr_verbalize,
    zh_classify,
    zh_verbalize,
    de_classify,
    de_verbalize,
    ja_classify,
    ja_verbalize,
    en_classify,
    en_verbalize,
    en_postprocess,
    es_classify,
    es_verbalize,
    hi_classify,
    hi_verbalize,
    hi_postprocess,
};
inline constexpr std::size_t kGrammarCount = 16;

// Compressed bytes of one grammar. (No std::span: sources that include OpenFst's headers are
// compiled as C++17.)
struct GrammarBlob {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    bool empty() const { return size == 0; }
};

// The grammar's file name, as recorded in its gzip header ("en_classify.fst").
std::string_view grammar_file_name(GrammarId id);

// Decompresses the one gzip member at `data` and reads it as a vector transducer with standard
// arcs. The blobs are fixed data of the library, so one that does not decompress or parse ends
// the process ("bundled grammar is valid gzip" / "bundled grammar is valid OpenFST binary").
std::unique_ptr<::fst::StdVectorFst> LoadEmbeddedGrammar(const unsigned char* data, std::size_t size);

// The compressed bytes shipped for `id`; empty when the library carries no such grammar.
GrammarBlob embedded_grammar_blob(GrammarId id);

// The shipped grammar, loaded on the first call (concurrent first callers wait for that one
// load) and shared read-only for the rest of the process; nullptr when none is shipped.
const ::fst::StdVectorFst* embedded_grammar(GrammarId id);

// How many times the slot of `id` has loaded its grammar: 0 or 1 (for tests).
std::size_t grammar_load_count(GrammarId id);

}  // namespace textproc::fst
