/*
 * Checks how written clock times become English words, testing parse and also its smaller
 * neighbours time_words and parse_time_number on their own. Each table pairs an input with its
 * expected result, and std::nullopt marks text that must be refused. The checks use EXPECT, so one
 * failing row does not hide the rows after it.
 */
#include "text-normalisation/tn/en/time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace textproc::tn::en::time {
namespace {

// A dot or a bare hour counts as a time only with am or pm: "10.30pm" is read, while "10.30" and
// "5 GMT" are refused. On the full hour a period drops "o'clock" but a zone alone keeps it, so
// "3:00 pm" gives "three PM" and "12:00 gmt" gives "twelve o'clock GMT".
TEST(TimeTest, ParseSpeaksClockTimesWithPeriodsAndZones) {
    const struct {
        const char* text;
        // Out-of-range minutes do not fall back to a ratio: "3:60" is refused although "1:100" is
        // read as one.
        std::optional<std::string> spoken;
    } cases[] = {
        {"3:30 pm", "three thirty PM"},
        {"3:30 PM EST", "three thirty PM EST"},
        {"3:30est", "three thirty EST"},
        {"3:00", "three o'clock"},
        {"3:00 pm", "three PM"},
        {"0:00", "zero o'clock"},
        {"9:05", "nine oh five"},
        {"15:45", "fifteen forty five"},
        {"23:59", "twenty three fifty nine"},
        {"24:00", std::nullopt},
        {"3:60", std::nullopt},
        {"3pm", "three PM"},
        {"3 p.m.", "three PM"},
        {"3 P.M", "three PM"},
        {"9am EST", "nine AM EST"},
        {"9 a.m. e.s.t", "nine AM EST"},
        {"11:15 p.m.utc", "eleven fifteen PM UTC"},
        {"7:45 cst", "seven forty five CST"},
        {"7:45 M.S.T", "seven forty five MST"},
        {"6:10 PST", "six ten PST"},
        {"12:00 gmt", "twelve o'clock GMT"},
        {"  3:30 pm\u00a0", "three thirty PM"},
        {"3 : 30", "three thirty"},
        {"10.30pm", "ten thirty PM"},
        {"12.05 am", "twelve oh five AM"},
        {"10.00 pm", "ten PM"},
        {"10.30", std::nullopt},
        {"10.60pm", std::nullopt},
        {"10.30.15pm", std::nullopt},
        {"24pm", std::nullopt},
        {"pm", std::nullopt},
        {"5 GMT", std::nullopt},
        {"3 am.", std::nullopt},
        {"1:01:01", "one hour one minute and one second"},
        {"3:05:09 pm", "three hours five minutes and nine seconds PM"},
        {"0:00:00", "zero hours zero minutes and zero seconds"},
        {"23:59:60", std::nullopt},
        {"1:2:3:4", std::nullopt},
        // Minutes have two digits; other numbers around one colon are a ratio.
        {"1:1", "one to one"},
        {"16:9", "sixteen to nine"},
        {"1:100", "one to one hundred"},
        {"10:5", "ten to five"},
        {"1:05", "one oh five"},
        {"1:1 pm", std::nullopt},
        {"1:1 EST", std::nullopt},
        {"1:01:1", std::nullopt},
        {"1:1:1", std::nullopt},
        {"3:", std::nullopt},
        {":30", std::nullopt},
        {"3:3a", std::nullopt},
        {"-3:30", std::nullopt},
        {"4294967296:00", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.spoken) << '"' << c.text << '"';
}

TEST(TimeTest, TimeWordsAndTimeNumbers) {
    const struct {
        std::uint32_t hour, minute;
        // Matters only at minute zero, where false leaves the bare hour: "three" instead of "three
        // o'clock".
        bool allow_oclock;
        const char* words;
    } words_cases[] = {
        {3, 45, true, "three forty five"},
        {9, 5, true, "nine oh five"},
        {9, 10, false, "nine ten"},
        {3, 0, true, "three o'clock"},
        {3, 0, false, "three"},
    };
    for (const auto& c : words_cases)
        EXPECT_EQ(time_words(c.hour, c.minute, c.allow_oclock), c.words) << c.hour << ':' << c.minute;

    // The bound is the largest std::uint32_t: 4294967295 passes, and 4294967296 gives nothing
    // rather than wrapping to 0. Outer blanks are dropped, but an inner blank or a sign refuses
    // the text.
    const struct {
        const char* text;
        std::optional<std::uint32_t> value;
    } number_cases[] = {
        {" 07 ", 7u}, {"4294967295", 4294967295u}, {"4294967296", std::nullopt},
        {"", std::nullopt}, {"  ", std::nullopt}, {"1 2", std::nullopt}, {"+1", std::nullopt},
    };
    for (const auto& c : number_cases) EXPECT_EQ(parse_time_number(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
}  // namespace textproc::tn::en::time
