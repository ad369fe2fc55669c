/*
 * Pins the exact output of the English text normalizer, blank for blank, with tables of inputs and
 * expected strings. The first tests run the three text steps one at a time, then chained through
 * `normalize`; later ones call the helpers that build dollar amounts, fractions, ordinals, years
 * and cardinals. Doubled blanks in the expectations are deliberate: a step pads its result with
 * blanks, and a later step pads the digits inside it again. The last test compares results from
 * several threads with a single-threaded pass.
 */
#include "engine/tts-luxtts/luxtts_english_normalizer.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace coravox {
namespace {


// One row of a string-to-string table. Both strings hold UTF-8, and `expected` is compared in
// full, so a lost or extra blank fails the row.
struct LuxTtsNormalizerTextCase {
    std::string input;
    std::string expected;
};

// Three dots collapse into the single character U+2026, and a fourth one stays behind it:
// "four...." ends in the ellipsis plus ".". An ellipsis already in the text is kept, not turned
// back into dots.
TEST(LuxTtsEnglishNormalizerTest, PunctuationFoldsToAscii) {
    const std::vector<LuxTtsNormalizerTextCase> cases{
        {"\u201CHi\u201D\u2026 \u2018yes\u2019\u3002", "\"Hi\"\u2026 'yes'."},
        {"wait...", "wait\u2026"},
        {"a\uFF0Cb\uFF01c\uFF1Fd\uFF1Be\uFF1Af\u3001g", "a,b!c?d;e:f,g"},
        {"it\u2019s", "it's"},
        {"so\u22EF", "so\u2026"},
        {"so\u00B7\u00B7\u00B7", "so\u2026"},
        {"so\u30FB\u30FB\u30FB", "so\u2026"},
        // Two middle dots are no ellipsis.
        {"a\u00B7\u00B7b", "a\u00B7\u00B7b"},
        {"four....", "four\u2026."},
        {"plain text, nothing to fold.", "plain text, nothing to fold."},
    };
    for (const LuxTtsNormalizerTextCase& c : cases) {
        EXPECT_EQ(LuxTtsEnglishNormalizer::normalizePunctuation(c.input), c.expected) << c.input;
    }
}

// Just the letters are replaced, so the dot after an abbreviation survives: "Dr." becomes
// "doctor.". The replacement is lower case whatever the input's case, as "DRS" shows.
TEST(LuxTtsEnglishNormalizerTest, AbbreviationsExpandOnWholeWordsInAnyCase) {
    const std::vector<LuxTtsNormalizerTextCase> cases{
        {"Dr. Smith", "doctor. Smith"},
        {"DRS", "doctors"},
        {"Drs. Who", "doctors. Who"},
        {"Main St", "Main saint"},
        {"btw", "by the way"},
        {"Mr. and Mrs. Jones", "mister. and misess. Jones"},
        {"Acme Co. Ltd.", "Acme company. limited."},
        {"Lt. Col. Hon. Sgt. Capt. Jr.",
         "lieutenant. colonel. honorable. sergeant. captain. junior."},
        {"Gen. Maj. Rev. Esq. Ft. Knox etc.",
         "general. major. reverend. esquire. fort. Knox et cetera."},
        // Word boundaries keep the letters inside longer words and ordinals.
        {"21st Drive, cost, doctor", "21st Drive, cost, doctor"},
        {"a quiet street", "a quiet street"},
    };
    for (const LuxTtsNormalizerTextCase& c : cases) {
        EXPECT_EQ(LuxTtsEnglishNormalizer::expandAbbreviations(c.input), c.expected) << c.input;
    }
}

// Blanks show which steps touched a number. "$1" first becomes " 1 dollar ", then its 1 becomes "
// one ", giving two blanks on both sides of the word; "$0" is already words after the first step
// and keeps single blanks. Grouping commas go before the value is read, so "1,234" is 1234 and
// falls under the year reading, while 12345 is spelled as a cardinal. The ordinal suffix must be
// lower case: "1ST" reads just its digit.
TEST(LuxTtsEnglishNormalizerTest, NumbersAreSpelledOut) {
    const std::vector<LuxTtsNormalizerTextCase> cases{
        {"12,345", " twelve thousand, three hundred forty-five "},
        {"1,234", " twelve thirty-four "},
        {"12", " twelve "},
        {"1,000,000", " one million "},
        {"\u00A35", " five  pounds"},
        {"$1", "  one  dollar "},
        {"$0.01", "  one  cent "},
        {"$.5", "  five  cents "},
        {"$0", " zero dollars "},
        {"$12.50", "  twelve  dollars,  fifty  cents "},
        {"1/2", " one half "},
        {"3/4", " three quarters "},
        {"1/3", " one third "},
        {"24/7", " twenty-four seventh "},
        {"3/5", " three fifth "},
        {"3.14", " three  point  fourteen "},
        {"12.5%", " twelve  point  five  percent"},
        {"50%", " fifty  percent"},
        {"21st", " twenty-first "},
        {"100th", " one hundredth "},
        {"2st", " second "},
        {"1ST", " one ST"},
        {"2000", " two thousand "},
        {"2005", " two thousand five "},
        {"2010", " twenty ten "},
        {"1005", " ten oh five "},
        {"3000", " three thousand "},
        {"1984", " nineteen eighty-four "},
        {"12345678901234567890",
         " one two three four five six seven eight nine zero one two three four five six seven eight nine zero "},
        // One past the largest signed 64-bit value is read digit by digit too.
        {"9223372036854775808",
         " nine two two three three seven two zero three six eight five four seven seven five eight zero eight "},
        {"no digits at all", "no digits at all"},
    };
    for (const LuxTtsNormalizerTextCase& c : cases) {
        EXPECT_EQ(LuxTtsEnglishNormalizer::normalizeNumbers(c.input), c.expected) << c.input;
    }
}

// " one one ... one " for `count` ones: how a run too long for a number is read.
std::string luxTtsOnes(std::size_t count) {
    std::string words;
    for (std::size_t i = 0; i < count; ++i) words += " one";
    // The closing blank is added once, after the loop, so two ones give " one one " and a caller
    // can append "quarters " or " point " directly.
    return words + " ";
}

// A match of a number step begins where a run of its characters begins; the readings are those of
// a search from every character, near the run's edges and in runs thousands of digits long.
TEST(LuxTtsEnglishNormalizerTest, NumberStepsMatchFromTheStartOfARun) {
    // A signed 64-bit value has at most 19 digits, so a run this long has to take the
    // digit-by-digit reading.
    const std::string ones(5'000, '1');
    // With "5%" appended, the commas drop out and the whole becomes one run of 2,501 digits, read
    // as 2,500 ones and a five.
    std::string onesAndCommas;
    for (int i = 0; i < 2'500; ++i) onesAndCommas += "1,";
    // The rows fix where a match may start and which step wins. A leading comma is no part of a
    // percentage, but commas between digits are dropped, so "1,,5%" is 15 percent. A dot right
    // before "%" blocks the percent reading. Fractions are taken before ordinals: "4/4th" uses up
    // 4/4 and leaves "th". An ordinal too long to parse is put back unchanged between blanks, and
    // the last step then reads its digits, hence the extra blank in front of the ones.
    const std::vector<LuxTtsNormalizerTextCase> cases{
        {"1.2.3%", " one  point  two  point  three  percent"},
        {"up ,5% now", "up , five  percent now"},
        {"1,,5%", " fifteen  percent"},
        {"5.%", " five .%"},
        {".5%", ". five  percent"},
        {"1.5.%", " one  point  five .%"},
        {"12%%", " twelve  percent%"},
        {"10,000%", " ten thousand  percent"},
        {"12/34/56", " twelve thirty-fourth / fifty-six "},
        {"x12/4", "x twelve quarters "},
        {"3.14.15", " three  point  fourteen  point  fifteen "},
        {"v1.2.3.", "v one  point  two  point  three ."},
        {"1..2", " one .. two "},
        {"1st2nd", " first  second "},
        {"4/4th", " four quarters th"},
        {"21st/2", " twenty-first / two "},
        {ones, luxTtsOnes(5'000)},
        {ones + "%", luxTtsOnes(5'000) + " percent"},
        {ones + " or 5%", luxTtsOnes(5'000) + " or  five  percent"},
        {ones + "/4", luxTtsOnes(5'000) + "quarters "},
        {ones + ".5", luxTtsOnes(5'000) + " point  five "},
        {ones + "th", " " + luxTtsOnes(5'000) + "th "},
        {onesAndCommas + "5%", luxTtsOnes(2'500) + "five  percent"},
    };
    for (const LuxTtsNormalizerTextCase& c : cases) {
        // The input is cut to 40 characters because some rows are thousands long; `substr` accepts
        // shorter inputs and returns them whole.
        EXPECT_EQ(LuxTtsEnglishNormalizer::normalizeNumbers(c.input), c.expected) << c.input.substr(0, 40);
    }
}

// Folding comes first, so a full-width mark after a number is already ASCII when the digits are
// read. In "1ST" no word boundary separates the digit from the letters, so the abbreviation step
// leaves "ST" alone instead of making it "saint".
TEST(LuxTtsEnglishNormalizerTest, NormalizeRunsPunctuationAbbreviationsThenNumbers) {
    const std::vector<LuxTtsNormalizerTextCase> cases{
        {"Dr. Smith paid $12.50 on the 3rd, \u201Cwow\u201D...",
         "doctor. Smith paid   twelve  dollars,  fifty  cents  on the  third , \"wow\"\u2026"},
        {"$0.01", "  one  cent "},
        {"24/7", " twenty-four seventh "},
        {"1ST", " one ST"},
        {"In 2010\u3002", "In  twenty ten ."},
        {"St. John\u2019s 1005 tasks", "saint. John's  ten oh five  tasks"},
        {"12345678901234567890\uFF01",
         " one two three four five six seven eight nine zero one two three four five six seven eight nine zero !"},
        {"Nothing to change here, Mister.", "Nothing to change here, Mister."},
        // Positions count UTF-16 units: text beyond the basic plane before a number stays whole.
        {"\U0001F600 5 caf\u00E9 21st \U0001F600",
         "\U0001F600  five  caf\u00E9  twenty-first  \U0001F600"},
    };
    for (const LuxTtsNormalizerTextCase& c : cases) {
        EXPECT_EQ(LuxTtsEnglishNormalizer::normalize(c.input), c.expected) << c.input;
    }
}

// The amount comes without its dollar sign, and its digits stay digits for the last number step to
// spell; a zero amount is the exception and comes back as words. One dollar or one cent takes the
// singular, an empty part after the dot adds no cents, and an amount with two dots is kept as
// written before "dollars".
TEST(LuxTtsEnglishNormalizerTest, DollarAmounts) {
    const std::vector<LuxTtsNormalizerTextCase> cases{
        {"1", " 1 dollar "},
        {"2", " 2 dollars "},
        {"0.01", " 1 cent "},
        {".5", " 5 cents "},
        {"1.5", " 1 dollar, 5 cents "},
        {"2.01", " 2 dollars, 1 cent "},
        {"5.", " 5 dollars "},
        {"0", " zero dollars "},
        {"0.00", " zero dollars "},
        {"1.2.3", " 1.2.3 dollars "},
        // A part past 64 bits stays as written, for the digit-by-digit reading of the last step.
        {"99999999999999999999.25", " 99999999999999999999 dollars, 25 cents "},
        {"12345678901234567890", " 12345678901234567890 dollars "},
        {"5.12345678901234567890", " 5 dollars, 12345678901234567890 cents "},
        {"0.12345678901234567890", " 12345678901234567890 cents "},
    };
    for (const LuxTtsNormalizerTextCase& c : cases) {
        EXPECT_EQ(LuxTtsEnglishNormalizer::expandDollars(c.input), c.expected) << c.input;
    }
}

// In these rows the denominators 2 and 4 use "half" and "quarter", with a plural when the
// numerator is above one. Other denominators are the plain ordinal with no plural, so 3/5 gives
// "three fifth".
TEST(LuxTtsEnglishNormalizerTest, Fractions) {
    struct Case {
        std::int64_t numerator;
        std::int64_t denominator;
        std::string expected;
    };
    const std::vector<Case> cases{
        {1, 2, " one half "},         {1, 4, " one quarter "},     {3, 4, " three quarters "},
        {5, 2, " five halves "},      {1, 3, " one third "},       {24, 7, " twenty-four seventh "},
        {3, 5, " three fifth "},      {2, 20, " two twentieth "},  {1, 100, " one one hundredth "},
        {0, 1, " zero first "},       {7, 12, " seven twelfth "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LuxTtsEnglishNormalizer::expandFraction(c.numerator, c.denominator), c.expected)
            << c.numerator << "/" << c.denominator;
    }
}

TEST(LuxTtsEnglishNormalizerTest, WrittenFractionsPast64BitsAreReadDigitByDigit) {
    EXPECT_EQ(LuxTtsEnglishNormalizer::expandFraction("3", "4"), " three quarters ");
    EXPECT_EQ(LuxTtsEnglishNormalizer::expandFraction("1", "2"), " one half ");
    EXPECT_EQ(LuxTtsEnglishNormalizer::expandFraction("24", "7"), " twenty-four seventh ");
    // The oversized numerator is no single value, yet it still takes the plural "quarters".
    EXPECT_EQ(LuxTtsEnglishNormalizer::expandFraction("12345678901234567890", "4"),
              " one two three four five six seven eight nine zero one two three four five six seven eight nine zero "
              "quarters ");
    // In a denominator read digit by digit, the last word alone turns ordinal: the closing "zero"
    // becomes "zeroth".
    EXPECT_EQ(LuxTtsEnglishNormalizer::expandFraction("1", "12345678901234567890"),
              " one one two three four five six seven eight nine zero one two three four five six seven eight nine "
              "zeroth ");
}

// Unlike the number steps, this helper adds no blanks around its result. It uses the cardinal, not
// the year reading, so 1001st is "one thousand, first". A token whose number does not parse comes
// back unchanged.
TEST(LuxTtsEnglishNormalizerTest, Ordinals) {
    const std::vector<LuxTtsNormalizerTextCase> cases{
        {"21st", "twenty-first"},
        {"100th", "one hundredth"},
        {"2st", "second"},
        {"12th", "twelfth"},
        {"11th", "eleventh"},
        {"30th", "thirtieth"},
        {"0th", "zeroth"},
        {"1001st", "one thousand, first"},
        // A numeric run that is not made of ASCII digits does not parse, nor does an empty one.
        {"\u0663rd", "\u0663rd"},
        {"st", "st"},
        {"99999999999999999999th", "99999999999999999999th"},
    };
    for (const LuxTtsNormalizerTextCase& c : cases) {
        EXPECT_EQ(LuxTtsEnglishNormalizer::expandOrdinal(c.input), c.expected) << c.input;
    }
}

// A year is read as two pairs of digits: 1984 splits into 19 and 84. A second pair below ten gets
// "oh" (1905), and a zero pair becomes "hundred" (1900). 2000 to 2009 are exceptions and read "two
// thousand" plus the digit. 1000 and 3000 lie just outside the range and check its edges.
TEST(LuxTtsEnglishNormalizerTest, NumbersFrom1001To2999ReadAsYears) {
    struct Case {
        std::int64_t value;
        std::string expected;
    };
    const std::vector<Case> cases{
        {1000, " one thousand "},
        {1001, " ten oh one "},
        {1100, " eleven hundred "},
        {1900, " nineteen hundred "},
        {1905, " nineteen oh five "},
        {1984, " nineteen eighty-four "},
        {2000, " two thousand "},
        {2001, " two thousand one "},
        {2009, " two thousand nine "},
        {2010, " twenty ten "},
        {2024, " twenty twenty-four "},
        {2999, " twenty-nine ninety-nine "},
        {3000, " three thousand "},
        {0, " zero "},
        {-5, " minus five "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LuxTtsEnglishNormalizer::expandNumber(c.value), c.expected) << c.value;
    }
}

// Words are built from groups of three digits, joined by commas, and a zero group is left out:
// 1,000,001 is "one million, one". Trillion is the largest scale, so the count in front of it can
// itself run to thousands and millions, as 10^15 and the 64-bit limits show.
TEST(LuxTtsEnglishNormalizerTest, CardinalWords) {
    struct Case {
        std::int64_t value;
        std::string expected;
    };
    const std::vector<Case> cases{
        {0, "zero"},
        {7, "seven"},
        {19, "nineteen"},
        {20, "twenty"},
        {42, "forty-two"},
        {99, "ninety-nine"},
        {100, "one hundred"},
        {105, "one hundred five"},
        {999, "nine hundred ninety-nine"},
        {1000, "one thousand"},
        {1001, "one thousand, one"},
        {2000000, "two million"},
        {1234567, "one million, two hundred thirty-four thousand, five hundred sixty-seven"},
        {1000000000000, "one trillion"},
        {1000000000000000, "one thousand trillion"},
        {-42, "minus forty-two"},
        {-1000001, "minus one million, one"},
        {std::numeric_limits<std::int64_t>::max(),
         "nine million, two hundred twenty-three thousand, three hundred seventy-two trillion, "
         "thirty-six billion, eight hundred fifty-four million, seven hundred seventy-five "
         "thousand, eight hundred seven"},
        // The magnitude of the smallest value is one more than the largest value.
        {std::numeric_limits<std::int64_t>::min(),
         "minus nine million, two hundred twenty-three thousand, three hundred seventy-two "
         "trillion, thirty-six billion, eight hundred fifty-four million, seven hundred "
         "seventy-five thousand, eight hundred eight"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LuxTtsEnglishNormalizer::numberToWords(c.value), c.expected) << c.value;
    }
}

// Just the last word changes, whether a blank or a hyphen stands before it. Irregular forms such
// as "first" and "twelfth" sit beside the regular "th" and the "y" to "ieth" change in
// "twentieth".
TEST(LuxTtsEnglishNormalizerTest, OrdinalOfCardinalWords) {
    const std::vector<LuxTtsNormalizerTextCase> cases{
        {"one", "first"},
        {"two", "second"},
        {"three", "third"},
        {"five", "fifth"},
        {"eight", "eighth"},
        {"nine", "ninth"},
        {"twelve", "twelfth"},
        {"four", "fourth"},
        {"zero", "zeroth"},
        {"twenty", "twentieth"},
        {"one hundred", "one hundredth"},
        {"twenty-one", "twenty-first"},
        {"ninety-nine", "ninety-ninth"},
        {"one thousand, one", "one thousand, first"},
        {"minus two", "minus second"},
    };
    for (const LuxTtsNormalizerTextCase& c : cases) {
        EXPECT_EQ(LuxTtsEnglishNormalizer::ordinalWords(c.input), c.expected) << c.input;
    }
}

TEST(LuxTtsEnglishNormalizerTest, SameResultsFromManyThreadsAtOnce) {
    const std::vector<std::string> inputs{
        "Dr. Smith paid $12.50 on the 3rd...", "24/7 and 12.5%", "In 2010, 1,234 St. people",
        "\u00A35 btw \u201Cok\u201D", "12345678901234567890 and 21st",
    };
    // Filled completely before a worker starts and only read afterwards, so the threads can share
    // it without a lock.
    std::vector<std::string> expected;
    for (const std::string& input : inputs) {
        expected.push_back(LuxTtsEnglishNormalizer::normalize(input));
    }

    constexpr int threadCount = 8;
    // Sized up front with one slot per thread; a worker writes its own slot alone, so the counters
    // need no atomics.
    std::vector<int> mismatches(threadCount, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        // `t` is captured by value because the loop goes on changing it while the threads run; the
        // rest is shared by reference.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                for (std::size_t i = 0; i < inputs.size(); ++i) {
                    if (LuxTtsEnglishNormalizer::normalize(inputs[i]) != expected[i]) {
                        ++mismatches[t];
                    }
                }
            }
        });
    }
    // Joining makes the counters readable here and keeps the captured locals alive until the last
    // worker is done. Destroying a thread that was not joined would end the process.
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < threadCount; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    // One literal result is checked too, since the comparisons above would also pass if the
    // function were consistently wrong.
    EXPECT_EQ(expected[1], " twenty-four seventh  and  twelve  point  five  percent");
}

}  // namespace
}  // namespace coravox
