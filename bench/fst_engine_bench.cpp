// One grammar run: a 200-character input composed with a grammar of 100,000 arcs; the goal is
// under 10 ms per call.
#include <benchmark/benchmark.h>

#include <fst/vector-fst.h>

#include <cstdint>
#include <string>

#include "text-normalisation/fst/engine.h"

namespace {

constexpr int kStates = 1000;
constexpr int kFirstLabel = 28;  // labels 28..126: every printable ASCII byte and a few below
constexpr int kLabels = 99;
constexpr int kBranchEvery = 10;  // every tenth state branches through epsilon arcs
constexpr int kBranches = 9;

// Builds 1000 states x 99 byte arcs + 100 states x 10 input-epsilon arcs = 100,000 arcs. Where a
// byte leads depends only on the byte, and the epsilon arcs only go forward by one to nine states,
// so each input position meets a handful of grammar states and the composition stays text-sized,
// as with a real classify grammar, while every call still pays for the whole grammar's size.
::fst::StdVectorFst bench_grammar() {
    using Arc = ::fst::StdArc;
    ::fst::StdVectorFst g;
    g.ReserveStates(kStates);
    for (int s = 0; s < kStates; ++s) g.AddState();
    g.SetStart(0);
    std::uint32_t seed = 12345;
    auto weight = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<float>((seed >> 16) % 4001) / 1000.0f - 2.0f;  // -2 .. 2, negatives included
    };
    for (int s = 0; s < kStates; ++s) {
        g.ReserveArcs(s, kLabels + (s % kBranchEvery == 0 ? kBranches + 1 : 0));
        for (int i = 0; i < kLabels; ++i) {
            const int label = kFirstLabel + i;
            // Upper-cases letters so that the output differs from the input.
            const int out = (label >= 'a' && label <= 'z') ? label - 32 : label;
            g.AddArc(s, Arc(label, out, weight(), (label * 37 + 1) % kStates));
        }
        if (s % kBranchEvery == 0 && s + kBranches < kStates) {
            for (int k = 1; k <= kBranches; ++k) g.AddArc(s, Arc(0, k == 1 ? '_' : 0, weight(), s + k));
            g.AddArc(s, Arc(0, 0, weight(), s + 1));
        }
        g.SetFinal(s, 0.0f);
    }
    return g;
}

std::string bench_input() {
    const std::string sentence = "The quick brown fox, 23 years old, jumps over the lazy dog at 5:30 pm; ";
    std::string text;
    while (text.size() < 200) text += sentence;
    text.resize(200);
    return text;
}

void BM_FstEngineCompose(benchmark::State& state) {
    const ::fst::StdVectorFst grammar = bench_grammar();
    const std::string input = bench_input();
    std::size_t arcs = 0;
    for (int s = 0; s < grammar.NumStates(); ++s) arcs += grammar.NumArcs(s);
    if (arcs < 100000 || !textproc::fst::FstEngineCompose(grammar, input)) {
        state.SkipWithError("the grammar is not the benchmark's");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(textproc::fst::FstEngineCompose(grammar, input));
    state.counters["grammar_arcs"] = static_cast<double>(arcs);
}
BENCHMARK(BM_FstEngineCompose)->Unit(benchmark::kMillisecond);

}  // namespace
