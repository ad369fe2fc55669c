/*
 * Checks the number readings both through normalize, where the whole chain of pattern rules runs
 * over a text, and through the helper functions those rules call. Most cases are tables of an
 * input and the exact hanzi expected, walked by a loop that reports the input on a mismatch. An
 * expected text through normalize depends on the order of the rules as well as on the helpers, so
 * moving a rule can break cases that look unrelated. The tests share only the rule table built on
 * the first call and never change it, so they can run in any order.
 */
#include "engine/tts-frontend/mandarin_number_normalizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace coravox {
namespace {

struct TextCase {
    std::string input;
    std::string expected;
};

// EXPECT_EQ rather than ASSERT_EQ lets the remaining cases run after a mismatch.
void expectNormalized(const std::vector<TextCase>& cases) {
    for (const TextCase& c : cases) {
        EXPECT_EQ(MandarinNumberNormalizer::normalize(c.input), c.expected) << "input: " << c.input;
    }
}

// The 号 case proves that the full date rule ran, since it writes 日 itself; the plain number rule
// would leave 号 standing. When the word boundary fails, that last rule reads 2024, 03 and 05 as
// separate integers and the dashes stay.
TEST(MandarinNumberNormalizerTest, DatesReadTheYearDigitByDigit) {
    expectNormalized({
        {"2024-03-05", "二零二四年三月五日"},
        {"2024年3月5日", "二零二四年三月五日"},
        {"2024年3月5号", "二零二四年三月五日"},
        {"2024/3/5", "二零二四年三月五日"},
        {"2024年3月", "二零二四年三月"},
        {"2024年", "二零二四年"},
        {"２０２４年", "二零二四年"},
        // A Han character right after the day blocks the word boundary here too.
        {"会议在2024-03-05举行", "会议在二千零二十四-三-五举行"},
        {"会议在2024-03-05。", "会议在二零二四年三月五日。"},
        // A Han character straight after the day leaves no word boundary, so it is no date.
        {"2024-01-05日", "二千零二十四-一-五日"},
        {"生于1999年12月31日。", "生于一九九九年十二月三十一日。"},
    });
}

// The three-part rule must run before the two-part one, which would otherwise take 23:59 and leave
// ":59" behind. Minutes are read as integers, so 05 gives 五 without a 零, while 00 still gives 零.
TEST(MandarinNumberNormalizerTest, ClockTimes) {
    expectNormalized({
        {"8:30", "八点三十分"},
        {"10:05", "十点五分"},
        {"20:00", "二十点零分"},
        {"23:59:59", "二十三点五十九分五十九秒"},
        {"早上7:15出发", "早上七点十五分出发"},
    });
}

TEST(MandarinNumberNormalizerTest, CurrencyPercentagesAndFractions) {
    expectNormalized({
        {"¥12.50", "十二点五元"},
        {"￥3", "三元"},
        {"$3", "三美元"},
        {"€0.99", "零点九九欧元"},
        {"£100", "一百英镑"},
        // No thousands separators: the comma splits the amount.
        {"$1,000", "一美元,零"},
        {"50%", "百分之五十"},
        {"3.5%", "百分之三点五"},
        {"100.0%", "百分之一百"},
        {"3/4", "四分之三"},
        {"1/10", "十分之一"},
        {"1/2/3", "二分之一/三"},
    });
}

// 100010 splits into the groups 10 and 10: the first leads and reads 十万, the second is below 1000
// and so gets 零 and the full 一十. Seventeen digits need a fifth group, for which there is no unit,
// so they are read digit by digit.
TEST(MandarinNumberNormalizerTest, DecimalsAndPlainNumbers) {
    expectNormalized({
        {"2024", "二千零二十四"},
        {"3.14", "三点一四"},
        {"0.5", "零点五"},
        {"2.0", "二"},
        {"2.500", "二点五"},
        {"0", "零"},
        {"10", "十"},
        {"15", "十五"},
        {"110", "一百一十"},
        {"105", "一百零五"},
        {"1005", "一千零五"},
        {"1010", "一千零一十"},
        {"1100", "一千一百"},
        {"10010", "一万零一十"},
        {"100010", "十万零一十"},
        {"20050", "二万零五十"},
        {"25000", "二万五千"},
        {"100000000", "一亿"},
        {"100000001", "一亿零一"},
        {"1000000000000", "一兆"},
        {"12345678901234567", "一二三四五六七八九零一二三四五六七"},
        {"007", "七"},
        {"我有3个苹果和12个梨", "我有三个苹果和十二个梨"},
    });
}

// The plain number rule does match the twenty digits, but the integer parser rejects them and the
// matched text is put back as it was.
TEST(MandarinNumberNormalizerTest, TextThatIsNoNumberStaysAsItIs) {
    expectNormalized({
        {"", ""},
        {"你好，世界", "你好，世界"},
        {"12345678901234567890", "12345678901234567890"},  // does not fit 64 bits
        {"１２", "１２"},                                  // full-width digits alone
    });
}

TEST(MandarinNumberNormalizerTest, IntegerReadings) {
    struct Case {
        int64_t value;
        std::string expected;
    };
    // 9999999999999999 is the largest value that fits four groups; one more switches to single
    // digits. The sign is added after the magnitude is read, so −10 still counts as leading and
    // gives 负十.
    const std::vector<Case> cases = {
        {0, "零"},
        {-5, "负五"},
        {-10, "负十"},
        {-2024, "负二千零二十四"},
        {11, "十一"},
        {1000000010, "十亿零一十"},
        {9999999999999999, "九千九百九十九兆九千九百九十九亿九千九百九十九万九千九百九十九"},
        {10000000000000000, "一零零零零零零零零零零零零零零零零"},
        {std::numeric_limits<int64_t>::max(), "九二二三三七二零三六八五四七七五八零七"},
        // The magnitude of −2^63 exists only as an unsigned value.
        {std::numeric_limits<int64_t>::min(), "负九二二三三七二零三六八五四七七五八零八"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MandarinNumberNormalizer::hanziForInteger(c.value), c.expected) << c.value;
    }
}

TEST(MandarinNumberNormalizerTest, AWholeGroupOfZerosIsSpokenAsZero) {
    // 1,0000,1000 is 一亿零一千; without the 零 it would be heard as 一亿一千(万).
    EXPECT_EQ(MandarinNumberNormalizer::hanziForInteger(100001000), "一亿零一千");
    // Two empty groups in a row still give a single 零.
    EXPECT_EQ(MandarinNumberNormalizer::hanziForInteger(1000000005000), "一兆零五千");
    // Adjacent groups with a full thousands digit need no 零 between them.
    EXPECT_EQ(MandarinNumberNormalizer::hanziForInteger(10001000), "一千万一千");
    // The zero group at the end adds nothing, because 零 is only written before a later nonzero
    // group.
    EXPECT_EQ(MandarinNumberNormalizer::hanziForInteger(100010000), "一亿零一万");
}

// The limit depends on the sign: 9223372036854775808 is accepted only with a minus. Rejected text
// comes back whole, sign and spaces included.
TEST(MandarinNumberNormalizerTest, IntegerTextParsesSignedAsciiDigitsOnly) {
    const std::vector<TextCase> cases = {
        {"", ""},
        {"05", "五"},
        {"+12", "十二"},
        {"-12", "负十二"},
        {"-9223372036854775808", "负九二二三三七二零三六八五四七七五八零八"},
        {"9223372036854775807", "九二二三三七二零三六八五四七七五八零七"},
        {"9223372036854775808", "9223372036854775808"},
        {"-9223372036854775809", "-9223372036854775809"},
        {"+", "+"},
        {"-", "-"},
        {"1a", "1a"},
        {"１２", "１２"},
        {" 1", " 1"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(MandarinNumberNormalizer::hanziForIntegerText(c.input), c.expected)
            << "input: " << c.input;
    }
}

// The leading flag matters only for 10 to 19; 110 keeps its 一十 either way because a hundreds digit
// comes first.
TEST(MandarinNumberNormalizerTest, GroupReadings) {
    struct Case {
        int group;
        bool leading;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {0, true, ""},          {7, true, "七"},         {10, true, "十"},
        {10, false, "一十"},    {19, true, "十九"},      {19, false, "一十九"},
        {20, true, "二十"},     {101, true, "一百零一"}, {110, false, "一百一十"},
        {1001, true, "一千零一"}, {1020, true, "一千零二十"}, {1200, true, "一千二百"},
        {2002, true, "二千零二"}, {9999, false, "九千九百九十九"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MandarinNumberNormalizer::hanziForGroup(c.group, c.leading), c.expected)
            << c.group << (c.leading ? " leading" : "");
    }
}

TEST(MandarinNumberNormalizerTest, DigitsAndDecimals) {
    EXPECT_EQ(MandarinNumberNormalizer::hanziForDigits("2024"), "二零二四");
    EXPECT_EQ(MandarinNumberNormalizer::hanziForDigits("-3.05"), "负三点零五");
    EXPECT_EQ(MandarinNumberNormalizer::hanziForDigits("２a٣"), "二三");  // full-width, Arabic-Indic
    EXPECT_EQ(MandarinNumberNormalizer::hanziForDigits(""), "");

    // Only trailing zeros of the fraction go, so 050 becomes 05 and keeps its inner 零. An integer
    // part too big for 64 bits is read digit by digit here, not handed back unchanged.
    const std::vector<TextCase> decimals = {
        {"12", "十二"},
        {"12.", "十二"},
        {"12.0", "十二"},
        {"12.00", "十二"},
        {"12.050", "十二点零五"},
        {"0.0001", "零点零零零一"},
        {"-1.5", "负一点五"},
        {"12345678901234567890.5", "一二三四五六七八九零一二三四五六七八九零点五"},
    };
    for (const TextCase& c : decimals) {
        EXPECT_EQ(MandarinNumberNormalizer::hanziForDecimal(c.input), c.expected)
            << "input: " << c.input;
    }
}

TEST(MandarinNumberNormalizerTest, ConcurrentCallersAgree) {
    const std::string input = "2024年3月5日8:30花了¥12.50，占50%，共3/4，编号105";
    const std::string expected = MandarinNumberNormalizer::normalize(input);
    EXPECT_EQ(expected,
              "二零二四年三月五日八点三十分花了十二点五元，占百分之五十，共四分之三，编号一百零五");
    // Sized before the threads start and never resized, so each thread can write its own element
    // without a lock.
    std::vector<std::string> results(6);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&results, &input, i] {
            for (int round = 0; round < 50; ++round) {
                results[i] = MandarinNumberNormalizer::normalize(input);
            }
        });
    }
    // Joining first makes the results complete before they are read, and keeps the captured locals
    // alive while threads use them.
    for (std::thread& t : threads) t.join();
    for (const std::string& r : results) EXPECT_EQ(r, expected);
}

}  // namespace
}  // namespace coravox
