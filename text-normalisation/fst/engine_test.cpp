#include "text-normalisation/fst/engine.h"

#include <gtest/gtest.h>

#include <fst/equal.h>
#include <fst/vector-fst.h>
#include <fst/properties.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace textproc::fst {
namespace {

using Arc = ::fst::StdArc;

// A label token: "-" is epsilon, "_" a space, "0xNN" one byte, any other single character its byte.
int label_of(const std::string& token) {
    if (token == "-") return 0;
    if (token == "_") return ' ';
    if (token.size() > 2 && token.rfind("0x", 0) == 0) return std::stoi(token.substr(2), nullptr, 16);
    EXPECT_EQ(token.size(), 1u) << "label token " << token;
    return static_cast<unsigned char>(token[0]);
}

// Reads a grammar from lines "src dst in out [weight]" (an arc) and "state [weight]" (a final state),
// separated by ";" or newlines. As in the AT&T text form, the first line's state is the start.
::fst::StdVectorFst grammar(const std::string& text) {
    ::fst::StdVectorFst g;
    auto ensure = [&g](int state) {
        while (g.NumStates() <= state) g.AddState();
    };
    std::string normalised = text;
    std::replace(normalised.begin(), normalised.end(), ';', '\n');
    std::istringstream lines(normalised);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string field; fields >> field;) f.push_back(field);
        if (f.empty()) continue;
        const int src = std::stoi(f[0]);
        ensure(src);
        if (first) {
            g.SetStart(src);
            first = false;
        }
        if (f.size() >= 4) {
            const int dst = std::stoi(f[1]);
            ensure(dst);
            const float weight = f.size() > 4 ? std::stof(f[4]) : 0.0f;
            g.AddArc(src, Arc(label_of(f[2]), label_of(f[3]), weight, dst));
        } else {
            g.SetFinal(src, f.size() > 1 ? std::stof(f[1]) : 0.0f);
        }
    }
    return g;
}

// Writes `bytes` for the input "a": the first byte on the consuming arc, the rest on epsilon arcs.
::fst::StdVectorFst writer(const std::string& bytes) {
    ::fst::StdVectorFst g;
    g.AddState();
    g.SetStart(0);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        g.AddState();
        const int in = i == 0 ? 'a' : 0;
        g.AddArc(static_cast<int>(i), Arc(in, static_cast<unsigned char>(bytes[i]), 0.0f, static_cast<int>(i + 1)));
    }
    g.SetFinal(static_cast<int>(bytes.size()), 0.0f);
    return g;
}

using Result = std::optional<std::string>;

TEST(FstEngineCompose, FollowsTheCheapestCompletePath) {
    // Accepts exactly "ab", writing "xy".
    const std::string ab = "0 1 a x; 1 2 b y; 2";
    const struct {
        const char* name;
        std::string grammar;
        std::string input;
        Result expected;
    } cases[] = {
        {"plain path", ab, "ab", "xy"},
        {"input too long", ab, "abc", std::nullopt},
        {"input too short", ab, "a", std::nullopt},
        {"wrong byte", ab, "ba", std::nullopt},
        {"empty input, grammar needs input", ab, "", std::nullopt},
        // A NUL byte is an epsilon of the acceptor: the grammar never sees it.
        {"NUL inside", ab, std::string("a\0b", 3), "xy"},
        {"NUL at both ends", ab, std::string("\0ab\0", 4), "xy"},
        {"NUL is not a byte the grammar can match", "0 1 0x01 x; 1", std::string("\0", 1), std::nullopt},
        {"lone NUL acts as the empty input", "0 1 - q; 1", std::string("\0", 1), "q"},
        // Only the paths that consume nothing compose with the empty input.
        {"empty input, best path writes nothing", "0; 0 1 - q 1; 1", "", std::nullopt},
        {"empty input, only path writes", "0 1 - q 1; 1", "", "q"},
        // The best path decides; a dearer path that writes something is no fallback.
        {"epsilon-only output", "0 1 a -; 1", "a", std::nullopt},
        {"epsilon-only best path", "0 1 a - 1; 0 2 a z 2; 1; 2", "a", std::nullopt},
        {"insertions on input epsilons", "0 1 - <; 1 2 a a; 2 3 - >; 3", "a", "<a>"},
        {"one byte in, several out", "0 1 a x; 1 2 - y; 2 3 - z; 3", "a", "xyz"},
        // Weight of a path = arc weights + final weight of its last state.
        {"final weight counts", "0 1 a x 0; 0 2 a y 1; 1 5; 2 0", "a", "y"},
        {"negative final weight counts", "0 1 a x 0; 0 2 a y 1; 1 0; 2 -1.5", "a", "y"},
        {"no final state reachable", "0 1 a x; 1 2 b y", "ab", std::nullopt},
        {"grammar without states", "", "ab", std::nullopt},
        {"grammar without states, empty input", "", "", std::nullopt},
        // A greedy (Dijkstra-like) search settles the merge state through x; the order of
        // relaxation finds the cheaper y path behind the negative arc.
        {"negative arc behind a dear one", "0 1 a x 1; 0 2 a y 5; 1 3 b - 1; 2 3 b - -4.5; 3", "ab", "y"},
        // The y path reaches the merge state first with -800; x beats it by a hair.
        {"weights of the embedded grammars' range",
         "0 1 a x -1000.0001; 0 2 a y 200; 1 3 b - 200; 2 3 b - -1000; 3", "ab", "x"},
        // Epsilon removal keeps the weight of the removed arcs.
        {"weighted epsilon arcs", "0 1 a x; 1 2 - - -3; 1 3 - - 0; 2 4 b y 0; 3 4 b z 1; 4", "ab", "xy"},
        {"weighted epsilon arcs, other side cheaper", "0 1 a x; 1 2 - - 3; 1 3 - - 0; 2 4 b y 0; 3 4 b z 1; 4",
         "ab", "xz"},
        // Cycles that consume no input: the search does not loop and their output is not taken.
        {"zero-weight output cycle", "0 1 a a; 1 1 - ! 0; 1", "a", "a"},
        {"positive output cycle", "0 1 a a; 1 2 - # 1.1; 2 1 - - 0; 1", "a", "a"},
        // Back pointers around a negative cycle would loop for ever: there is no best path to read.
        {"negative output cycle", "0 1 a a; 1 1 - ! -1; 1", "a", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FstEngineCompose(grammar(c.grammar), c.input), c.expected) << c.name;
    }
}

TEST(FstEngineCompose, EqualWeightsKeepTheFirstPathFound) {
    const struct {
        const char* name;
        const char* grammar;
        const char* input;
        const char* expected;
    } cases[] = {
        // Two paths meet in one state: the predecessor earlier in the processing order wins.
        // Epsilon removal stores each state's arcs in reverse, and the depth-first walk finishes
        // the last-pushed arc's target first, so the arc stored later in the grammar comes first.
        {"merge, x stored first", "0 1 a x 1; 0 2 a y 1; 1 3 b - 0; 2 3 b - 0; 3", "ab", "y"},
        {"merge, y stored first", "0 2 a y 1; 0 1 a x 1; 1 3 b - 0; 2 3 b - 0; 3", "ab", "x"},
        // Two final states of equal total: the lower state identifier wins.
        {"two ends, x stored first", "0 1 a x 1; 0 2 a y 1; 1; 2", "a", "x"},
        {"two ends, y stored first", "0 1 a y 1; 0 2 a x 1; 1; 2", "a", "y"},
        {"equal totals from different final weights", "0 1 a x 1; 0 2 a y 0; 1 0; 2 1", "a", "x"},
    };
    for (const auto& c : cases) {
        const auto g = grammar(c.grammar);
        EXPECT_EQ(FstEngineCompose(g, c.input), Result(c.expected)) << c.name;
        // The same grammar and input always give the same output.
        EXPECT_EQ(FstEngineCompose(g, c.input), FstEngineCompose(g, c.input)) << c.name;
    }
}

TEST(FstEngineCompose, DecodesOutputBytesReplacingBrokenCharacters) {
    const struct {
        const char* name;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"whole euro sign from three arcs", "\xE2\x82\xAC", "\xE2\x82\xAC"},
        {"whole four-byte character", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"path stops inside a character", "x\xE2\x82", "x\xEF\xBF\xBD"},
        {"cut character before ASCII", "\xE2\x82y", "\xEF\xBF\xBDy"},
        {"cut four-byte character", "\xF0\x9F\x98!", "\xEF\xBF\xBD!"},
        {"lone continuation byte", "\x80", "\xEF\xBF\xBD"},
        {"byte 0xFF", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"overlong form", "\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FstEngineCompose(writer(c.bytes), "a"), Result(c.expected)) << c.name;
    }
}

TEST(FstEngineCompose, ALibraryErrorGivesNoResult) {
    auto g = grammar("0 1 a x; 1");
    ASSERT_EQ(FstEngineCompose(g, "a"), Result("x"));
    g.SetProperties(::fst::kError, ::fst::kError);
    EXPECT_EQ(FstEngineCompose(g, "a"), std::nullopt);
}

TEST(FstEngineCompose, LeavesTheSharedGrammarAlone) {
    auto g = grammar("0 1 b y; 0 1 a x; 1 2 b z; 2");
    // Forget whether the arcs are sorted, so that composing the grammar itself would record it.
    const std::uint64_t sorted_bits = ::fst::kILabelSorted | ::fst::kNotILabelSorted;
    g.SetProperties(0, sorted_bits);
    const ::fst::StdVectorFst before(static_cast<const ::fst::Fst<Arc>&>(g));

    EXPECT_EQ(FstEngineCompose(g, "ab"), Result("xz"));
    EXPECT_EQ(FstEngineCompose(g, "bb"), Result("yz"));

    EXPECT_TRUE(::fst::Equal(g, before));
    EXPECT_EQ(g.Properties(sorted_bits, false), 0u);
}

TEST(FstEngineCompose, ThreadsShareOneGrammar) {
    const auto g = grammar("0 1 a x 1; 0 2 a y 2; 1 1 b b 0; 2 2 b c -1; 1; 2");
    const std::string input = "a" + std::string(40, 'b');
    const Result expected = "y" + std::string(40, 'c');
    std::vector<int> good(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) good[t] += FstEngineCompose(g, input) == expected ? 1 : 0;
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(good[t], 50) << "thread " << t;
}

// --- Cross-check against the OpenFst command-line programs ---

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return out;
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int status = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << " failed";
    return out;
}

// AT&T text with numeric labels, as fstcompile reads it without symbol tables.
std::string att_text(const ::fst::StdVectorFst& g) {
    std::ostringstream out;
    out.precision(9);
    auto state_lines = [&](int s) {
        for (::fst::ArcIterator<::fst::StdVectorFst> it(g, s); !it.Done(); it.Next()) {
            const Arc& a = it.Value();
            out << s << ' ' << a.nextstate << ' ' << a.ilabel << ' ' << a.olabel << ' ' << a.weight.Value() << '\n';
        }
        if (g.Final(s) != Arc::Weight::Zero()) out << s << ' ' << g.Final(s).Value() << '\n';
    };
    state_lines(g.Start());  // the start state's lines come first
    for (int s = 0; s < g.NumStates(); ++s) {
        if (s != g.Start()) state_lines(s);
    }
    return out.str();
}

std::string acceptor_text(const std::string& input) {
    std::ostringstream out;
    for (std::size_t i = 0; i < input.size(); ++i) {
        const int b = static_cast<unsigned char>(input[i]);
        out << i << ' ' << i + 1 << ' ' << b << ' ' << b << " 0\n";
    }
    out << input.size() << " 0\n";
    return out.str();
}

// The output of the single path fstshortestpath prints, or nothing when it prints no path.
Result printed_path_output(const std::string& printed) {
    std::map<int, std::pair<int, int>> next;  // state -> (target, output label)
    std::istringstream lines(printed);
    std::string line;
    int start = -1;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string field; fields >> field;) f.push_back(field);
        if (f.empty()) continue;
        if (start < 0) start = std::stoi(f[0]);
        if (f.size() >= 4) next[std::stoi(f[0])] = {std::stoi(f[1]), std::stoi(f[3])};
    }
    if (start < 0) return std::nullopt;
    std::string bytes;
    for (int s = start; next.count(s) != 0; s = next[s].first) {
        if (next[s].second != 0) bytes.push_back(static_cast<char>(next[s].second));
        if (bytes.size() > 1000) break;
    }
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

// Acyclic grammars over the input bytes "a" and "b" in which every arc and final weight is a
// distinct power of three with a sign: balanced ternary makes every path's weight unique, so the
// cheapest path is the same for any correct search.
::fst::StdVectorFst random_grammar(std::mt19937& rng) {
    const int states = 4 + static_cast<int>(rng() % 3);
    std::vector<int> powers(15);
    for (int i = 0; i < 15; ++i) powers[i] = i;
    std::shuffle(powers.begin(), powers.end(), rng);
    std::size_t next_power = 0;
    auto unique_weight = [&] {
        float w = 1.0f;
        for (int i = 0; i < powers[next_power]; ++i) w *= 3.0f;
        ++next_power;
        return rng() % 3 == 0 ? -w : w;
    };
    const int in_labels[] = {0, 'a', 'a', 'a', 'b', 'b', 'b'};
    const int out_labels[] = {0, 'x', 'y', 'z'};
    ::fst::StdVectorFst g;
    for (int s = 0; s < states; ++s) g.AddState();
    g.SetStart(0);
    const int arcs = 8 + static_cast<int>(rng() % 3);
    for (int i = 0; i < arcs; ++i) {
        const int src = static_cast<int>(rng() % (states - 1));
        const int dst = src + 1 + static_cast<int>(rng() % (states - 1 - src));
        g.AddArc(src, Arc(in_labels[rng() % 7], out_labels[rng() % 4], unique_weight(), dst));
    }
    for (int s = 1; s < states; ++s) {
        if (s == states - 1 || rng() % 2 == 0) g.SetFinal(s, unique_weight());
    }
    return g;
}

TEST(FstEngineCompose, AgreesWithFstcomposeAndFstshortestpath) {
    testsupport::TempDir dir;
    const std::string folder = dir.path().string();
    const std::string inputs[] = {"", "a", "ab", "ba", "aab", std::string("a\0b", 3)};
    for (std::size_t i = 0; i < std::size(inputs); ++i) {
        testsupport::writeFile(dir.path() / ("input" + std::to_string(i) + ".txt"), acceptor_text(inputs[i]));
        run("fstcompile " + folder + "/input" + std::to_string(i) + ".txt " + folder + "/input" + std::to_string(i) +
            ".fst");
    }

    std::vector<::fst::StdVectorFst> grammars = {
        grammar("0 1 a x 1; 0 2 a y 5; 1 3 b - 3; 2 3 b - -9; 3"),
        grammar("0 1 - < 27; 1 2 a 0xC3 -1; 2 3 - 0xA9 3; 3 4 - > 9; 4; 0 4 a e 81"),
        grammar("0 1 a x; 1 2 - - -3; 1 3 - - 1; 2 4 b y 9; 3 4 b z -27; 4"),
    };
    std::mt19937 rng(20261228);
    for (int i = 0; i < 16; ++i) grammars.push_back(random_grammar(rng));

    int present = 0;
    int compared = 0;
    for (std::size_t gi = 0; gi < grammars.size(); ++gi) {
        const std::string text = folder + "/grammar" + std::to_string(gi) + ".txt";
        const std::string compiled = folder + "/grammar" + std::to_string(gi) + ".fst";
        testsupport::writeFile(text, att_text(grammars[gi]));
        run("fstcompile " + text + " " + compiled);
        // The engine runs on the very grammar the programs read.
        const std::unique_ptr<::fst::StdVectorFst> loaded(::fst::StdVectorFst::Read(compiled));
        ASSERT_NE(loaded, nullptr) << compiled;
        for (std::size_t i = 0; i < std::size(inputs); ++i) {
            const std::string printed = run("fstcompose --compose_filter=sequence " + folder + "/input" +
                                            std::to_string(i) + ".fst " + compiled + " | fstshortestpath | fstprint");
            const Result expected = printed_path_output(printed);
            const Result actual = FstEngineCompose(*loaded, inputs[i]);
            ++compared;
            if (expected) ++present;
            EXPECT_EQ(actual, expected) << "grammar " << gi << " input " << i << "\n" << att_text(grammars[gi]);
        }
    }
    // The comparison means something only when many inputs are accepted.
    EXPECT_GT(present, compared / 4) << present << " of " << compared;
}

}  // namespace
}  // namespace textproc::fst
