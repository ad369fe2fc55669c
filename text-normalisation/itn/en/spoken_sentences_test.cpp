// Ordinary spoken English sentences through the C interface's sentence form: every word is
// kept, numbers that cannot form one number are not summed, and addresses, titles and clock
// times are written the way a reader expects.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "text-normalisation/custom_rules.h"
#include "text-normalisation/textproc.h"

namespace {

// Copies the result before freeing it, so callers never handle memory owned by the C interface. A
// null result becomes an empty optional, because building a std::string from a null pointer is
// undefined.
std::optional<std::string> sentence(const char* spoken) {
    char* written = textproc_normalize_sentence(spoken);
    if (written == nullptr) return std::nullopt;
    std::string copy(written);
    textproc_free_string(written);
    return copy;
}

// Custom rules are reached through free functions and not through an object, so they are shared by
// the tests in one process. Clearing them on both sides of a test keeps the expected texts
// independent of test order.
class SpokenSentencesTest : public ::testing::Test {
protected:
    // Removes rules that an earlier test may have left behind.
    void SetUp() override { textproc::custom_rules::clear_rules(); }
    // Leaves no rules for whatever test runs next, even when this one has failed.
    void TearDown() override { textproc::custom_rules::clear_rules(); }
};

// One spoken sentence and the exact text expected for it. `written` must not be null, since a
// std::string is built from it; a sentence that should stay unchanged repeats its words there.
struct Case {
    const char* spoken;
    const char* written;
};

// Takes a half-open range, so tables of any length share one function. An empty range checks
// nothing.
void expect_all(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c) {
        // Both sides are optionals, so a null result from the C interface shows up as an ordinary
        // mismatch. The spoken sentence is printed with it, and the remaining rows still run.
        EXPECT_EQ(sentence(c->spoken), std::optional<std::string>(c->written)) << c->spoken;
    }
}

// "and" has two roles here. Inside one number it disappears, as in "two hundred and fifty" → 250;
// between two numbers it stays, as in "two cats and three dogs". Runs of single digits are joined:
// seven of them are grouped as 555-1234, while three or five are written without a hyphen.
TEST_F(SpokenSentencesTest, NumbersKeepTheWordsAroundThem) {
    const Case cases[] = {
        {"i have two cats and three dogs", "i have 2 cats and 3 dogs"},
        {"between five and ten", "between 5 and 10"},
        {"rooms three and four", "rooms 3 and 4"},
        {"we have three or four options", "we have 3 or 4 options"},
        {"between twenty and thirty people", "between 20 and 30 people"},
        {"it is a one time thing", "it is a one time thing"},
        {"pick one and then two", "pick 1 and then 2"},
        {"she is twenty five years old", "she is 25 years old"},
        {"we need two hundred and fifty chairs", "we need 250 chairs"},
        {"he scored one hundred and one points", "he scored 101 points"},
        {"three hundred and sixty five days", "365 days"},
        {"twelve hundred people", "1200 people"},
        {"a hundred", "100"},
        {"a thousand people came", "1000 people came"},
        {"there were a million reasons", "there were 1000000 reasons"},
        {"one million two hundred thousand", "1200000"},
        {"we sold one million two hundred thousand copies", "we sold 1200000 copies"},
        {"twenty one pilots", "21 pilots"},
        {"i am one of them", "i am one of them"},
        {"one two three four five", "12345"},
        {"five five five one two three four", "555-1234"},
        {"call nine one one", "call 911"},
    };
    expect_all(std::begin(cases), std::end(cases));
}

// Number words next to each other that make no one number stay as spoken rather than being
// summed ("ten thirty" is no 40) or split into two figures.
TEST_F(SpokenSentencesTest, NumbersThatFormNoOneNumberStayWords) {
    // These rows carry no "a m" or "p m"; with one, "ten thirty a m" is expected as 10:30 a.m. in
    // the clock test below. Reading "oh seven" as a plain number would lose its zero, and "twenty
    // one five" could be divided in more than one way.
    const Case cases[] = {
        {"meet me at ten thirty", "meet me at ten thirty"},
        {"at eleven thirty", "at eleven thirty"},
        {"at eleven fifty five", "at eleven fifty five"},
        {"it is twelve fifteen", "it is twelve fifteen"},
        {"my number is oh seven", "my number is oh seven"},
        {"twenty one five", "twenty one five"},
    };
    expect_all(std::begin(cases), std::end(cases));
}

// Two pairs of digits make a year: "twenty twenty one" is 20 and 21, so 2021, and not 20 followed
// by another 21. In "nineteen oh five" the "oh" holds the tens place, giving 1905. A year followed
// by a fraction keeps its "and", so "nineteen ninety four and one third" must come out as two
// figures.
TEST_F(SpokenSentencesTest, YearsDatesAndFractions) {
    const Case cases[] = {
        {"in twenty twenty", "in 2020"},
        {"in twenty thirty", "in 2030"},
        {"twenty twenty was hard", "2020 was hard"},
        {"twenty twenty one was hard", "2021 was hard"},
        {"i was born in nineteen ninety four", "i was born in 1994"},
        {"nineteen ninety four and one third", "1994 and 1/3"},
        {"two thousand and five was a good year", "2005 was a good year"},
        {"the year two thousand", "the year 2000"},
        {"the year nineteen oh five", "the year 1905"},
        {"on january first twenty twenty one", "on january 1, 2021"},
        {"the first of may", "may 1"},
        {"it happened in the nineties", "it happened in the 90s"},
        {"the nineteen eighties", "the 1980s"},
        {"four and one third cups", "4 and 1/3 cups"},
        {"about two thirds of them", "about 2/3 of them"},
        {"three quarters of an hour", "3/4 of an hour"},
        {"he is the twenty first person", "he is the 21st person"},
        {"the third time", "the 3rd time"},
    };
    expect_all(std::begin(cases), std::end(cases));
}

// "to" counts back from the hour named: "twenty five to six" is 60 - 25 = 35 minutes past five, so
// 5:35. A bare hour gains its minutes when the part of the day is said, as in "seven in the
// morning" → 7:00 a.m. In the row with "pay twenty", the amount before the time must not be drawn
// into it.
TEST_F(SpokenSentencesTest, ClockTimesHaveNoPaddedHour) {
    const Case cases[] = {
        {"five thirty p m", "5:30 p.m."},
        {"the meeting is at five thirty p m tomorrow", "the meeting is at 5:30 p.m. tomorrow"},
        {"call me at quarter past nine", "call me at 9:15"},
        {"i will be there at seven in the morning", "i will be there at 7:00 a.m."},
        {"it is one thirty", "it is 1:30"},
        {"it is ten to five", "it is 4:50"},
        {"twenty five to six", "5:35"},
        {"ten thirty a m", "10:30 a.m."},
        {"pay twenty and meet ten to five p m", "pay 20 and meet 4:50 p.m."},
        {"we left twenty minutes to six", "we left 5:40"},
        // "to" between numbers that no clock says is a range or a score.
        {"from one to five", "from 1 to 5"},
        {"pages ten to twenty", "pages 10 to 20"},
        {"the score was three to two", "the score was 3 to 2"},
    };
    expect_all(std::begin(cases), std::end(cases));
}

// Spacing is part of the expected text: "%" and "$" touch the number, while "km", "kg" and "°C"
// stand after a space. "fifteen hundred" is 15 * 100 = 1500. A decimal with a scale word keeps
// that word, so "one point five million" stays "1.5 million", although "a million reasons" in the
// first test is written out in digits.
TEST_F(SpokenSentencesTest, MoneyMeasuresAndPercentages) {
    const Case cases[] = {
        {"fifty percent", "50%"},
        {"about fifty percent of people agree", "about 50% of people agree"},
        {"twenty five percent off", "25% off"},
        {"one hundred percent", "100%"},
        {"i paid twenty three dollars and fifty cents", "i paid $23.50"},
        {"give me a hundred dollars", "give me $100"},
        {"fifteen hundred dollars", "$1500"},
        {"he ran five kilometers in twenty minutes", "he ran 5 km in 20 minutes"},
        {"the temperature is minus five degrees celsius", "the temperature is -5 °C"},
        {"one point five million people", "1.5 million people"},
        {"two point five kilograms", "2.5 kg"},
    };
    expect_all(std::begin(cases), std::end(cases));
}

// The difficulty is where an address starts and ends. In "send it to john at example dot com" the
// name before "at" is one word, so "send it to" has to survive. In "john dot smith at gmail dot
// com" the spoken dot extends the name to the left. Letters spelled out singly are joined, as in
// "w w w" and "g mail", and one sentence may hold an address beside an amount or a telephone
// number.
TEST_F(SpokenSentencesTest, AddressesTakeOnlyTheirOwnWords) {
    const Case cases[] = {
        {"send it to john at example dot com", "send it to john@example.com"},
        {"visit example dot com", "visit example.com"},
        {"my site is example dot org", "my site is example.org"},
        {"check example dot com for details", "check example.com for details"},
        {"email a dot b at c dot d please", "email a.b@c.d please"},
        {"send twenty dollars to john at example dot com tomorrow", "send $20 to john@example.com tomorrow"},
        {"my email is john dot smith at gmail dot com and my phone is five five five one two three four",
         "my email is john.smith@gmail.com and my phone is 555-1234"},
        {"go to w w w dot example dot com slash help", "go to www.example.com/help"},
        {"mail me at g mail dot com", "mail me at gmail.com"},
        {"write to me at jane dot doe at example dot com", "write to me at jane.doe@example.com"},
        {"look at google dot com", "look at google.com"},
    };
    expect_all(std::begin(cases), std::end(cases));
}

// The same word can be a verb or a title: "misses jones" becomes "mrs. jones", but "she misses
// john" stays although a name follows. "saints" must not be cut into "saint" and a leftover
// letter. The last two rows cover fixed phrases that have a written form of their own.
TEST_F(SpokenSentencesTest, TitlesOnlyBeforeANameAndWholeWords) {
    const Case cases[] = {
        {"he misses her", "he misses her"},
        {"she misses john", "she misses john"},
        {"he misses the bus every day", "he misses the bus every day"},
        {"the saints won", "the saints won"},
        {"the doctor is in", "the doctor is in"},
        {"doctor smith will see you now", "dr. smith will see you now"},
        {"mister jones and misses jones", "mr. jones and mrs. jones"},
        {"saint louis is nice", "st. louis is nice"},
        {"for example the saints", "e.g. the saints"},
        {"seven eleven", "7-eleven"},
    };
    expect_all(std::begin(cases), std::end(cases));
}

// "second" can be a unit of time or a rank, so the plain sentence form leaves it alone unless a
// month makes it a date, as in "the second of june".
TEST_F(SpokenSentencesTest, SecondStaysAWordByDefault) {
    const Case cases[] = {
        {"wait a second", "wait a second"},
        {"he came second", "he came second"},
        {"i need a second opinion", "i need a second opinion"},
        {"the second of june", "june 2"},
    };
    expect_all(std::begin(cases), std::end(cases));
    // The same words through the call with options, all three passed as 0, do give "2nd". The pair
    // of results shows that the default depends on an option and not on the reading of the word
    // itself.
    char* unguarded = textproc_normalize_sentence_with_options("wait a second", 0, 0, 0);
    // ASSERT leaves the test on a null result, so the comparison and the release below run with a
    // real string.
    ASSERT_NE(unguarded, nullptr);
    EXPECT_STREQ(unguarded, "wait a 2nd");
    textproc_free_string(unguarded);
}

// A rule gives back every word it does not write: a joining word after a time stays.
TEST_F(SpokenSentencesTest, NoWordIsLost) {
    // The risk is a joining word that a number or time could take in: "and" belongs to "two
    // hundred and fifty" but not to "half past two and we left". Each row has words after the
    // converted part that must come through unchanged.
    const Case cases[] = {
        {"half past two and we left", "2:30 and we left"},
        {"i paid twenty dollars and left", "i paid $20 and left"},
        {"at five thirty p m and then home", "at 5:30 p.m. and then home"},
        {"a hundred people came", "100 people came"},
    };
    expect_all(std::begin(cases), std::end(cases));
}

// A number before a street's name is a house number, never a clock time.
TEST_F(SpokenSentencesTest, AddressesBeforeTimes) {
    // "four fifty six" is 4 followed by 56, written 456 in front of a street's name. "four fifty p
    // m" starts with the same words, yet the spoken "p m" makes it a time. "one way street" holds
    // a number word that is no house number and stays as it is.
    const Case cases[] = {
        {"he lives at four fifty six oak street", "he lives at 456 oak street"},
        {"she lives at one twenty three main street", "she lives at 123 main street"},
        {"it is a one way street", "it is a one way street"},
        {"meet me at four fifty p m", "meet me at 4:50 p.m."},
    };
    expect_all(std::begin(cases), std::end(cases));
}

// Said punctuation and written marks sit on the word before them.
TEST_F(SpokenSentencesTest, PunctuationSticksToItsWord) {
    // A mark touching a word must not hide the number in it, so "thirty two?" still becomes "32?".
    // A named mark in mid-sentence may instead stand alone, as in "the . moved", and dots already
    // written as a separate word keep the spaces around them.
    const Case cases[] = {
        {"yes comma please period", "yes, please."},
        {"thirty two?", "32?"},
        {"he said hello comma how are you question mark", "he said hello, how are you?"},
        {"wait colon this is it exclamation mark", "wait: this is it!"},
        {"the dot moved", "the . moved"},
        {"well ... okay", "well ... okay"},
    };
    expect_all(std::begin(cases), std::end(cases));
}

// A lone "one" or "first" in its idioms stays a word; counted, it is a digit.
TEST_F(SpokenSentencesTest, ProseWordsStayWords) {
    // Contrasting rows mark the border: "one apple" is a count and becomes 1, while "one of us"
    // and "one by one" stay. "first" stays in "at first" but turns into a day before "of may".
    const Case cases[] = {
        {"one of us", "one of us"},
        {"no one came", "no one came"},
        {"the first thing", "the first thing"},
        {"it was a one off", "it was a one off"},
        {"once upon a time", "once upon a time"},
        {"one by one they left", "one by one they left"},
        {"at first i was scared", "at first i was scared"},
        {"give me one apple", "give me 1 apple"},
        {"the first of may", "may 1"},
        {"he is the twenty first person", "he is the 21st person"},
    };
    expect_all(std::begin(cases), std::end(cases));
}

// Both spoken orders, "march third" and "the tenth of june", are written with the month first, and
// the "the" before the day is dropped. A comma separates day and year, but month and year alone
// take none: "january 2020". The month keeps the casing of the input, as "July" shows.
TEST_F(SpokenSentencesTest, DatesAsWritten) {
    const Case cases[] = {
        {"march third twenty twenty four", "march 3, 2024"},
        {"the tenth of june", "june 10"},
        {"we met on the fourth of July twenty twenty", "we met on July 4, 2020"},
        {"we met on june first", "we met on june 1"},
        {"in january twenty twenty", "in january 2020"},
    };
    expect_all(std::begin(cases), std::end(cases));
}

// Numbers as recognisers write them: hyphenated words, decimals without a whole part, digits
// said one by one in telephone form.
TEST_F(SpokenSentencesTest, NumbersAsRecognisersWriteThem) {
    // In "zero one nine nine" the zero has to survive, giving 0199, which a numeric value would
    // shorten to 199. Seven digits are grouped 3-4 and ten digits 3-3-4. A hyphen is opened only
    // where the parts are numbers, so "well-known" keeps its own, and a decimal said without a
    // whole part gains a leading 0.
    const Case cases[] = {
        {"thirty-five people", "35 people"},
        {"ninety-nine percent", "99%"},
        {"the twenty-first century", "the 21st century"},
        {"the well-known fact", "the well-known fact"},
        {"point two five", "0.25"},
        {"add point five liters", "add 0.5 l"},
        {"five five five zero one nine nine", "555-0199"},
        {"call five five five zero one nine nine now", "call 555-0199 now"},
        {"my number is five five five one two three four five six seven", "my number is 555-123-4567"},
        {"call nine one one", "call 911"},
    };
    expect_all(std::begin(cases), std::end(cases));
}

// The single-span form reads one expression: the same values, and whole words only.
TEST_F(SpokenSentencesTest, SingleSpansOfTheSameFaults) {
    // The two forms differ on purpose in some rows: "five and ten" is not one expression, so it
    // comes back unchanged here, while the sentence form writes both numbers in "between five and
    // ten".
    const Case cases[] = {
        {"a hundred", "100"},
        {"one million two hundred thousand", "1200000"},
        {"he misses her", "he misses her"},
        {"the saints won", "the saints won"},
        {"fifty percent", "50%"},
        {"five thirty p m", "5:30 p.m."},
        {"john at example dot com", "john@example.com"},
        {"twenty twenty", "2020"},
        {"five and ten", "five and ten"},
        {"second", "2nd"},  // no guard in the single span
        {"thirty-five", "35"},
        {"thirty two?", "32?"},
        {"point two five", "0.25"},
        {"the tenth of june", "june 10"},
    };
    // expect_all goes through the sentence form, so this loop calls the single-span function
    // itself and frees each result. A null result ends the whole test at that row, unlike a wrong
    // text, after which the loop continues.
    for (const Case& c : cases) {
        char* written = textproc_normalize(c.spoken);
        ASSERT_NE(written, nullptr) << c.spoken;
        EXPECT_STREQ(written, c.written) << c.spoken;
        textproc_free_string(written);
    }
}

}  // namespace
