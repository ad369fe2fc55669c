#include "text-normalisation/tn/en/range.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace textproc::tn::en::range {
namespace {

TEST(RangeTest, ParseSpeaksRangesAndPairs) {
    const struct {
        const char* text;
        std::optional<std::string> spoken;
    } cases[] = {
        // "mid-" takes a date or nothing; the prefix is case-sensitive.
        {"mid-1990s", "mid nineteen nineties"},
        {"mid-'80s", "mid eighties"},
        {"mid-2020", "mid twenty twenty"},
        {"mid-January 5, 2020", "mid january fifth, twenty twenty"},
        {"  mid-1990s ", "mid nineteen nineties"},
        {"mid-1995s", std::nullopt},
        {"mid-5", std::nullopt},
        {"mid-", std::nullopt},
        {"Mid-1990s", std::nullopt},  // sides "Mid" and "1990s" read by the hyphen rules
        {"MID-1990s", std::nullopt},

        // "+" between two filled sides: a sum of cardinals or no match at all.
        {"2+3", "two plus three"},
        {"2 + 3", "two plus three"},
        {"-2+-3", "minus two plus minus three"},
        {"1,000+5", "one thousand plus five"},
        {"2+a", std::nullopt},
        {"1+2-3", std::nullopt},  // the "+" decides before the hyphen is looked at
        {"+5", std::nullopt},
        {"5+", std::nullopt},

        // Lower-case "x" between two cardinals; otherwise the hyphen rules go on.
        {"3x4", "three by four"},
        {"10 x 20", "ten by twenty"},
        {"2x-3", "two by minus three"},
        {"2-1.5x", "two to one point five x"},
        {"2x", std::nullopt},
        {"x2", std::nullopt},
        {"3X4", std::nullopt},

        // Money: both sides open with a currency sign.
        {"$5-$10", "five dollars to ten dollars"},
        {"$5 - $10", "five dollars to ten dollars"},
        {"\u00A32.50-\u20AC5", "two pounds fifty pence to five euros"},
        {"\u00A5100-\u20A95000", "one hundred yen to five thousand won"},
        {"$5-10", std::nullopt},
        {"5-$10", std::nullopt},
        {"$5-$", std::nullopt},
        {"US$5-$10", std::nullopt},

        // Times.
        {"10:00-11:30", "ten o'clock to eleven thirty"},
        {"9am-5pm", "nine AM to five PM"},
        {"9:00 am - 5:30 pm EST", "nine AM to five thirty PM EST"},
        {"10:00-5", std::nullopt},

        // A measure on the right needs a cardinal on the left.
        {"5-10 km", "five to ten kilometers"},
        {"5 - 10 km", "five to ten kilometers"},
        {"5-10%", "five to ten percent"},
        {"1-2 s", "one to two seconds"},
        {"5-1 kg", "five to one kilogram"},  // as specified: the unit follows the right side alone
        {"1.5-2 km", std::nullopt},
        {"a-10 km", std::nullopt},
        {"-5 km", std::nullopt},

        // Decades on both sides go to the date rule whole.
        {"1980s-1990s", "nineteen eighties to nineteen nineties"},
        {"'80s-'90s", "eighties to nineties"},
        {"80s-'90s", "eighties to nineties"},
        {"1990s-2000s", "nineteen nineties to two thousands"},
        {"1985s-1990s", std::nullopt},
        {"1980s-1990", std::nullopt},
        {"1980s-95", std::nullopt},

        // A four-digit year on the left; the right is a year only when it has four digits too.
        {"1990-1995", "nineteen ninety to nineteen ninety five"},
        {"1990 - 1995", "nineteen ninety to nineteen ninety five"},
        {"1990-95", "nineteen ninety to ninety five"},
        {"1990-2", "nineteen ninety to two"},
        {"2000-2010", "two thousand to twenty ten"},
        {"1990-095", "nineteen ninety to zero nine five"},
        {"1990-12345", "nineteen ninety to twelve thousand three hundred and forty five"},
        {"0042-0050", "forty two to fifty"},
        {"1990-95a", std::nullopt},
        {"1990-1995-2000", std::nullopt},

        // Anything else: two cardinals around " to ".
        {"10-20", "ten to twenty"},
        {"5 - 10", "five to ten"},
        {"\u00A010\u2003-\u200320 ", "ten to twenty"},
        {"199-200", "one hundred and ninety nine to two hundred"},
        {"1,000-2,000", "one thousand to two thousand"},
        {"5--3", "five to minus three"},
        // Three digits and four: a telephone number, left to the telephone rule.
        {"555-1234", std::nullopt},
        {"-5", std::nullopt},
        {"5-", std::nullopt},
        {"-", std::nullopt},
        {"a-b", std::nullopt},
        {"10-20-30", std::nullopt},
        {"5\u201310", std::nullopt},  // en dash
        {"5\u221210", std::nullopt},  // minus sign
        {"10", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.spoken) << '"' << c.text << '"';
}

}  // namespace
}  // namespace textproc::tn::en::range
