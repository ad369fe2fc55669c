/*
 * Runs the whole pipeline on tiny grammars built in memory, so each expected text can be worked
 * out by hand. One helper builds grammars that map whole texts to whole texts; the others spell
 * the exact string that the verbaliser is offered for a token. The tests then follow the
 * pipeline's stages: classify fallback, speaking and joining, candidate order, post-processing,
 * and punctuation repair. Since a grammar here accepts nothing but its listed texts, one differing
 * space is enough to make a stage reject.
 */
#include "text-normalisation/fst/driver.h"

#include <fst/equal.h>
#include <fst/vector-fst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace textproc::fst::driver {
namespace {

using ::fst::StdArc;
using ::fst::StdVectorFst;

// A grammar that rewrites each listed text into its replacement (one path each, weight 0) and
// rejects every other text.
StdVectorFst rewrites(const std::vector<std::pair<std::string, std::string>>& pairs) {
    StdVectorFst grammar;
    const auto start = grammar.AddState();
    grammar.SetStart(start);
    for (const auto& [in, out] : pairs) {
        // Each pair gets its own chain of states from the shared start, so texts with a common
        // prefix do not mix their outputs.
        auto state = start;
        // The shorter side is padded with label 0, epsilon. "x" to "" becomes a single arc that
        // reads x and writes nothing, and the minimum of one gives even an empty pair an arc of
        // its own.
        const std::size_t length = std::max({in.size(), out.size(), std::size_t{1}});
        for (std::size_t i = 0; i < length; ++i) {
            const auto next = grammar.AddState();
            // Going through unsigned char keeps bytes above 127 positive, matching the labels the
            // engine gives its input bytes.
            const int ilabel = i < in.size() ? static_cast<unsigned char>(in[i]) : 0;
            const int olabel = i < out.size() ? static_cast<unsigned char>(out[i]) : 0;
            grammar.AddArc(state, StdArc(ilabel, olabel, StdArc::Weight::One(), next));
            state = next;
        }
        // Final only at the end of the chain, so a mere prefix of a listed text is rejected.
        grammar.SetFinal(state, StdArc::Weight::One());
    }
    return grammar;
}

// The verbaliser input of one token, spaced as the candidates are: a space before each nested
// key, " { " and " } " around its children, and a trailing space after each text field.
std::string text_field(const std::string& key, const std::string& value) {
    return key + ": \"" + value + "\" ";
}
// The trailing space of a text field meets the one before the closing brace, so name_token("a")
// has two spaces there. The grammars must match that exactly.
std::string nested(const std::string& key, const std::string& children) {
    return " " + key + " { " + children + " } ";
}
std::string name_token(const std::string& value) {
    return nested("tokens", text_field("name", value));
}

TEST(GrammarDriver, InputTheClassifyGrammarCannotReadComesBackUnchanged) {
    const StdVectorFst verbalize = rewrites({{name_token("k"), "K"}});
    const struct {
        const char* what;
        StdVectorFst classify;
        std::string input;
    } cases[] = {
        {"rejected, white space kept", rewrites({{"known", "tokens { name: \"k\" }"}}), "  unknown text \t"},
        {"accepted but nothing written", rewrites({{"x", ""}}), "x"},
        {"empty input, nothing written", rewrites({{"", ""}}), ""},
    };
    for (const auto& c : cases) {
        // The first case keeps its leading spaces and its tab, which trimming would have removed:
        // the early return skips every later stage. Accepting while writing nothing counts the
        // same as rejecting, because the engine reports both as no result.
        EXPECT_EQ(normalize_with_grammars(c.classify, verbalize, nullptr, c.input, " "), c.input) << c.what;
    }
}

TEST(GrammarDriver, SpeaksEachTokenAndJoinsThePieces) {
    const StdVectorFst classify = rewrites({
        {"a b c", R"(tokens { name: "a" } tokens { name: "b" } tokens { name: "c" })"},
        {"x b y", R"(tokens { name: "x" } tokens { name: "b" } tokens { name: "y" })"},
        {"a x", R"(tokens { name: "a" } tokens { name: "x" })"},
        {"junk", "#tokens { name: \"a\" }"},
    });
    // "x" and "y" have no candidate that the verbaliser takes.
    const StdVectorFst verbalize = rewrites({{name_token("a"), "A"}, {name_token("b"), "B"}, {name_token("c"), "C"}});
    const struct {
        std::string input;
        std::string joiner;
        std::string expected;
    } cases[] = {
        {"a b c", " ", "A B C"},
        {"a b c", "", "ABC"},
        // A token no candidate fits leaves no trace: no double space, none at either end.
        {"x b y", " ", "B"},
        {"a x", " ", "A"},
        {"x b y", "", "B"},
        // No field can be read from classify output that starts with a stray character.
        {"junk", " ", ""},
    };
    // For "x b y" the pieces are empty, "B" and empty, so joining by a space gives " B " and
    // trimming leaves "B". "junk" ends up empty rather than unchanged because classify did accept
    // it; there were just no tokens to speak.
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_with_grammars(classify, verbalize, nullptr, c.input, c.joiner), c.expected)
            << '"' << c.input << "\" joined by \"" << c.joiner << '"';
    }
}

TEST(GrammarDriver, OffersTheCandidatesInOrderAndKeepsTheFirstAccepted) {
    // The fields are written b before a, so the order as classified differs from the one the first
    // case needs.
    const StdVectorFst classify = rewrites({{"12", R"(tokens { number { b: "2" a: "1" } })"}});
    const std::string as_classified = nested("tokens", nested("number", text_field("b", "2") + text_field("a", "1")));
    const std::string reordered = nested("tokens", nested("number", text_field("a", "1") + text_field("b", "2")));
    // In the second case the grammar lists the reordered form first, yet the as-classified form
    // wins: the order of the candidates decides, not the order of the grammar's paths.
    const struct {
        const char* what;
        StdVectorFst verbalize;
        std::string expected;
    } cases[] = {
        {"only the second ordering fits", rewrites({{reordered, "one then two"}}), "one then two"},
        {"both fit: the first wins", rewrites({{reordered, "one then two"}, {as_classified, "two then one"}}),
         "two then one"},
        {"neither fits", rewrites({{name_token("12"), "twelve"}}), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_with_grammars(classify, c.verbalize, nullptr, "12", " "), c.expected) << c.what;
    }
}

TEST(GrammarDriver, PostProcessesTheCollapsedTrimmedTextOrKeepsItWhenItGivesNothing) {
    const StdVectorFst classify = rewrites({{"a b", R"(tokens { name: "a" } tokens { name: "b" })"}});
    // Spoken pieces with spaces of their own: the post-process grammar sees them collapsed and trimmed.
    const StdVectorFst verbalize = rewrites({{name_token("a"), " A  "}, {name_token("b"), "B "}});
    // Joining gives " A   B ", which collapses and trims to "A B". This grammar accepts only that
    // text, so "A+B" proves the clean-up ran first.
    const StdVectorFst polish = rewrites({{"A B", "A+B"}});
    const StdVectorFst rejects_all = rewrites({{"nothing like it", "?"}});
    // Accepts the text but writes only epsilons, which the engine reports as nothing, so the
    // spoken text is kept instead of being emptied.
    const StdVectorFst writes_nothing = rewrites({{"A B", ""}});
    const struct {
        const char* what;
        const StdVectorFst* postprocess;
        std::string expected;
    } cases[] = {
        {"no post-process grammar", nullptr, "A B"},
        {"post-process rewrites", &polish, "A+B"},
        {"post-process rejects", &rejects_all, "A B"},
        {"post-process writes nothing", &writes_nothing, "A B"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_with_grammars(classify, verbalize, c.postprocess, "a b", " "), c.expected) << c.what;
    }
}

TEST(GrammarDriver, RepairsPunctuationAgainstTheUntrimmedInputAndChangesNoGrammar) {
    // The listed text has its outer spaces, so classify matches only if the driver hands over the
    // input untrimmed.
    const StdVectorFst classify = rewrites({
        {" a, b. ", R"(tokens { name: "a" } tokens { name: "," } tokens { name: "b" } tokens { name: "." })"},
        {"x :y", R"(tokens { name: "x" } tokens { name: ":" } tokens { name: "y" })"},
    });
    const StdVectorFst verbalize = rewrites({{name_token("a"), "A"},
                                            {name_token(","), ","},
                                            {name_token("b"), "B"},
                                            {name_token("."), "."},
                                            {name_token("x"), "X"},
                                            {name_token(":"), ":"},
                                            {name_token("y"), "Y"}});
    // Taken before the first run, for comparison once both runs are done.
    const StdVectorFst classify_before = classify;
    const StdVectorFst verbalize_before = verbalize;
    // The joined text is "A , B ."; the input has no space before either mark, so the repair takes
    // those spaces out.
    EXPECT_EQ(normalize_with_grammars(classify, verbalize, nullptr, " a, b. ", " "), "A, B.");
    // The mark keeps the input's spacing: none after ":" here, one before it.
    EXPECT_EQ(normalize_with_grammars(classify, verbalize, nullptr, "x :y", " "), "X :Y");
    // Compares states, arcs and weights with the copies, since the grammars are shared between
    // calls and must come through unchanged.
    EXPECT_TRUE(::fst::Equal(classify, classify_before));
    EXPECT_TRUE(::fst::Equal(verbalize, verbalize_before));
}

}  // namespace
}  // namespace textproc::fst::driver
