/*
 * Checks how ARPA text becomes a model and how that model scores words. The loading tests write a
 * text into a temporary directory, load it through the fixture, and compare the unigram map, the
 * bigram map and the logged warnings with what the text should give. Bigrams are nested: the outer
 * key is the previous word, the inner key the word itself. The scoring tests fill the same maps by
 * hand, already in natural logs, so they touch neither files nor the console.
 */
#include "engine/vocabulary/decoding/arpa_language_model.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/hub/testing/console_lines.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace arpa_model_test {

using Entry = ARPALanguageModel::Entry;

// Files hold base-10 logs and the model natural ones, so an expected value is the file's number
// times this factor: -0.5 becomes about -1.1513.
constexpr float kLn10 = ARPALanguageModel::log10ToNat;

// Writes the text as a file and loads it; the warnings it logged are read from the console,
// where their texts show.
class ArpaLoadTest : public ::testing::Test {
protected:
    // Each call writes to the same path, so tests that load in a loop depend on the new text
    // replacing the previous one.
    ARPALanguageModel loadText(const std::string& text) {
        const auto file = dir_.path() / "model.arpa";
        testsupport::writeFile(file, text);
        return ARPALanguageModel::load(file);
    }

    // Gives the messages without their prefix, in console order. Loops that check one case at a
    // time rely on take() handing over only the lines logged since the last call.
    std::vector<std::string> warnings() {
        const std::string prefix = "[WARN] [Coravox.ARPALanguageModel] ";
        std::vector<std::string> out;
        for (const auto& line : console_.take()) {
            // Lines of another level or logger are dropped here, so an empty result means no
            // warning from this logger, not a silent console.
            if (line.starts_with(prefix)) out.push_back(line.substr(prefix.size()));
        }
        return out;
    }

    // GoogleTest builds a new fixture object for each test, so neither the file nor the captured
    // lines carry over from one test to the next.
    testsupport::TempDir dir_;
    hubtest::ScopedConsoleLines console_;
};

TEST_F(ArpaLoadTest, AFileThatCannotBeOpenedThrowsWithItsPath) {
    // The second path is the directory itself. It exists, so a loader that only checked for
    // existence would not report it.
    for (const auto& path : {dir_.path() / "missing.arpa", dir_.path()}) {
        const auto error = testsupport::thrownBy<ARPAError>([&] { ARPALanguageModel::load(path); });
        EXPECT_EQ(error.kind(), ARPAError::Kind::cannotOpen);
        EXPECT_EQ(error.path(), path.string());
        EXPECT_EQ(error.errorDescription(), "Cannot open ARPA file: " + path.string());
        EXPECT_STREQ(error.what(), error.errorDescription().c_str());
    }
    // The exception is the only report of this failure; nothing is logged besides.
    EXPECT_TRUE(warnings().empty());
}

TEST_F(ArpaLoadTest, DataLinesGiveUnigramsAndBigramsInNaturalLogs) {
    struct Case {
        const char* name;
        std::string section;
        std::string line;
        // The unigram hello, or the bigram (the, cat), expected; none when nothing is stored.
        std::optional<Entry> expected;
    };
    // Two kinds of flaw pass without a warning: a back-off that is not a number counts as 0 and
    // the entry is kept, while a line with too few words is dropped. Fields after the back-off are
    // ignored.
    const std::vector<Case> cases = {
        {"unigram", "\\1-grams:", "-1.0\thello", Entry{-2.3025851f, 0.0f}},
        {"unigram with back-off", "\\1-grams:", "-1.0\thello\t-0.5", Entry{-2.3025851f, -1.1512926f}},
        {"back-off not a number", "\\1-grams:", "-1.0\thello\tx", Entry{-2.3025851f, 0.0f}},
        {"blank before the tab", "\\1-grams:", "-1.0 \thello", Entry{-2.3025851f, 0.0f}},
        {"exponent and plus sign", "\\1-grams:", "+1e-1\thello\t-2E0", Entry{0.1f * kLn10, -2.0f * kLn10}},
        {"fields beyond the back-off", "\\1-grams:", "-1\thello\t-0.5\tmore", Entry{-kLn10, -0.5f * kLn10}},
        {"number alone", "\\1-grams:", "-1.0", std::nullopt},
        {"bigram", "\\2-grams:", "-0.3\tthe\tcat", Entry{-0.3f * kLn10, 0.0f}},
        {"bigram with back-off", "\\2-grams:", "-0.3\tthe\tcat\t-0.2", Entry{-0.3f * kLn10, -0.2f * kLn10}},
        // Standard files put blanks between the words of an n-gram.
        {"bigram words apart by a blank", "\\2-grams:", "-0.3\tthe cat\t-0.2", Entry{-0.3f * kLn10, -0.2f * kLn10}},
        {"runs of blanks and tabs", "\\2-grams:", "-0.3 \t the  \t\tcat", Entry{-0.3f * kLn10, 0.0f}},
        {"bigram of one word", "\\2-grams:", "-0.3\tthe", std::nullopt},
        {"third order", "\\3-grams:", "-0.3\tthe\tcat\tsat", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The header announces one unigram whatever the case holds, bigrams and trigrams included,
        // so the result must not depend on the announced counts.
        const auto model = loadText("\\data\\\nngram 1=1\n\n" + c.section + "\n" + c.line + "\n\\end\\\n");
        const bool bigram = c.section == "\\2-grams:";
        if (!c.expected) {
            // Both maps are checked, so that a trigram or a short line filed under the wrong order
            // would show.
            EXPECT_TRUE(model.unigrams.empty());
            EXPECT_TRUE(model.bigrams.empty());
            continue;
        }
        if (bigram) {
            EXPECT_TRUE(model.unigrams.empty());
            ASSERT_EQ(model.bigrams.size(), 1u);
            ASSERT_EQ(model.bigrams.at("the").size(), 1u);
            EXPECT_EQ(model.bigrams.at("the").at("cat"), *c.expected);
        } else {
            EXPECT_TRUE(model.bigrams.empty());
            ASSERT_EQ(model.unigrams.size(), 1u);
            EXPECT_EQ(model.unigrams.at("hello"), *c.expected);
        }
    }
    EXPECT_TRUE(warnings().empty());
}

TEST_F(ArpaLoadTest, AFirstFieldThatIsNotANumberIsSkippedWithAWarning) {
    // A NaN or +infinity as back-off rejects the whole line, even when its score is good, unlike
    // the back-off "x" above, which merely counts as 0. Trigrams are not stored, yet their first
    // field is still checked: "oops" warns and -0.5 passes silently.
    const auto model = loadText(
        "\\data\\\n"
        "\\1-grams:\n"
        "abc\tworld\n"
        "  -1.0\thello  \n"  // trimmed first: the blanks are harmless
        "-1.0x\tjunk\n"
        // A NaN or +infinity is no score; -infinity, which files write for <s>, is.
        "nan\tfoo\t-0.5\n"
        "inf\tbar\n"
        "-1.0 baz nan\n"
        "-1.0\tqux\t+infinity\n"
        "-inf\t<s>\t-0.5\n"
        "\\2-grams:\n"
        "NaN\tthe\tcat\n"
        "-0.3\tthe\tdog\tinf\n"
        "-inf\t<s>\tthe\t-inf\n"
        "\\3-grams:\n"
        "oops\ta\tb\tc\n"
        "-0.5\ta\tb\tc\n"
        "\\end\\\n");
    const float infinity = std::numeric_limits<float>::infinity();
    // Of the eight unigram lines only two survive, and of the three bigram lines one.
    ASSERT_EQ(model.unigrams.size(), 2u);
    EXPECT_EQ(model.unigrams.at("hello"), (Entry{-2.3025851f, 0.0f}));
    EXPECT_EQ(model.unigrams.at("<s>"), (Entry{-infinity, -0.5f * kLn10}));
    ASSERT_EQ(model.bigrams.size(), 1u);
    // Negative infinity stays so when multiplied by the conversion factor, for the score and the
    // back-off alike.
    EXPECT_EQ(model.bigrams.at("<s>"), (ARPALanguageModel::WordMap{{"the", Entry{-infinity, -infinity}}}));
    // The nine warnings come in file order, six from the unigrams, two from the bigrams and one
    // from the trigrams, each quoting its line with the tabs kept.
    EXPECT_EQ(warnings(), (std::vector<std::string>{"Skipping malformed ARPA line: abc\tworld",
                                                    "Skipping malformed ARPA line: -1.0x\tjunk",
                                                    "Skipping malformed ARPA line: nan\tfoo\t-0.5",
                                                    "Skipping malformed ARPA line: inf\tbar",
                                                    "Skipping malformed ARPA line: -1.0 baz nan",
                                                    "Skipping malformed ARPA line: -1.0\tqux\t+infinity",
                                                    "Skipping malformed ARPA line: NaN\tthe\tcat",
                                                    "Skipping malformed ARPA line: -0.3\tthe\tdog\tinf",
                                                    "Skipping malformed ARPA line: oops\ta\tb\tc"}));
}

// A line past 1 MiB is skipped as malformed, its warning showing only its head; the lines around
// it load, and one of exactly 1 MiB is an ordinary line.
TEST_F(ArpaLoadTest, ALineLongerThanOneMebibyteIsSkippedWithAWarning) {
    constexpr std::size_t limit = std::size_t{1} << 20;
    // The line feed does not count towards the limit: 3 bytes of "-1\t" and limit - 3 letters make
    // 1048576.
    const std::string longWord(limit - 3, 'w');  // "-1\t" before it makes the line exactly 1 MiB
    // The head is 64 characters, 3 from "-1\t" and 61 letters, followed by an ellipsis; the text
    // is therefore the same however long the line was.
    const std::string shown = "Skipping malformed ARPA line: -1\t" + std::string(61, 'w') + "\u2026";
    struct Case {
        const char* name;
        std::string middle;  // between the lines of "before" and "after"
        std::size_t unigrams;
        std::vector<std::string> warnings;
    };
    // The last row runs 196608 bytes past the limit. The reader has to go on discarding until the
    // line feed; if it started afresh at the next read, the leftover letters would count as a line
    // of their own and add a second warning.
    const std::vector<Case> cases = {
        {"exactly the bound", "-1\t" + longWord + "\n", 3, {}},
        {"one byte more", "-1\t" + longWord + "w\n", 2, {shown}},
        {"several reads long", "-1\t" + longWord + std::string(3 * 65536, 'w') + "\n", 2, {shown}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto model = loadText("\\1-grams:\n-1\tbefore\n" + c.middle + "-2\tafter\n");
        EXPECT_EQ(model.unigrams.size(), c.unigrams);
        EXPECT_EQ(model.unigrams.at("before"), (Entry{-kLn10, 0.0f}));
        EXPECT_EQ(model.unigrams.at("after"), (Entry{-2 * kLn10, 0.0f}));
        EXPECT_EQ(warnings(), c.warnings);
    }
    // A file that ends inside a long line, without a line feed.
    const auto model = loadText("\\1-grams:\n-1\tbefore\n-1\t" + longWord + "ww");
    // This line is two bytes too long and never terminated, so the end of the file has to close
    // it: one warning, and "before" is kept.
    EXPECT_EQ(model.unigrams.size(), 1u);
    EXPECT_EQ(warnings(), std::vector<std::string>{shown});
}

TEST_F(ArpaLoadTest, ALineThatIsNotUtf8IsSkippedAndReadingGoesOn) {
    // The bytes FF and FE never occur in UTF-8. The escape \xfe ends before "word" only because w
    // is not a hex digit; a word beginning with a to f would be swallowed by it.
    const auto model = loadText(
        "\\1-grams:\n"
        "-1\tbefore\n"
        "-1\tbad\xff\xfeword\n"
        "-2\tafter\n"
        "\\2-grams:\n"
        "-0.5\tbefore\tafter\n"
        "\\end\\\n");
    EXPECT_EQ(model.unigrams.size(), 2u);
    EXPECT_EQ(model.unigrams.at("after"), (Entry{-2 * kLn10, 0.0f}));
    EXPECT_EQ(model.bigrams.at("before").at("after"), (Entry{-0.5f * kLn10, 0.0f}));
    // Each invalid byte appears as its own U+FFFD, which keeps the warning itself valid UTF-8.
    EXPECT_EQ(warnings(), std::vector<std::string>{"Skipping malformed ARPA line: -1\tbad\uFFFD\uFFFDword"});
}

TEST_F(ArpaLoadTest, LineEndsAndTheEndMarker) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> words;
    };
    // With carriage returns, the section and end markers must still be recognised, or "a" and "b"
    // would be missing or "c" would appear. An empty file gives an empty model rather than an
    // error.
    const std::vector<Case> cases = {
        {"lines after the end marker are ignored", "\\1-grams:\n-1\ta\n\\end\\\n-1\tb\n", {"a"}},
        {"no end marker: read to the end", "\\1-grams:\n-1\ta\n-1\tb\n", {"a", "b"}},
        {"last line without a line feed", "\\1-grams:\n-1\ta\n-1\tb", {"a", "b"}},
        {"carriage returns", "\\data\\\r\n\\1-grams:\r\n-1\ta\r\n-1\tb\r\n\\end\\\r\n-1\tc\r\n", {"a", "b"}},
        {"data lines before any section", "-1\ta\n\\1-grams:\n-1\tb\n", {"b"}},
        {"a higher section ends the unigrams", "\\1-grams:\n-1\ta\n\\3-grams:\n-1\tb\n", {"a"}},
        {"empty file", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto model = loadText(c.text);
        std::vector<std::string> words;
        for (const auto& [word, entry] : model.unigrams) words.push_back(word);
        // Sorted so that the comparison does not depend on the map's iteration order.
        std::sort(words.begin(), words.end());
        EXPECT_EQ(words, c.words);
    }
    // Lines ignored for their position, before a section or after the end marker, are not
    // malformed and log nothing.
    EXPECT_TRUE(warnings().empty());
}

TEST_F(ArpaLoadTest, ALaterLineReplacesTheEarlierEntry) {
    // The entry is replaced as a whole: the second line for "a" has no back-off, so the result is
    // 0 and not the -1 of the first line.
    const auto model = loadText("\\1-grams:\n-1\ta\t-1\n-2\ta\n\\2-grams:\n-1\ta\tb\n-3\ta\tb\t-1\n");
    EXPECT_EQ(model.unigrams.at("a"), (Entry{-2 * kLn10, 0.0f}));
    EXPECT_EQ(model.bigrams.at("a").at("b"), (Entry{-3 * kLn10, -1 * kLn10}));
}

// Lines cut by the 64 KiB reads come out whole.
TEST_F(ArpaLoadTest, AFileOfManyChunksLoadsEveryLine) {
    std::string text = "\\data\\\nngram 1=20000\n\n\\1-grams:\n";
    for (int i = 0; i < 20000; ++i) {
        // The score follows from the word's number, so a line cut or joined wrongly shows up:
        // word8 has 8 % 7 = 1 and thus -1.25.
        text += "-" + std::to_string(i % 7) + ".25\tword" + std::to_string(i) + "\t-0.5\n";
    }
    text += "\\2-grams:\n";
    // Every pair has a different first word, so the size of the outer map, 5000, also counts the
    // pairs.
    for (int i = 0; i < 5000; ++i) text += "-0.75\tword" + std::to_string(i) + " word" + std::to_string(i + 1) + "\n";
    text += "\\end\\\n";
    // Guards the test's purpose: with smaller loops the file could fit into a few reads and no
    // longer exercise the joining.
    ASSERT_GT(text.size(), 4u * 65536u);
    const auto model = loadText(text);
    ASSERT_EQ(model.unigrams.size(), 20000u);
    ASSERT_EQ(model.bigrams.size(), 5000u);
    for (int i = 0; i < 20000; ++i) {
        const auto& entry = model.unigrams.at("word" + std::to_string(i));
        // Quarters are exact in binary, so the sum adds no rounding of its own before the
        // multiplication.
        ASSERT_EQ(entry, (Entry{-(static_cast<float>(i % 7) + 0.25f) * kLn10, -0.5f * kLn10})) << i;
    }
    for (int i = 0; i < 5000; ++i) {
        ASSERT_EQ(model.bigrams.at("word" + std::to_string(i)).at("word" + std::to_string(i + 1)).logProb,
                  -0.75f * kLn10)
            << i;
    }
    EXPECT_TRUE(warnings().empty());
}

TEST(ArpaScoreTest, BigramElseBackOffAndUnigram) {
    ARPALanguageModel model;
    model.unigrams["a"] = Entry{-1.0f, -0.5f};
    model.unigrams["b"] = Entry{-2.0f, 0.0f};
    model.unigrams["<unk>"] = Entry{-1.0f, 0.0f};  // plays no part in scoring unseen words
    struct Case {
        const char* word;
        std::optional<std::string_view> prev;
        float expected;
    };
    // No bigram exists yet, so "b" after "a" is the back-off of "a" plus the unigram: -0.5 - 2.0 =
    // -2.5. An unseen word takes -23.026 instead, giving -23.526 after "a". The context "other"
    // has no unigram and so adds no back-off.
    const std::vector<Case> cases = {
        {"b", "a", -2.5f},
        {"b", std::nullopt, -2.0f},
        {"unseen", "a", -23.526f},
        {"unseen", "other", -23.026f},
        {"unseen", std::nullopt, ARPALanguageModel::unkLogProb},
        {"B", "a", -23.526f},  // exact texts: no case folding
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_FLOAT_EQ(model.score(c.word, c.prev), c.expected);
    }
    // Added only after the loop, whose first case needs this pair to be absent.
    model.bigrams["a"]["b"] = Entry{-0.1f, -7.0f};
    // A bigram found is the whole score: neither the back-off of "a" nor the pair's own -7.0 is
    // added. The word comes first in the call and its context second, the reverse of the map's
    // nesting.
    EXPECT_FLOAT_EQ(model.score("b", "a"), -0.1f);
    EXPECT_FLOAT_EQ(model.score("b"), -2.0f);
    // The pair counts in one direction only; "a" after "b" falls back to 0.0 - 1.0.
    EXPECT_FLOAT_EQ(model.score("a", "b"), -1.0f);
}

TEST(ArpaScoreTest, AnEmptyModelScoresEveryWordAsUnknown) {
    const ARPALanguageModel model;
    EXPECT_FLOAT_EQ(ARPALanguageModel::unkLogProb, -23.026f);
    EXPECT_FLOAT_EQ(ARPALanguageModel::log10ToNat, 2.3025851f);
    EXPECT_EQ(model.score("anything", "else"), ARPALanguageModel::unkLogProb);
    // The empty word gets no special treatment, and the context may be left out.
    EXPECT_EQ(model.score(""), ARPALanguageModel::unkLogProb);
}

}  // namespace arpa_model_test
}  // namespace coravox
