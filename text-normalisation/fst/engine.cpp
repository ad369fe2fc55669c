#include "text-normalisation/fst/engine.h"

#include <fst/compose.h>
#include <fst/connect.h>
#include <fst/properties.h>
#include <fst/rmepsilon.h>
#include <fst/test-properties.h>
#include <fst/vector-fst.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "text-normalisation/unicode_text.h"

namespace textproc::fst {
namespace {

using Arc = ::fst::StdArc;
using StateId = Arc::StateId;
using Label = Arc::Label;

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// One state per byte boundary; a NUL byte becomes an epsilon arc, so the grammar never sees it.
::fst::StdVectorFst input_acceptor(std::string_view input) {
    ::fst::StdVectorFst acceptor;
    acceptor.ReserveStates(static_cast<StateId>(input.size() + 1));
    StateId state = acceptor.AddState();
    acceptor.SetStart(state);
    for (const char c : input) {
        const StateId next = acceptor.AddState();
        const auto label = static_cast<Label>(static_cast<unsigned char>(c));
        acceptor.AddArc(state, Arc(label, label, Arc::Weight::One(), next));
        state = next;
    }
    acceptor.SetFinal(state, Arc::Weight::One());
    return acceptor;
}

// The shared grammar as composition sees it, without a copy. Composition asks its operands for
// properties with `test` set, and a vector transducer answers that by writing its property bits:
// a data race between threads composing with one grammar. This view answers from the bits the
// grammar already holds (they are known from loading: arcs sorted by input label) and computes
// any it lacks without storing them; everything else is read straight from the grammar.
class SharedGrammar final : public ::fst::Fst<Arc> {
public:
    explicit SharedGrammar(const ::fst::StdVectorFst& grammar) : grammar_(grammar) {}

    StateId Start() const override { return grammar_.Start(); }
    Arc::Weight Final(StateId s) const override { return grammar_.Final(s); }
    std::size_t NumArcs(StateId s) const override { return grammar_.NumArcs(s); }
    std::size_t NumInputEpsilons(StateId s) const override { return grammar_.NumInputEpsilons(s); }
    std::size_t NumOutputEpsilons(StateId s) const override { return grammar_.NumOutputEpsilons(s); }
    std::uint64_t Properties(std::uint64_t mask, bool test) const override {
        if (!test) return grammar_.Properties(mask, false);
        std::uint64_t known = 0;
        return ::fst::internal::TestProperties(grammar_, mask, &known) & mask;
    }
    const std::string& Type() const override { return grammar_.Type(); }
    SharedGrammar* Copy(bool /*safe*/) const override { return new SharedGrammar(grammar_); }
    const ::fst::SymbolTable* InputSymbols() const override { return grammar_.InputSymbols(); }
    const ::fst::SymbolTable* OutputSymbols() const override { return grammar_.OutputSymbols(); }
    void InitStateIterator(::fst::StateIteratorData<Arc>* data) const override {
        grammar_.InitStateIterator(data);
    }
    void InitArcIterator(StateId s, ::fst::ArcIteratorData<Arc>* data) const override {
        grammar_.InitArcIterator(s, data);
    }

private:
    const ::fst::StdVectorFst& grammar_;
};

bool failed(const ::fst::StdVectorFst& fst) {
    return fst.Properties(::fst::kError, false) != 0;
}

// Depth-first finishing order, reversed: a topological order whenever the result is acyclic.
std::vector<StateId> processing_order(const ::fst::StdVectorFst& c, StateId start) {
    const auto count = static_cast<std::size_t>(c.NumStates());
    std::vector<std::uint8_t> visited(count, 0);
    std::vector<StateId> finished;
    finished.reserve(count);
    std::vector<std::pair<StateId, bool>> stack;
    stack.emplace_back(start, false);
    while (!stack.empty()) {
        const auto [state, expanded] = stack.back();
        stack.pop_back();
        if (expanded) {
            finished.push_back(state);
            continue;
        }
        if (visited[state]) continue;
        visited[state] = 1;
        stack.emplace_back(state, true);
        for (::fst::ArcIterator<::fst::StdVectorFst> it(c, state); !it.Done(); it.Next()) {
            const StateId target = it.Value().nextstate;
            if (!visited[target]) stack.emplace_back(target, false);
        }
    }
    std::reverse(finished.begin(), finished.end());
    return finished;
}

struct BackPointer {
    StateId previous = ::fst::kNoStateId;
    Label output = 0;
};

// The output bytes of the cheapest complete path, or nothing when no final state is reachable.
std::optional<std::string> best_path_output(const ::fst::StdVectorFst& c, StateId start) {
    const auto count = static_cast<std::size_t>(c.NumStates());
    std::vector<float> distance(count, kInfinity);
    std::vector<BackPointer> back(count);
    distance[start] = 0.0f;
    for (const StateId state : processing_order(c, start)) {
        const float here = distance[state];
        if (!(here < kInfinity)) continue;
        for (::fst::ArcIterator<::fst::StdVectorFst> it(c, state); !it.Done(); it.Next()) {
            const Arc& arc = it.Value();
            const float d = here + arc.weight.Value();
            if (d < distance[arc.nextstate]) {
                distance[arc.nextstate] = d;
                back[arc.nextstate] = BackPointer{state, arc.olabel};
            }
        }
    }

    StateId best = ::fst::kNoStateId;
    float best_total = kInfinity;
    for (StateId state = 0; state < static_cast<StateId>(count); ++state) {
        const auto final_weight = c.Final(state);
        if (final_weight == Arc::Weight::Zero()) continue;
        const float total = distance[state] + final_weight.Value();
        if (total < best_total) {
            best_total = total;
            best = state;
        }
    }
    if (best == ::fst::kNoStateId) return std::nullopt;

    // A cycle of negative weight can make the back pointers loop; no path is longer than the
    // number of states, so a longer walk means there is no best path to read.
    std::string bytes;
    std::size_t steps = 0;
    for (StateId state = best; back[state].previous != ::fst::kNoStateId; state = back[state].previous) {
        if (++steps > count) return std::nullopt;
        const Label label = back[state].output;
        if (label != 0) bytes.push_back(static_cast<char>(static_cast<unsigned char>(label)));
    }
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

}  // namespace

std::optional<std::string> FstEngineCompose(const ::fst::StdVectorFst& grammar, std::string_view input) {
    const ::fst::StdVectorFst acceptor = input_acceptor(input);

    const SharedGrammar shared(grammar);

    ::fst::StdVectorFst composed;
    ::fst::Compose(acceptor, shared, &composed, ::fst::ComposeOptions(true, ::fst::SEQUENCE_FILTER));
    if (failed(composed)) return std::nullopt;
    if (composed.NumStates() == 0 || composed.Start() == ::fst::kNoStateId) return std::nullopt;

    ::fst::RmEpsilon(&composed);
    if (failed(composed)) return std::nullopt;
    const StateId start = composed.Start();
    if (start == ::fst::kNoStateId) return std::nullopt;

    const std::optional<std::string> bytes = best_path_output(composed, start);
    if (!bytes || bytes->empty()) return std::nullopt;
    return to_valid_utf8(*bytes);
}

}  // namespace textproc::fst
