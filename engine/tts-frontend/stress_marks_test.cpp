/*
 * Table-driven checks of the stress-mark and splitting functions: each test walks rows of input
 * and expected result, and streams the input into the failure message so that a failing row can be
 * told from its neighbours. The rows mix one-byte and two-byte scalars, because the functions
 * under test handle bytes and scalars side by side.
 */
#include "engine/tts-frontend/stress_marks.h"

#include <gtest/gtest.h>

namespace coravox {
namespace {

TEST(StressMarksTest, StripRemovesOnlyTheTwoMarks) {
    const struct {
        std::string_view in;
        std::string_view out;
    } rows[] = {
        {"ˈaˌb", "ab"},
        {"", ""},
        {"ˈˌ", ""},
        {"bɔ̃ʒˈuʁ", "bɔ̃ʒuʁ"},
        // Other modifier letters, the length mark among them, stay.
        {"ˈaːˑbʰ", "aːˑbʰ"},
        {"plain", "plain"},
    };
    for (const auto& row : rows) {
        // EXPECT rather than ASSERT lets the remaining rows run after one fails.
        EXPECT_EQ(stripStressMarks(row.in), row.out) << row.in;
    }
}

TEST(StressMarksTest, FirstNonStressScalar) {
    const struct {
        std::string_view in;
        std::optional<char32_t> out;
    } rows[] = {
        {"ˈˌ", std::nullopt}, {"", std::nullopt}, {"ˈa", U'a'},
        {"ˌˈɛ̃", U'ɛ'},        {"ʁˈa", U'ʁ'},
    };
    for (const auto& row : rows) {
        // For "ˌˈɛ̃" the answer is the bare "ɛ", since the combining tilde is a separate scalar
        // that follows it.
        EXPECT_EQ(firstNonStressScalar(row.in), row.out) << row.in;
    }
}

TEST(StressMarksTest, LastNonStressScalarIndexIsAByteOffsetOfTheScalar) {
    const struct {
        std::string_view in;
        // Offsets count bytes, not scalars: in "ˈe" the mark fills bytes 0 and 1, so "e" is at 2.
        std::optional<std::size_t> out;
    } rows[] = {
        {"abˈ", 1},
        {"", std::nullopt},
        {"ˈˌˈ", std::nullopt},
        {"a", 0},
        // "ʁ" is two bytes after the one-byte "a"; the marks after it are skipped.
        {"aʁˈˌ", 1},
        // A combining tilde is a scalar of its own, the last one here.
        {"ɔ̃ˈ", 2},
        {"ˈe", 2},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(lastNonStressScalarIndex(row.in), row.out) << row.in;
    }
    const std::string word = "abˈ";
    // The offset can index the string directly here because "b" is a single byte; for a longer
    // scalar it would give only the lead byte.
    EXPECT_EQ(word[*lastNonStressScalarIndex(word)], 'b');
}

TEST(StressMarksTest, SplitAtHyphensAndApostrophes) {
    using Pieces = std::vector<std::string>;
    const struct {
        std::string_view in;
        std::optional<std::size_t> maxSplits;
        // "--" and "-a''b-" appear with both settings, so the pairs show exactly which pieces the
        // flag drops. With a limit it also decides what uses a split up: the leading empty piece
        // of "-a-b-c" does when kept, whereas those of "--a-b-c" do not when dropped.
        bool omittingEmpty;
        Pieces out;
    } rows[] = {
        {"l'arc-en-ciel", std::nullopt, true, {"l", "arc", "en", "ciel"}},
        {"--", std::nullopt, true, {}},
        {"--", std::nullopt, false, {"", "", ""}},
        {"", std::nullopt, true, {}},
        {"", std::nullopt, false, {""}},
        {"-a''b-", std::nullopt, true, {"a", "b"}},
        {"-a''b-", std::nullopt, false, {"", "a", "", "b", ""}},
        {"peut-être", std::nullopt, true, {"peut", "être"}},
        {"aujourd’hui", std::nullopt, true, {"aujourd’hui"}},  // the typographic apostrophe is no separator
        {"a-b-c", 1, true, {"a", "b-c"}},
        {"a-b-c", 0, true, {"a-b-c"}},
        {"-a-b-c", 1, false, {"", "a-b-c"}},
        // Skipped empty pieces do not use up the limit.
        {"--a-b-c", 1, true, {"a", "b-c"}},
        {"a--", 1, true, {"a", "-"}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(splitAtHyphensAndApostrophes(row.in, row.maxSplits, row.omittingEmpty), row.out)
            << row.in << " limit " << (row.maxSplits ? std::to_string(*row.maxSplits) : "none") << " omitting "
            << row.omittingEmpty;
    }
    // Relies on the default arguments: no limit, and empty pieces dropped.
    EXPECT_EQ(splitAtHyphensAndApostrophes("qu'il-y"), (Pieces{"qu", "il", "y"}));
}

}  // namespace
}  // namespace coravox
