/*
 * Checks conversion in both directions: spoken to written through normalize and
 * normalize_sentence_with_options, written to spoken through tn_normalize and
 * tn_normalize_sentence_with_max_span. Most expectations are exact string comparisons, and the
 * table-driven tests print the input on a mismatch so that the failing row can be found. The
 * single-span forms treat the whole input as one phrase, while the sentence forms look for
 * convertible spans and leave the words between them alone. Custom rules are shared state, so the
 * fixture has to reset them around its tests.
 */
#include "text-normalisation/normalize.h"

#include <gtest/gtest.h>

#include "text-normalisation/custom_rules.h"

namespace textproc {
namespace {

class NormalizeTest : public ::testing::Test {
protected:
    // A rule left over from another test would win over the built-in readings expected here, so
    // the store is emptied before the body runs and once more after it.
    void SetUp() override { custom_rules::clear_rules(); }
    void TearDown() override { custom_rules::clear_rules(); }
};

// With nothing to convert, both directions must give the same text, so this pins down the cutting
// and joining alone. Runs of white space shrink to one space, "Hi!How" gains one after the closing
// mark, and "x.y" stays whole because an inner full stop does not cut a word.
TEST_F(NormalizeTest, SentenceFormsRejoinUntouchedPretokens) {
    const struct {
        const char* text;
        const char* joined;
    } cases[] = {
        {"", ""},
        {" \t\u3000 ", ""},
        {"Hello,   world", "Hello, world"},
        {"Hi!How", "Hi! How"},
        {"(a)b", "(a) b"},
        {"x.y", "x.y"},
        {"  well ... okay  ", "well ... okay"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_sentence_with_options(c.text, 16, false, false), c.joined) << c.text;
        EXPECT_EQ(tn_normalize_sentence_with_max_span(c.text, 16), c.joined) << c.text;
    }
}

TEST_F(NormalizeTest, SpokenSentencesBecomeWritten) {
    const struct {
        const char* spoken;
        const char* written;
    } cases[] = {
        {"i paid twenty three dollars", "i paid $23"},
        {"it is seventy miles per hour there", "it is 70 mph there"},
        {"meet me at five p m", "meet me at 5:00 p.m."},
        {"Question Mark", "?"},
        {"c dot d is down", "c.d is down"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_sentence_with_options(c.spoken, 16, false, false), c.written) << c.spoken;
    }
}

// The full stop after "kg" survives the conversion, while the one in "Dr." is taken up by it. In
// the phone number each group of digits is read digit by digit, and commas keep the groups apart.
TEST_F(NormalizeTest, WrittenSentencesBecomeSpoken) {
    const struct {
        const char* written;
        const char* spoken;
    } cases[] = {
        {"I paid $5 for 2 kg.", "I paid five dollars for two kilograms."},
        {"Call +44 20 7946 0958 now", "Call plus four four, two zero, seven nine four six, zero nine five eight now"},
        {"Chapter XIV starts at 3:30 pm", "Chapter fourteen starts at three thirty PM"},
        {"Dr. Smith", "doctor Smith"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tn_normalize_sentence_with_max_span(c.written, 16), c.spoken) << c.written;
    }
}

TEST_F(NormalizeTest, SpanLimitAndAviationNumbers) {
    // Alone, each word is a number of its own.
    EXPECT_EQ(normalize_sentence_with_options("twenty one", 1, false, false), "20 1");
    // At this level 0 acts like 1, one word per span; the reading of 0 as 16 belongs to the C
    // interface.
    EXPECT_EQ(normalize_sentence_with_options("twenty one", 0, false, false), "20 1");
    EXPECT_EQ(normalize_sentence_with_options("twenty one", 16, false, false), "21");
    // The flag decides between two readings of the same words: 7 followed by 47 is run together as
    // 747 with it, and taken as the clock time 7:47 without it.
    EXPECT_EQ(normalize_sentence_with_options("route seven forty seven", 16, true, false), "route 747");
    EXPECT_EQ(normalize_sentence_with_options("route seven forty seven", 16, false, false), "route 7:47");
    // Words that say one number are read as one, however many; the span limit alone cuts them.
    EXPECT_EQ(normalize_sentence_with_options("one two three four five", 16, false, false), "12345");
    EXPECT_EQ(normalize_sentence_with_options("one two three four five", 16, true, false), "12345");
    // The first span takes three words and gives 123, the next takes the remaining two and gives
    // 45; the space between the spans stays.
    EXPECT_EQ(normalize_sentence_with_options("one two three four five", 3, false, false), "123 45");
    EXPECT_EQ(normalize_sentence_with_options("one million two hundred thousand", 16, false, false), "1200000");
}

TEST_F(NormalizeTest, ProtectSecondKeepsTheLoneWord) {
    EXPECT_EQ(normalize_sentence_with_options("wait a second", 16, false, true), "wait a second");
    EXPECT_EQ(normalize_sentence_with_options("wait a SECOND", 16, false, true), "wait a SECOND");
    // Without the guard the lone word is read as an ordinal. With it, the match ignores case and
    // the word keeps the capitals it came with.
    EXPECT_EQ(normalize_sentence_with_options("wait a second", 16, false, false), "wait a 2nd");
    EXPECT_EQ(normalize("Second", true), "Second");
    EXPECT_EQ(normalize("second", false), "2nd");
}

TEST_F(NormalizeTest, SingleSpanFormsAnswerWithTheFirstRule) {
    EXPECT_EQ(normalize("  twenty five  ", false), "25");
    // When nothing matches, the single-span form hands the input text back, so a caller can't take
    // an unchanged result as an error.
    EXPECT_EQ(normalize("nothing to read here", false), "nothing to read here");
    EXPECT_EQ(normalize("Zero", false), "Zero");  // first result returned even when equal to the input
    EXPECT_EQ(tn_normalize(" $5 "), "five dollars");
    EXPECT_EQ(tn_normalize("hello there"), "hello there");
    EXPECT_EQ(tn_normalize("``hi''"), "``hi''");
}

TEST_F(NormalizeTest, DoubleBackquotesBecomeAQuoteInTheSentenceFormOnly) {
    // Just the opening pair is rewritten; the two closing apostrophes come out as they went in.
    EXPECT_EQ(tn_normalize_sentence_with_max_span("say ``hi''", 16), "say \"hi''");
    EXPECT_EQ(normalize_sentence_with_options("say ``hi''", 16, false, false), "say ``hi''");
}

TEST_F(NormalizeTest, CustomRulesComeFirst) {
    custom_rules::add_rule("Open AI", "OpenAI");
    // This pattern differs from the first in case alone, so the store still holds one rule
    // afterwards.
    custom_rules::add_rule("OPEN AI", "OpenAI");
    EXPECT_EQ(custom_rules::rule_count(), 1u);
    EXPECT_EQ(normalize(" OPEN AI ", false), "OpenAI");
    EXPECT_EQ(normalize_sentence_with_options("i like open ai a lot", 16, false, false), "i like OpenAI a lot");
    // The built-in reading would give "23", so getting "XXIII" shows that a custom rule spanning
    // two words is tried before the number rules.
    custom_rules::add_rule("twenty three", "XXIII");
    EXPECT_EQ(normalize_sentence_with_options("twenty three", 16, false, false), "XXIII");
    // Spoken-to-written only.
    EXPECT_EQ(tn_normalize_sentence_with_max_span("twenty three", 16), "twenty three");
}

}  // namespace
}  // namespace textproc
