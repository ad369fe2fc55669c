// One grammar run at the sizes of the real grammar set: a sentence and a token composed with a
// grammar of about 372,000 arcs (the English classify grammar's size) and of about 2,050,000 arcs
// (the largest, the Spanish verbalize grammar's). The goal is at most 2 ms per call at 372,000 arcs.
#include <benchmark/benchmark.h>

#include <fst/arcsort.h>
#include <fst/vector-fst.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "text-normalisation/fst/engine.h"

namespace {

using Arc = ::fst::StdArc;

struct GrammarSize {
    int states;
    int arcs;
};
// The English classify grammar and the Spanish verbalize grammar.
constexpr GrammarSize kSizes[] = {{147319, 372652}, {26553, 2051579}};

constexpr int kFirstLabel = 28;  // labels 28..126: every printable ASCII byte and a few below
constexpr int kLabels = 99;
constexpr int kChain = 8;         // the other states form epsilon chains of this length
constexpr int kRejoinHubs = 64;   // the chains lead back into the first hubs only

// Hub states read every printable byte and lead to another hub, so any text has a path; every
// tenth hub also branches through an epsilon arc into the other states, which read one letter or
// pass on by epsilon along short chains back to a few hubs. Each input position therefore meets a
// bounded set of states, as with a real grammar, while the grammar has the size of the real one.
// Arcs are sorted by input label and every property is known, as for a loaded grammar.
std::unique_ptr<::fst::StdVectorFst> bench_grammar(GrammarSize size) {
    // A hub has 99 arcs (and one more every tenth); another state two, one less at a chain's end.
    constexpr double kHubArcs = kLabels + 0.1;
    constexpr double kOtherArcs = 2.0 - 1.0 / kChain;
    const int hubs = static_cast<int>((size.arcs - kOtherArcs * size.states) / (kHubArcs - kOtherArcs));
    const int others = size.states - hubs;
    auto g = std::make_unique<::fst::StdVectorFst>();
    g->ReserveStates(size.states);
    for (int s = 0; s < size.states; ++s) g->AddState();
    g->SetStart(0);
    std::uint32_t seed = 12345;
    auto weight = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<float>((seed >> 16) % 4001) / 1000.0f - 2.0f;  // -2 .. 2, negatives included
    };
    for (int s = 0; s < hubs; ++s) {
        g->ReserveArcs(s, kLabels + 1);
        for (int i = 0; i < kLabels; ++i) {
            const int label = kFirstLabel + i;
            // Upper-cases letters so that the output differs from the input.
            const int out = (label >= 'a' && label <= 'z') ? label - 32 : label;
            g->AddArc(s, Arc(label, out, weight(), (label * 37 + s * 7 + 1) % hubs));
        }
        if (s % 10 == 0) g->AddArc(s, Arc(0, '_', weight(), hubs + (s * 13) % others));
    }
    for (int t = 0; t < others; ++t) {
        const int s = hubs + t;
        g->AddArc(s, Arc('a' + t % 26, 'a' + t % 26, weight(), t % kRejoinHubs));
        if ((t + 1) % kChain != 0 && t + 1 < others) g->AddArc(s, Arc(0, 0, weight(), s + 1));
    }
    for (int s = 0; s < size.states; ++s) g->SetFinal(s, 0.0f);
    ::fst::ArcSort(g.get(), ::fst::ILabelCompare<Arc>());
    g->Properties(::fst::kFstProperties, true);
    return g;
}

const ::fst::StdVectorFst& grammar_of(std::size_t index) {
    static std::map<std::size_t, std::unique_ptr<::fst::StdVectorFst>> built;
    auto& slot = built[index];
    if (!slot) slot = bench_grammar(kSizes[index]);
    return *slot;
}

std::string bench_input(std::size_t length) {
    const std::string sentence = "The quick brown fox, 23 years old, jumps over the lazy dog at 5:30 pm; ";
    std::string text;
    while (text.size() < length) text += sentence;
    text.resize(length);
    return text;
}

// Arguments: the grammar (0: 372,000 arcs, 1: 2,050,000 arcs) and the input length in bytes.
void BM_FstEngineCompose(benchmark::State& state) {
    const auto& grammar = grammar_of(static_cast<std::size_t>(state.range(0)));
    const std::string input = bench_input(static_cast<std::size_t>(state.range(1)));
    std::size_t arcs = 0;
    for (int s = 0; s < grammar.NumStates(); ++s) arcs += grammar.NumArcs(s);
    const auto expected = static_cast<std::size_t>(kSizes[state.range(0)].arcs);
    if (arcs < expected * 99 / 100 || arcs > expected * 101 / 100) {
        state.SkipWithError("the grammar is not of the benchmark's size");
        return;
    }
    if (!textproc::fst::FstEngineCompose(grammar, input)) {
        state.SkipWithError("the grammar does not read the input");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(textproc::fst::FstEngineCompose(grammar, input));
    state.counters["grammar_arcs"] = static_cast<double>(arcs);
    state.counters["grammar_states"] = static_cast<double>(grammar.NumStates());
}
BENCHMARK(BM_FstEngineCompose)
    ->ArgNames({"grammar", "bytes"})
    ->Args({0, 200})
    ->Args({0, 24})
    ->Args({1, 200})
    ->Args({1, 24})
    ->Unit(benchmark::kMillisecond);

}  // namespace
