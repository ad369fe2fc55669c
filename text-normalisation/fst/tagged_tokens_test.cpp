/*
 * Checks the tagged-token parser, the field orderings and the candidate texts, mostly through
 * tables of named rows. Expected trees are built with three short helpers and compared by value,
 * while candidates are compared as exact strings in exact order, spaces included. Larger lists are
 * checked by count and distinctness instead of being spelled out. A round trip then feeds written
 * candidates back into the parser.
 */
#include "text-normalisation/fst/tagged_tokens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace textproc::fst {
namespace {

// Builds a field with a text value, so that expected trees read much like the tagged text.
Field T(std::string key, std::string text) { return {std::move(key), Val::make_text(std::move(text))}; }
// Builds a field with nested children, whose order matters in comparisons.
Field N(std::string key, std::vector<Field> children) {
    return {std::move(key), Val::make_nested(std::move(children))};
}
// Builds the marker under the key the parser recognises. The key has to match, since
// serialize_candidates finds the marker by it.
Field P() { return {"preserve_order", Val::make_preserve_order()}; }

struct ParseCase {
    const char* name;
    std::string text;
    std::vector<Field> expected;
};

// Malformed rows expect a partial tree rather than an error. In the stray character row, `#` stops
// the inner level after a = 1, and the outer level stops at the same place, so neither b nor c
// appears.
TEST(TaggedTokensTest, ParseFields) {
    const std::vector<ParseCase> cases = {
        {"nested token", R"(tokens { k { a: "1" b: "2" } })",
         {N("tokens", {N("k", {T("a", "1"), T("b", "2")})})}},
        {"several tokens", R"(tokens { name: "the" } tokens { cardinal { integer: "23" } })",
         {N("tokens", {T("name", "the")}), N("tokens", {N("cardinal", {T("integer", "23")})})}},
        {"empty text", "", {}},
        {"blank text", " \t\n", {}},
        {"starts with no key character", R"(#tokens { name: "x" })", {}},
        {"quote not followed by a space stays in the value", R"(a: "say "hi"there" b: "x")",
         {T("a", R"(say "hi"there)"), T("b", "x")}},
        {"quote before the end closes the value", R"(a: "x"")", {T("a", R"(x")")}},
        {"unterminated value runs to the end", R"(a: "abc } b: "2)", {T("a", R"(abc } b: "2)")}},
        {"unquoted value runs to the closing quote (as specified)", R"(a: 1 b: "2")",
         {T("a", R"(1 b: "2)")}},
        {"colon at the end gives an empty value", "a:", {T("a", "")}},
        {"colon and space at the end", "a: ", {T("a", "")}},
        {"empty quoted value", R"(a: "" b: "2")", {T("a", ""), T("b", "2")}},
        {"no space around the colon", R"(a:"1" b :"2")", {T("a", "1"), T("b", "2")}},
        {"preserve-order marker", R"(money { preserve_order: true currency: "$" })",
         {N("money", {P(), T("currency", "$")})}},
        {"marker without colon, value dropped", R"(preserve_order yes a: "1")", {P(), T("a", "1")}},
        {"marker at the end", "k { preserve_order", {N("k", {P()})}},
        {"key without brace takes what follows", R"(tokens name: "x")", {N("tokens", {T("name", "x")})}},
        {"key at the end", "tokens", {N("tokens", {})}},
        {"empty braces", "tokens { }", {N("tokens", {})}},
        {"missing closing brace", R"(tokens { a: "1")", {N("tokens", {T("a", "1")})}},
        {"unmatched top-level brace ends the text", R"(a: "1" } b: "2")", {T("a", "1")}},
        {"stray character ends its level and the rest", R"(tokens { a: "1" # b: "2" } c: "3")",
         {N("tokens", {T("a", "1")})}},
        {"unicode white space and values", "\u00A0tokens\u3000{\u2003name: \"café\" }",
         {N("tokens", {T("name", "café")})}},
        {"key characters", R"(Key_9 { x_Y: "v" })", {N("Key_9", {T("x_Y", "v")})}},
    };
    for (const ParseCase& c : cases) EXPECT_EQ(parse_fields(c.text), c.expected) << c.name;
}

// Covers the overload that reports its position, which the table above does not check.
TEST(TaggedTokensTest, ParseStopsBeforeAnUnconsumedBrace) {
    const std::string text = R"(a: "1" } rest)";
    std::size_t pos = 0;
    EXPECT_EQ(parse_fields(text, pos), (std::vector<Field>{T("a", "1")}));
    // The position is that of the brace itself, not the one after it, so a caller can still see
    // why reading stopped.
    EXPECT_EQ(pos, text.find('}'));

    // Reading from the middle of a text, as the nested levels do.
    const std::string inner = R"(x { b: "2" } c: "3")";
    // Starts just past the opening brace, with the space before b still to be skipped.
    pos = inner.find('{') + 1;
    EXPECT_EQ(parse_fields(inner, pos), (std::vector<Field>{T("b", "2")}));
    EXPECT_EQ(inner[pos], '}');
}

// Reduces a list to its joined keys, so an ordering can be compared as a short string such as
// "acb".
std::string keys(const std::vector<Field>& fields) {
    std::string s;
    for (const Field& f : fields) s += f.key;
    return s;
}

TEST(TaggedTokensTest, FieldOrderingsAreLexicographicPermutations) {
    const auto orders = [](const std::vector<Field>& fields) {
        std::vector<std::string> out;
        for (const std::vector<Field>& o : field_orderings(fields)) out.push_back(keys(o));
        return out;
    };
    // No fields still give one ordering, an empty list, which shows here as one empty string.
    EXPECT_EQ(orders({}), (std::vector<std::string>{""}));
    EXPECT_EQ(orders({T("a", "1")}), (std::vector<std::string>{"a"}));
    EXPECT_EQ(orders({T("a", "1"), T("b", "2")}), (std::vector<std::string>{"ab", "ba"}));
    EXPECT_EQ(orders({T("a", "1"), T("b", "2"), T("c", "3")}),
              (std::vector<std::string>{"abc", "acb", "bac", "bca", "cab", "cba"}));

    // Keys out of alphabetical order: the order follows positions, not keys.
    const std::vector<std::string> four = orders({T("d", ""), T("b", ""), T("c", ""), T("a", "")});
    ASSERT_EQ(four.size(), 24u);
    // The positions 0 1 2 3 spell d b c a. The next ordering swaps the last two, and the final
    // one, 3 2 1 0, spells a c b d.
    EXPECT_EQ(four.front(), "dbca");
    EXPECT_EQ(four[1], "dbac");
    EXPECT_EQ(four.back(), "acbd");
    // A set drops repeats, so 24 entries mean that no permutation occurs twice.
    EXPECT_EQ(std::set<std::string>(four.begin(), four.end()).size(), 24u);

    // Values travel with their fields, nested ones whole.
    const std::vector<Field> fields = {T("a", "1"), N("k", {T("x", "9")})};
    const auto result = field_orderings(fields);
    ASSERT_EQ(result.size(), 2u);
    // The second of two orderings is the swapped one, so the nested field comes first with its
    // child intact.
    EXPECT_EQ(result[1], (std::vector<Field>{N("k", {T("x", "9")}), T("a", "1")}));
}

// `tagged` is parsed first, so each row passes through both the parser and the serializer.
struct CandidateCase {
    const char* name;
    std::string tagged;
    std::vector<std::string> expected;
};

// The order of the expected texts is part of the check, as is their spacing. A text field ends
// with a space and a nested one has a space on either side, so ` tokens {  k {` has two spaces
// before k: one from the opening brace and one from the nested field.
TEST(TaggedTokensTest, SerializeCandidates) {
    const std::vector<CandidateCase> cases = {
        {"nested token, both orders of its fields", R"(tokens { k { a: "1" b: "2" } })",
         {R"( tokens {  k { a: "1" b: "2"  }  } )", R"( tokens {  k { b: "2" a: "1"  }  } )"}},
        {"three text fields give six candidates", R"(a: "1" b: "2" c: "3")",
         {R"(a: "1" b: "2" c: "3" )", R"(a: "1" c: "3" b: "2" )", R"(b: "2" a: "1" c: "3" )",
          R"(b: "2" c: "3" a: "1" )", R"(c: "3" a: "1" b: "2" )", R"(c: "3" b: "2" a: "1" )"}},
        {"preserve-order marker keeps the given order", R"(k { c: "3" preserve_order: true a: "1" })",
         {R"( k { c: "3" preserve_order: true a: "1"  } )"}},
        {"marker's value is always written as true", R"(k { preserve_order: yes b: "2" a: "1" })",
         {R"( k { preserve_order: true b: "2" a: "1"  } )"}},
        {"single field", R"(name: "x")", {R"(name: "x" )"}},
        {"empty list", "", {""}},
        {"empty nested list", "tokens { }", {" tokens {  } "}},
        {"quote kept inside a value", R"(a: "say "hi"there")", {R"(a: "say "hi"there" )"}},
        {"child candidates vary inside each parent ordering",
         R"(t { a { x: "1" y: "2" } b: "3" })",
         {R"( t {  a { x: "1" y: "2"  } b: "3"  } )", R"( t {  a { y: "2" x: "1"  } b: "3"  } )",
          R"( t { b: "3"  a { x: "1" y: "2"  }  } )", R"( t { b: "3"  a { y: "2" x: "1"  }  } )"}},
        {"marker keeps only its own level", R"(preserve_order: true p { a: "1" b: "2" } q { c: "3" d: "4" })",
         {R"(preserve_order: true  p { a: "1" b: "2"  }  q { c: "3" d: "4"  } )",
          R"(preserve_order: true  p { a: "1" b: "2"  }  q { d: "4" c: "3"  } )",
          R"(preserve_order: true  p { b: "2" a: "1"  }  q { c: "3" d: "4"  } )",
          R"(preserve_order: true  p { b: "2" a: "1"  }  q { d: "4" c: "3"  } )"}},
    };
    // Compares the whole list, so a missing, extra or misplaced candidate fails the row.
    for (const CandidateCase& c : cases)
        EXPECT_EQ(serialize_candidates(parse_fields(c.tagged)), c.expected) << c.name;
}

TEST(TaggedTokensTest, CandidateCountIsTheProductOfFactorials) {
    // 3! at the token's level times 2! in the nested list; the top level holds one field.
    const std::vector<Field> token = parse_fields(R"(tokens { a: "1" b { x: "2" y: "3" } c: "4" })");
    const std::vector<std::string> candidates = serialize_candidates(token);
    EXPECT_EQ(candidates.size(), 12u);
    // The count alone would also hold with repeated texts; the set shows that all 12 differ.
    EXPECT_EQ(std::set<std::string>(candidates.begin(), candidates.end()).size(), 12u);

    const std::vector<Field> five = parse_fields(R"(a: "1" b: "2" c: "3" d: "4" e: "5")");
    // Five text fields in one list give 5! = 120 candidates.
    EXPECT_EQ(serialize_candidates(five).size(), 120u);
    // With the marker added, the list has six fields but only its given order, and the single
    // field above it adds no choice.
    EXPECT_EQ(serialize_candidates({N("k", {P(), five[0], five[1], five[2], five[3], five[4]})}).size(), 1u);
}

// Shows that text written by the serializer is valid input for the parser, including a value with
// quotes inside it.
TEST(TaggedTokensTest, CandidatesReadBackAsTheSameFields) {
    // The extra spaces of a candidate change nothing when it is read again.
    for (const std::string tagged : {R"(tokens { k { a: "1" b: "2" } })",
                                     R"(tokens { money { preserve_order: true currency: "$" } })",
                                     R"(tokens { name: "it's "5"" } })"}) {
        const std::vector<Field> fields = parse_fields(tagged);
        const std::vector<std::string> candidates = serialize_candidates(fields);
        // Stops the test here on an empty list, because front() below needs an element.
        ASSERT_FALSE(candidates.empty()) << tagged;
        // Only the first candidate is compared: it keeps the given order at every level, whereas a
        // later one would read back with its fields in another order and compare unequal.
        EXPECT_EQ(parse_fields(candidates.front()), fields) << tagged;
    }
}

// An accessor used on the wrong kind must throw rather than return an empty value, and kinds must
// stay distinct in comparisons.
TEST(TaggedTokensTest, ValueAccessorsCheckTheKind) {
    const Val text = Val::make_text("x");
    EXPECT_TRUE(text.is_text());
    EXPECT_EQ(text.text(), "x");
    // The cast to void discards the result, as only the exception matters.
    EXPECT_THROW((void)text.children(), std::bad_variant_access);
    const Val marker = Val::make_preserve_order();
    EXPECT_TRUE(marker.is_preserve_order());
    EXPECT_THROW((void)marker.text(), std::bad_variant_access);
    // The marker, an empty list and an empty text all carry no content, yet the marker and the
    // list each differ from the text because the kind takes part in equality.
    EXPECT_NE(marker, Val::make_text(""));
    EXPECT_NE(Val::make_nested({}), Val::make_text(""));
}

}  // namespace
}  // namespace textproc::fst
