/*
 * Runs the regex wrapper against real ICU patterns: compile errors, UTF-16 ranges, options,
 * templates, range replacement and use from several threads. Many texts hold accented letters or
 * an emoji, where bytes, UTF-16 units and characters differ, so a mix-up of units shows. Later
 * tests pin down case-insensitive matching and that a pattern is kept exactly as given.
 */
#include "platform/regex/regex.h"

#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Regex, InvalidPatternIsNullWithReason) {
    std::string error;
    EXPECT_EQ(Regex::compile("(unclosed", RegexOptions::none, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST(Regex, MatchesReportUtf16RangesAndGroups) {
    auto re = Regex::compile("(\\p{L}+)(\\d)?");
    ASSERT_TRUE(re);
    const std::u16string text = toUtf16("\U0001F600 kůň7 ab");
    auto ms = re->matches(std::u16string_view(text));
    ASSERT_EQ(ms.size(), 2u);
    // The emoji takes two UTF-16 units and the space one, so the word starts at 3; "kůň7" is four
    // units long.
    EXPECT_EQ(ms[0].range(), (Utf16Range{3, 4}));
    EXPECT_EQ(ms[0].groupUtf8(text, 1), "kůň");
    EXPECT_EQ(ms[0].groupUtf8(text, 2), "7");
    EXPECT_FALSE(ms[1].group(2).has_value());  // optional group did not take part
    EXPECT_EQ(ms[1].groupUtf8(text, 2), "");
}

TEST(Regex, WordBorderLookaroundsAndOptions) {
    auto re = Regex::compile("(?<![\\p{L}\\p{N}])git(?![\\p{L}\\p{N}])", RegexOptions::caseInsensitive);
    ASSERT_TRUE(re);
    EXPECT_TRUE(re->found("můj Git repo"));
    // In "digit" the letter before "git" fails the lookbehind; in "gitara" the letter after it
    // fails the lookahead.
    EXPECT_FALSE(re->found("digit"));
    EXPECT_FALSE(re->found("gitara"));
    auto multi = Regex::compile("^x", RegexOptions::anchorsMatchLines);
    // Without anchorsMatchLines, ^ would match only at the start of the text and give one match.
    EXPECT_EQ(multi->matches("x\nx").size(), 2u);
    auto whole = Regex::compile("\\d+");
    EXPECT_TRUE(whole->matchesWhole(u"123"));
    EXPECT_FALSE(whole->matchesWhole(u"123a"));
}

TEST(Regex, ReplaceWithTemplates) {
    auto re = Regex::compile("(\\d+):(\\d+)");
    ASSERT_TRUE(re);
    EXPECT_EQ(re->replacing("v 10:30 a 11:45", "$2.$1"), "v 30.10 a 45.11");
    // The template reads as an escaped dollar, group 1 ("9") and group 0 ("9:05"), which join to
    // "$99:05".
    EXPECT_EQ(re->replacing("9:05", "\\$$1$0"), "$99:05");
    // $12 with only two groups means group 1 followed by "2".
    EXPECT_EQ(re->replacing("9:05", "$12"), "92");
    EXPECT_EQ(re->replacing("bez čísel", "x"), "bez čísel");
    auto empty = Regex::compile("x*");
    // x* matches the empty string at 0, 1 and 2, so nothing is removed and a dash goes in at each
    // position, the end included.
    EXPECT_EQ(empty->replacing("ab", "-"), "-a-b-");
}

TEST(Regex, ReplacingRangesLastToFirst) {
    std::u16string text = u"jedna dva tři";
    // The ranges are given out of order (0, 10, 6) and change the length, so the result is right
    // only if they are applied from the back.
    auto out = replacingRanges(text, {{{0, 5}, u"1"}, {{10, 3}, u"3"}, {{6, 3}, u"2"}});
    EXPECT_EQ(out, u"1 2 3");
    auto re = Regex::compile("\\p{L}+");
    auto ms = re->matches(std::u16string_view(text));
    // The callback gets the match rather than its text, so it can build a replacement from the
    // range alone.
    auto upper = replacingMatches(text, ms, [](const RegexMatch& m) {
        return std::u16string(static_cast<std::size_t>(m.range().length), u'*');
    });
    EXPECT_EQ(upper, u"***** *** ***");
}

TEST(Regex, OneCompiledPatternSharedBetweenThreads) {
    // Finds numbers grouped by spaces: "1 000 000" is one match and "12 500" the other, hence the
    // 2 expected below.
    auto re = Regex::compile("(?<![\\p{L}\\p{N}])\\d{1,3}(?:\\p{Zs}\\d{3})+");
    ASSERT_TRUE(re);
    const std::u16string text = u"stojí 1 000 000 Kč a 12 500 Kč";
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (re->matches(std::u16string_view(text)).size() == 2) ++good;
            }
        });
    }
    // All threads must be joined before the count is read. Each adds 200 only if every one of its
    // searches found both numbers.
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), 8 * 200);
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

TEST(Regex, CaseInsensitiveWordBorders) {
    const char* pattern = "(?<![\\p{L}\\p{N}_])git\\s*hub(?![\\p{L}\\p{N}])";
    auto flag = Regex::compile(pattern, RegexOptions::caseInsensitive);
    // The inline (?i) must give the same counts as the option for every case below.
    auto inlineFlag = Regex::compile(std::string("(?i)") + pattern);
    ASSERT_TRUE(flag);
    ASSERT_TRUE(inlineFlag);
    struct Case {
        const char* text;
        std::size_t count;
    };
    // The lookbehind also rejects an underscore, so "_github" gives 0, while parentheses are
    // neither letters nor digits and let "(github)" match. "GIT HUB" matches through \s*.
    const Case cases[] = {
        {"na GitHub dnes", 1}, {"na GIT HUB", 1}, {"xgithub", 0}, {"githubu", 0}, {"_github", 0},
        {"ŘgitHub", 0},        {"github5", 0},     {"(github)", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(flag->matches(c.text).size(), c.count) << c.text;
        EXPECT_EQ(inlineFlag->matches(c.text).size(), c.count) << c.text;
    }
    auto negated = Regex::compile("[^\\p{L}]+", RegexOptions::caseInsensitive);
    // The negated class must still leave out letters of either case when case is ignored, so only
    // the run "12" is replaced.
    EXPECT_EQ(negated->replacing("ab12cd", "-"), "ab-cd");
    auto nested = Regex::compile("[[\\p{L}]&&[a-c]]+", RegexOptions::caseInsensitive);
    ASSERT_TRUE(nested);
    // The intersection leaves a to c; ignoring case, it takes "AbC" as one run and leaves both x.
    EXPECT_EQ(nested->replacing("xAbCx", "-"), "x-x");
}


TEST(Regex, PatternsAreCompiledExactlyAsGiven) {
    const char* patterns[] = {"(?<![\\p{L}\\p{N}])git(?![\\p{L}\\p{N}_])", "\\p{L}+\\p{N}", "[^\\p{L}]",
                              "\\Q[\\p{L}]\\E", "(?-i:[\\p{L}\\p{N}])"};
    for (const char* pattern : patterns) {
        // Each pattern is tried with case ignored too, since that option must not lead to a
        // rewritten pattern.
        for (RegexOptions options : {RegexOptions::none, RegexOptions::caseInsensitive}) {
            auto re = Regex::compile(pattern, options);
            ASSERT_TRUE(re) << pattern;
            EXPECT_EQ(re->pattern(), pattern);
        }
    }
    // A quoted stretch stays literal whatever it holds.
    auto quoted = Regex::compile("\\Q[\\p{L}]\\E", RegexOptions::caseInsensitive);
    EXPECT_TRUE(quoted->found("a [\\p{L}] b"));
    EXPECT_FALSE(quoted->found("a b"));
    // Under (?i) the engine closes a letter class over case (U+0345 folds to an
    // iota); only a pattern that asks for a case-sensitive scope leaves it out.
    EXPECT_TRUE(Regex::compile("[\\p{L}]", RegexOptions::caseInsensitive)->found(u"\u0345"));
    EXPECT_TRUE(Regex::compile("(?i)\\p{L}")->found(u"\u0345"));
    EXPECT_FALSE(Regex::compile("(?i)(?-i:[\\p{L}])")->found(u"\u0345"));
}

}  // namespace
}  // namespace platform

TEST(Regex, AFixedPatternCompilesOrFailsAsAFaultOfTheProgram) {
    const auto fixed = platform::Regex::compileFixed(R"((?<!\d)\d+)", platform::RegexOptions::caseInsensitive);
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->options(), platform::RegexOptions::caseInsensitive);
    try {
        platform::Regex::compileFixed("(unclosed");
        // Reached only if compileFixed did not throw; without it, the test would pass silently.
        ADD_FAILURE() << "a broken fixed pattern compiled";
    } catch (const std::logic_error& error) {
        EXPECT_NE(std::string(error.what()).find("(unclosed"), std::string::npos) << error.what();
    }
}
