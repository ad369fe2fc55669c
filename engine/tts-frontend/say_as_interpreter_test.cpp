/*
 * Checks interpret through its public signature with tables of input and expected words, one test
 * per class or group of related classes. The table tests hand their rows to expectSayAsReadings,
 * which compares exact strings, so spaces and letter case count. The last test calls interpret
 * from several threads at once to exercise the formatter they share. Expected number words rely on
 * the spell-out rules of the ICU library in use.
 */
#include "engine/tts-frontend/say_as_interpreter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace coravox {
namespace {

// One row of a table: the three arguments of interpret and the exact text it must return. The
// fields are filled by position, so their order must match the braces in the tables.
struct SayAsCase {
    std::string content;
    std::string interpretAs;
    // nullopt has the same effect as leaving the argument out; dates then read as month, day,
    // year.
    std::optional<std::string> format;
    std::string expected;
};

// Uses EXPECT_EQ rather than an assertion that stops, so one failing row does not hide the rows
// after it. Failures are reported at this shared line, and the message therefore repeats the row's
// content, class and format to identify it.
void expectSayAsReadings(const std::vector<SayAsCase>& cases) {
    for (const auto& c : cases) {
        // The format is passed on as a view into the row's own string, which lives for the whole
        // call.
        EXPECT_EQ(SayAsInterpreter::interpret(c.content, c.interpretAs, c.format), c.expected)
            << "content \"" << c.content << "\" as \"" << c.interpretAs << "\" format \""
            << c.format.value_or("(none)") << "\"";
    }
}

// The first two rows vary the case and the blanks of the class name. The last four use classes
// that interpret does not know, among them the empty one, and keep their outer blanks to show that
// the untouched content is returned, not the trimmed copy.
TEST(SayAsInterpreter, ClassIsCaselessAndTrimmedAndUnknownClassesKeepTheContent) {
    expectSayAsReadings({
        {"21st", "Ordinal ", std::nullopt, "twenty-first"},
        {"12", "\tCARDINAL", std::nullopt, "twelve"},
        {"12", "number", std::nullopt, "twelve"},
        {"ab", "spell-out", std::nullopt, "a b"},
        {"  12 ", "verbatim", std::nullopt, "  12 "},
        {" $5 ", "currency", std::nullopt, " $5 "},
        {" 1 Main St ", "address", std::nullopt, " 1 Main St "},
        {" 12 ", "", std::nullopt, " 12 "},
    });
}

TEST(SayAsInterpreter, CardinalReadsDecimalsWithPointAndSignAndOtherwiseKeepsNumberCharacters) {
    expectSayAsReadings({
        {"007", "cardinal", std::nullopt, "seven"},
        {"+5", "cardinal", std::nullopt, "five"},
        {"-0", "cardinal", std::nullopt, "zero"},
        {"", "cardinal", std::nullopt, ""},
        {"  21  ", "cardinal", std::nullopt, "twenty-one"},
        {"1,234", "cardinal", std::nullopt, "one thousand two hundred thirty-four"},
        // A decimal keeps its point and its sign; the fraction is read digit by digit.
        {"3.5", "cardinal", std::nullopt, "three point five"},
        {"-0.25", "cardinal", std::nullopt, "minus zero point two five"},
        {"+12.50", "cardinal", std::nullopt, "twelve point five zero"},
        {" 21.07 ", "number", std::nullopt, "twenty-one point zero seven"},
        {"1,234.5", "cardinal", std::nullopt, "one thousand two hundred thirty-four point five"},
        {"-1,000,000.1", "cardinal", std::nullopt, "minus one million point one"},
        // A full stop after a whole number is no decimal point; a whole part beyond 64 bits stays.
        {"5.", "cardinal", std::nullopt, "five"},
        {"99999999999999999999.5", "cardinal", std::nullopt, "99999999999999999999.5"},
        {"-7", "cardinal", std::nullopt, "minus seven"},
        {"5-3", "cardinal", std::nullopt, "5-3"},
        // A fraction without a whole part is read from its point.
        {".5", "cardinal", std::nullopt, "point five"},
        {"-.5", "cardinal", std::nullopt, "minus point five"},
        {"+.25", "cardinal", std::nullopt, "point two five"},
        {".", "cardinal", std::nullopt, "."},
        // The minus sign U+2212 is a sign as "-" is.
        {"\u22124", "cardinal", std::nullopt, "minus four"},
        {"\u22120.5", "cardinal", std::nullopt, "minus zero point five"},
        {"\u2212.5", "cardinal", std::nullopt, "minus point five"},
        {"\u22121,234", "cardinal", std::nullopt, "minus one thousand two hundred thirty-four"},
        {"5\u22123", "cardinal", std::nullopt, "5\u22123"},
        {"\u2212", "cardinal", std::nullopt, "\u2212"},
        {"abc", "cardinal", std::nullopt, "abc"},
        // Arabic-Indic digits are number characters but not ASCII digits.
        {"\u0663", "cardinal", std::nullopt, "\u0663"},
        // A superscript is a number character too, and then fails the integer reading.
        {"2\u00b2", "cardinal", std::nullopt, "2\u00b2"},
        {"\u00a012\u00a0", "cardinal", std::nullopt, "twelve"},
        {"99999999999999999999", "cardinal", std::nullopt, "99999999999999999999"},
        {"1000000", "cardinal", std::nullopt, "one million"},
        // Exact as a 64-bit integer; read through a double this comes out wrong.
        {"1000000000000000000", "cardinal", std::nullopt, "1,000,000,000,000,000,000"},
        {"999999999999999999", "cardinal", std::nullopt,
         "nine hundred ninety-nine quadrillion nine hundred ninety-nine trillion nine hundred "
         "ninety-nine billion nine hundred ninety-nine million nine hundred ninety-nine thousand "
         "nine hundred ninety-nine"},
        {"9223372036854775807", "cardinal", std::nullopt, "9,223,372,036,854,775,807"},
        {"-9223372036854775808", "cardinal", std::nullopt, "minus 9,223,372,036,854,775,808"},
    });
}

// Values from 1 to 19 come straight from the table, so 111, 112, 113 and 1012 are the rows that
// reach the teen rewriting. "0" lies outside the table and gets a plain "th" after "zero". 40, 58,
// 65 and 99 each use a different ending row, and 100 shows that remainder 0 without a final "y"
// falls through to "th". For 10^18 the speller gives digits, so "th" follows the last zero. " -5th
// " comes back trimmed, unlike unreadable content of class "year".
TEST(SayAsInterpreter, OrdinalsFromSmallTableTeensAndEndings) {
    expectSayAsReadings({
        {"111", "ordinal", std::nullopt, "one hundred eleventh"},
        {"112", "ordinal", std::nullopt, "one hundred twelfth"},
        {"113", "ordinal", std::nullopt, "one hundred thirteenth"},
        {"3rd", "ordinal", std::nullopt, "third"},
        {"0", "ordinal", std::nullopt, "zeroth"},
        {"12", "ordinal", std::nullopt, "twelfth"},
        {"19", "ordinal", std::nullopt, "nineteenth"},
        {"21st", "ordinal", std::nullopt, "twenty-first"},
        {"22", "ordinal", std::nullopt, "twenty-second"},
        {"23", "ordinal", std::nullopt, "twenty-third"},
        {"24", "ordinal", std::nullopt, "twenty-fourth"},
        {"40", "ordinal", std::nullopt, "fortieth"},
        {"58", "ordinal", std::nullopt, "fifty-eighth"},
        {"65", "ordinal", std::nullopt, "sixty-fifth"},
        {"99", "ordinal", std::nullopt, "ninety-ninth"},
        {"100", "ordinal", std::nullopt, "one hundredth"},
        {"102", "ordinal", std::nullopt, "one hundred second"},
        {"1000000", "ordinal", std::nullopt, "one millionth"},
        {"1012", "ordinal", std::nullopt, "one thousand twelfth"},
        // A negative number has no ordinal: it comes back as written.
        {"-3", "ordinal", std::nullopt, "-3"},
        {" -5th ", "ordinal", std::nullopt, "-5th"},
        {"\u22123", "ordinal", std::nullopt, "\u22123"},
        {"+3", "ordinal", std::nullopt, "third"},
        {"1000000000000000000", "ordinal", std::nullopt, "1,000,000,000,000,000,000th"},
        {"first", "ordinal", std::nullopt, "first"},
        {" x ", "ordinal", std::nullopt, "x"},
    });
}

// 987 and 12000 lie on either side of the four-digit range and read as cardinals. 1000, 1900 and
// 3000 take "hundred", with 2000 as the exception; 2005 and 1905 have the same last digits but
// differ because 2001 to 2009 are read without "oh", and 2010 is the first year after them to be
// split in pairs. " year " has no digits and keeps its blanks.
TEST(SayAsInterpreter, YearsBySplittingIntoCenturyAndRest) {
    expectSayAsReadings({
        {"  1999 ", "year", std::nullopt, "nineteen ninety-nine"},
        {"'99", "year", std::nullopt, "ninety-nine"},
        {" year ", "year", std::nullopt, " year "},
        {"987", "year", std::nullopt, "nine hundred eighty-seven"},
        {"12000", "year", std::nullopt, "twelve thousand"},
        {"1000", "year", std::nullopt, "ten hundred"},
        {"1900", "year", std::nullopt, "nineteen hundred"},
        {"3000", "year", std::nullopt, "thirty hundred"},
        {"2000", "year", std::nullopt, "two thousand"},
        {"2005", "year", std::nullopt, "two thousand five"},
        {"1984", "year", std::nullopt, "nineteen eighty-four"},
        {"2010", "year", std::nullopt, "twenty ten"},
        {"2023", "year", std::nullopt, "twenty twenty-three"},
        {"1905", "year", std::nullopt, "nineteen oh five"},
        {"9999", "year", std::nullopt, "ninety-nine ninety-nine"},
        {"AD 1066", "year", std::nullopt, "ten sixty-six"},
    });
}

// Arabic-Indic digits are skipped by "digits", so a text made of them gives the empty string, as
// letters do. The telephone row drops brackets, blank and hyphen without leaving a pause. In "a
// b" the middle one of the three spaces is the character itself and the outer two are separators.
TEST(SayAsInterpreter, DigitsTelephoneAndCharacters) {
    expectSayAsReadings({
        {"abc", "digits", std::nullopt, ""},
        {"4 0 7-A", "digits", std::nullopt, "four zero seven"},
        {"\u0661\u0662", "digits", std::nullopt, ""},
        {"(555) 123-4567", "telephone", std::nullopt,
         "five five five one two three four five six seven"},
        {"ABC", "characters", std::nullopt, "A B C"},
        {"a b", "characters", std::nullopt, "a   b"},
        {"", "characters", std::nullopt, ""},
        // One string per grapheme cluster: a flag and a combined accent stay whole.
        {"\U0001F1EB\U0001F1F7e\u0301", "characters", std::nullopt,
         "\U0001F1EB\U0001F1F7 e\u0301"},
    });
}

// "13/01/2020" appears under several formats because 13 is no month: it reads as a date under
// "dmy" and comes back as written wherever the month, day, year order applies, including the
// unknown "xyz". "12/25" without a format has one integer too few, while "1/2/2003/9" has one too
// many and ignores the last. In the final two rows the skipped run does not take up a place, so
// the integers after it become day and year.
TEST(SayAsInterpreter, DatesByFormat) {
    expectSayAsReadings({
        {"13/01/2020", "date", std::nullopt, "13/01/2020"},
        {"13/01/2020", "date", "dmy", "thirteenth January twenty twenty"},
        {"12/25/2023", "date", std::nullopt, "December twenty-fifth twenty twenty-three"},
        {"25.12.2023", "date", "DMY", "twenty-fifth December twenty twenty-three"},
        {"2023-12-25", "date", "ymd", "twenty twenty-three December twenty-fifth"},
        {"12/25", "date", "md", "December twenty-fifth"},
        {"25/12", "date", "dm", "twenty-fifth December"},
        {"2024", "date", "y", "twenty twenty-four"},
        {"7", "date", "m", "July"},
        {"13", "date", "m", "13"},
        {"7", "date", "d", "seventh"},
        {"12/25/2023", "date", "xyz", "December twenty-fifth twenty twenty-three"},
        {"13/01/2020", "date", "xyz", "13/01/2020"},
        // The format is lower-cased but not trimmed, so this one reads as "mdy".
        {"13/01/2020", "date", " dmy", "13/01/2020"},
        {"12/25", "date", std::nullopt, "12/25"},
        {"0/5/2020", "date", std::nullopt, "0/5/2020"},
        {"1/2/2003/9", "date", std::nullopt, "January second two thousand three"},
        {" no date ", "date", std::nullopt, "no date"},
        // A run too long for 64 bits is skipped, not counted.
        {"3/99999999999999999999/4/2021", "date", std::nullopt, "March fourth twenty twenty-one"},
        {"2/\u0661\u0662/5/1999", "date", std::nullopt, "February fifth nineteen ninety-nine"},
    });
}

// A quote mark selects the duration reading and a colon the clock reading; "7" has neither and
// stays. 0'0" stays as well, since both parts are zero and nothing is left to say. "10:30 PM"
// stays because "30 PM" is not an integer, which leaves one number where two are needed. In
// "14:45:10" the seconds are dropped.
TEST(SayAsInterpreter, TimesAsDurationsOrClockReadings) {
    expectSayAsReadings({
        {"5'", "time", std::nullopt, "five minutes"},
        {"1'", "time", std::nullopt, "one minute"},
        {"1\"", "time", std::nullopt, "one second"},
        {"2'30\"", "time", std::nullopt, "two minutes thirty seconds"},
        {"0'0\"", "time", std::nullopt, "0'0\""},
        {"7:00", "time", std::nullopt, "seven o'clock"},
        {"7", "time", std::nullopt, "7"},
        {"9:05", "time", std::nullopt, "nine oh five"},
        {"12:00", "time", std::nullopt, "twelve o'clock"},
        {"14:45:10", "time", std::nullopt, "fourteen forty-five"},
        {"10:30 PM", "time", std::nullopt, "10:30 PM"},
        {" 7 : 15 ", "time", std::nullopt, "seven fifteen"},
        {"::7", "time", std::nullopt, "::7"},
        {"x:7:30", "time", std::nullopt, "seven thirty"},
    });
}

// The refused rows fail for different reasons: "3/-4" and "5/0" have a denominator below 1,
// "1/2/3" and "/3" do not split into two pieces, and "x 1/2" has no integer before the fraction or
// in its numerator. "0/3" is plural because just 1 and -1 count as singular. " 2 / 5 " has blanks
// around the slash, so it must not be taken for a whole number followed by a fraction.
TEST(SayAsInterpreter, FractionsWithOptionalWholePart) {
    expectSayAsReadings({
        {"0/3", "fraction", std::nullopt, "zero thirds"},
        {"3/-4", "fraction", std::nullopt, "3/-4"},
        {"1/2/3", "fraction", std::nullopt, "1/2/3"},
        {"1/2", "fraction", std::nullopt, "one half"},
        {"3/2", "fraction", std::nullopt, "three halves"},
        {"1/4", "fraction", std::nullopt, "one quarter"},
        {"3/4", "fraction", std::nullopt, "three quarters"},
        {"2/3", "fraction", std::nullopt, "two thirds"},
        {"1/8", "fraction", std::nullopt, "one eighth"},
        {"1/12", "fraction", std::nullopt, "one twelfth"},
        {"5/21", "fraction", std::nullopt, "five twenty-firsts"},
        {"1 1/2", "fraction", std::nullopt, "one and one half"},
        {"1+1/2", "fraction", std::nullopt, "one and one half"},
        {"+3/4", "fraction", std::nullopt, "three quarters"},
        {"5/0", "fraction", std::nullopt, "5/0"},
        {"/3", "fraction", std::nullopt, "/3"},
        {"x 1/2", "fraction", std::nullopt, "x 1/2"},
        {" 2 / 5 ", "fraction", std::nullopt, "two fifths"},
        {"-1/2", "fraction", std::nullopt, "minus one half"},
        {"-1/3", "fraction", std::nullopt, "minus one third"},
    });
}

TEST(SayAsInterpreter, SharedFormatterGivesTheSameWordsFromManyThreads) {
    std::vector<std::thread> threads;
    // Sized before the first thread starts and not resized afterwards, so the slots stay in place
    // while threads write to them. Each thread counts in its own slot, which needs no lock.
    std::vector<int> failures(6, 0);
    for (std::size_t i = 0; i < failures.size(); ++i) {
        // i is captured by value because the loop goes on changing it while the thread runs.
        threads.emplace_back([&failures, i] {
            for (int k = 0; k < 300; ++k) {
                if (SayAsInterpreter::interpret("1999", "year") != "nineteen ninety-nine" ||
                    SayAsInterpreter::interpret("111", "ordinal") != "one hundred eleventh" ||
                    SayAsInterpreter::interpret("-7", "cardinal") != "minus seven")
                    ++failures[i];
            }
        });
    }
    // Joining comes before the counts are read, so that the threads' writes are finished and
    // visible; destroying a std::thread that is still joinable would also end the program.
    for (auto& t : threads) t.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
}  // namespace coravox
