/*
 * Checks the spoken forms of serial codes with two tables of literal rows. The first feeds whole
 * texts to parse and compares the optional it returns, so a refusal is told apart from an empty
 * string. The second gives speak_serial_chunk a string that may already hold text, since that
 * function appends to its argument and picks the spacing by the last character there. A failed
 * expectation prints its input and lets the loop go on to the next row.
 */
#include "text-normalisation/tn/en/serial.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace textproc::tn::en::serial {
namespace {

// The reading a row gets depends on the order in parse: rate, resolution, house number, then
// chunks. "221B" stops at the house number, while "221b" lacks the capital and reaches the chunks,
// where three digits that are not round are spelled out beside a letter. Splitting at "-" limits
// that letter test to one chunk: "123" in "ABC-123" has no letter next to it and reads as a
// number.
TEST(SerialTest, ParseSpeaksMixedCodes) {
    const struct {
        const char* text;
        std::optional<std::string> spoken;
    } cases[] = {
        {"CAT5e", "CAT five e"},
        {"B2B", "B two B"},
        {"F16", "F sixteen"},
        {"X100", "X one hundred"},
        {"X5000", "X five thousand"},
        {"X123", "X one two three"},
        {"X05", "X zero five"},
        // A resolution is said in pairs of digits; other heights are codes like any other.
        {"1080p", "ten eighty p"},
        {"720p", "seven twenty p"},
        {"480p", "four eighty p"},
        {"2160p", "twenty one sixty p"},
        {"1080i", "ten eighty i"},
        {"1081p", "one zero eight one p"},
        {"0720p", "zero seven two zero p"},
        {"4K", "four K"},
        // Three or four digits and a capital are a house or flat number, said in pairs.
        {"221B", "two twenty one B"},
        {"1600A", "sixteen hundred A"},
        {"305C", "three zero five C"},
        {"12B", "twelve B"},
        {"221b", "two two one b"},
        {"0221B", "zero two two one B"},
        // A letter then a number reads letter then number.
        {"A1", "A one"},
        {"B2", "B two"},
        {"Q3", "Q three"},
        {"ABC2", "ABC two"},
        {"AB0", "AB zero"},
        {"a1", "a one"},
        {"A-1", "A-one"},
        {"A10", "A ten"},
        {"A3", "A three"},
        {"ABC-123", "ABC-one hundred twenty three"},
        {"SKU-12345", "SKU-one two three four five"},
        {"1234", "one thousand two hundred thirty four"},
        {"12345", "one two three four five"},
        {"007", "zero zero seven"},
        {"  007\t", "zero zero seven"},
        {"24/7", "twenty four/seven"},
        {"5/h", "five per H"},
        {"5/H", "five per H"},
        {"05/h", "five per H"},
        {"99999999999999999999/h", std::nullopt},
        {"5/hr", "five/hr"},
        {"5/h/x", "five/h/x"},
        {"/5", "/five"},
        {"5--6", "five--six"},
        {"$5", "dollar five"},
        {"5%", "five percent"},
        {"#1", "number one"},
        {"#12", "number twelve"},
        {"A#1", "A hash one"},
        {"#1-#2", "number one-number two"},
        // A number in groups of three after "#".
        {"#1,000", "number one thousand"},
        {"#12,345,678", "number twelve million three hundred forty five thousand six hundred and seventy eight"},
        {"#1,2", std::nullopt},
        {"#1,0000", std::nullopt},
        {"#,100", std::nullopt},
        {"A&B1", "A and B one"},
        {"1+1=2", "one plus one equals two"},
        {"\u00a35*", "pound five asterisk"},
        {"\u00a5100@\u20a93\u20ac", "yen one hundred at won three euro"},
        {"9223372036854775807", "nine two two three three seven two zero three six eight five four seven seven five "
                                "eight zero seven"},
        // Even a run that would be spelled digit by digit must fit signed 64 bits.
        {"9223372036854775808", std::nullopt},
        {"X9223372036854775808", std::nullopt},
        {"PCIe x8", std::nullopt},
        {"ABC", std::nullopt},
        {"A_1", std::nullopt},
        {"5\u00b0", std::nullopt},
        {"5/\u00e9", std::nullopt},
        {"\xff" "1", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.spoken) << '"' << c.text << '"';
}

// An empty chunk succeeds and leaves the string as it was; parse relies on this for "5--6" and
// "/5", where splitting yields empty chunks.
TEST(SerialTest, ChunkAppendsAfterWhatIsBuilt) {
    const struct {
        const char* before;
        const char* chunk;
        bool ok;
        // Null in the rows that must fail, so it may be read only when `ok` is true.
        const char* after;
    } cases[] = {
        {"", "X5", true, "X five"},
        {"ABC", "5", true, "ABC five"},
        {"ABC-", "5", true, "ABC-five"},
        {"24/", "7", true, "24/seven"},
        {"ABC", "", true, "ABC"},
        {"", "a-b", false, nullptr},
        {"", "5 5", false, nullptr},
    };
    for (const auto& c : cases) {
        std::string out = c.before;
        EXPECT_EQ(speak_serial_chunk(c.chunk, out), c.ok) << '"' << c.chunk << '"';
        // After a failure the string can hold pieces appended before the bad character: "a-b"
        // leaves "a" behind. Its content is therefore compared only on success.
        if (c.ok) {
            EXPECT_EQ(out, c.after) << '"' << c.chunk << '"';
        }
    }
}

}  // namespace
}  // namespace textproc::tn::en::serial
