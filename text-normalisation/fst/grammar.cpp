#include "text-normalisation/fst/grammar.h"

#include <fst/vector-fst.h>
#include <zlib.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>

#include "text-normalisation/fst/embedded_grammars.h"

namespace textproc::fst {
namespace {

constexpr std::array<std::string_view, kGrammarCount> kFileNames = {
    "fr_classify.fst", "fr_verbalize.fst",   "zh_classify.fst",    "zh_verbalize.fst",
    "de_classify.fst", "de_verbalize.fst",   "ja_classify.fst",    "ja_verbalize.fst",
    "en_classify.fst", "en_verbalize.fst",   "en_postprocess.fst", "es_classify.fst",
    "es_verbalize.fst", "hi_classify.fst",   "hi_verbalize.fst",   "hi_postprocess.fst",
};

constexpr std::size_t kInflateBufferSize = 32768;

// The grammars are fixed data of the library: a broken one is a build fault, not an input error,
// and nothing sensible can run without it.
[[noreturn]] void invariant_failed(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::fflush(stderr);
    std::abort();
}

std::string gunzip(const unsigned char* data, std::size_t size) {
    constexpr const char* kMessage = "bundled grammar is valid gzip";
    if (data == nullptr || size == 0 || size > UINT_MAX) {
        invariant_failed(kMessage);
    }
    z_stream stream{};
    // 16 + window bits: a gzip wrapper, not a zlib one.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
        invariant_failed(kMessage);
    }
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    std::array<unsigned char, kInflateBufferSize> buffer{};
    std::string out;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        rc = inflate(&stream, Z_NO_FLUSH);
        // Z_BUF_ERROR here means the member ended early: the input ran out before its end.
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&stream);
            invariant_failed(kMessage);
        }
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - stream.avail_out);
    }
    inflateEnd(&stream);
    return out;
}

// OpenFst's reader checks the header and the byte counts but not where the arcs point; a target
// outside the grammar would send the composition out of bounds later.
bool well_formed(const ::fst::StdVectorFst& grammar) {
    const auto states = grammar.NumStates();
    if (grammar.Start() != ::fst::kNoStateId && (grammar.Start() < 0 || grammar.Start() >= states)) {
        return false;
    }
    for (::fst::StdArc::StateId s = 0; s < states; ++s) {
        for (::fst::ArcIterator<::fst::StdVectorFst> arcs(grammar, s); !arcs.Done(); arcs.Next()) {
            const auto target = arcs.Value().nextstate;
            if (target < 0 || target >= states) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

std::string_view grammar_file_name(GrammarId id) {
    return kFileNames[static_cast<std::size_t>(id)];
}

std::unique_ptr<::fst::StdVectorFst> LoadEmbeddedGrammar(const unsigned char* data, std::size_t size) {
    const std::string bytes = gunzip(data, size);
    std::istringstream stream(bytes);
    // The reader rejects any FST type other than "vector" and any arc type other than "standard".
    std::unique_ptr<::fst::StdVectorFst> grammar(
        ::fst::StdVectorFst::Read(stream, ::fst::FstReadOptions("bundled grammar")));
    if (!grammar || grammar->Properties(::fst::kError, false) != 0 || !well_formed(*grammar)) {
        invariant_failed("bundled grammar is valid OpenFST binary");
    }
    // Every property known now, while the grammar is still private: composing threads then only
    // read them.
    grammar->Properties(::fst::kFstProperties, true);
    return grammar;
}

struct GrammarSet::Slot {
    std::once_flag once;
    const ::fst::StdVectorFst* grammar = nullptr;
    std::atomic<std::size_t> loads{0};
};

GrammarSet::GrammarSet(const EmbeddedGrammarBlob* blobs, std::size_t count)
    : blobs_(blobs), count_(count), slots_(new Slot[kGrammarCount]) {}

// Sets live for the whole process; one that goes away takes its grammars with it.
GrammarSet::~GrammarSet() {
    for (std::size_t i = 0; i < kGrammarCount; ++i) delete slots_[i].grammar;
}

GrammarBlob GrammarSet::blob(GrammarId id) const {
    const std::string_view name = grammar_file_name(id);
    for (std::size_t i = 0; i < count_; ++i) {
        if (name == blobs_[i].name) {
            return blobs_[i].bytes;
        }
    }
    return {};
}

const ::fst::StdVectorFst* GrammarSet::grammar(GrammarId id) const {
    Slot& s = slots_[static_cast<std::size_t>(id)];
    std::call_once(s.once, [this, &s, id] {
        const auto bytes = blob(id);
        if (bytes.empty()) {
            return;
        }
        s.grammar = LoadEmbeddedGrammar(bytes.data, bytes.size).release();
        s.loads.fetch_add(1, std::memory_order_relaxed);
    });
    return s.grammar;
}

std::size_t GrammarSet::load_count(GrammarId id) const {
    return slots_[static_cast<std::size_t>(id)].loads.load(std::memory_order_relaxed);
}

const GrammarSet& shipped_grammars() {
    // Never destroyed: a grammar stays loaded until the process ends, even for threads still
    // running during exit.
    static const GrammarSet* const set = [] {
        std::size_t count = 0;
        const EmbeddedGrammarBlob* blobs = embedded_grammar_blobs(count);
        return new GrammarSet(blobs, count);
    }();
    return *set;
}

GrammarBlob embedded_grammar_blob(GrammarId id) { return shipped_grammars().blob(id); }

const ::fst::StdVectorFst* embedded_grammar(GrammarId id) { return shipped_grammars().grammar(id); }

std::size_t grammar_load_count(GrammarId id) { return shipped_grammars().load_count(id); }

}  // namespace textproc::fst
