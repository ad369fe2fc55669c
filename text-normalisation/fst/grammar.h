#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include <fst/fst-decl.h>

// Grammars as the library carries them: gzip-compressed OpenFst binary transducers ("vector" with
// "standard" arcs), compiled in as byte arrays and each loaded once, on first use.
namespace textproc::fst {

struct EmbeddedGrammarBlob;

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

// A table of compressed grammars, found by file name, each loaded once. Made once and kept for
// the life of the process: its grammars are shared read-only by every thread.
class GrammarSet {
public:
    GrammarSet(const EmbeddedGrammarBlob* blobs, std::size_t count);
    ~GrammarSet();
    GrammarSet(const GrammarSet&) = delete;
    GrammarSet& operator=(const GrammarSet&) = delete;

    // The compressed bytes for `id`; empty when the set has no such grammar.
    GrammarBlob blob(GrammarId id) const;
    // The grammar, loaded on the first call (concurrent first callers wait for that one load);
    // nullptr when the set has none.
    const ::fst::StdVectorFst* grammar(GrammarId id) const;
    // How many times `id` has been loaded: 0 or 1 (for tests).
    std::size_t load_count(GrammarId id) const;

private:
    struct Slot;
    const EmbeddedGrammarBlob* blobs_;
    std::size_t count_;
    std::unique_ptr<Slot[]> slots_;
};

// The grammars the library ships. Only real grammars for a language are shipped, and the
// library has none yet, so every language reads "no grammar" and callers use their rules.
const GrammarSet& shipped_grammars();

// Shorthands for the shipped set.
GrammarBlob embedded_grammar_blob(GrammarId id);
const ::fst::StdVectorFst* embedded_grammar(GrammarId id);
std::size_t grammar_load_count(GrammarId id);

}  // namespace textproc::fst
