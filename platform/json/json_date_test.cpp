#include "platform/json/json_date.h"

#include <chrono>
#include <cmath>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace platform {
namespace {

using std::chrono::system_clock;
using namespace std::chrono_literals;

system_clock::time_point unixTime(std::int64_t seconds) {
    return system_clock::time_point(std::chrono::seconds(seconds));
}

TEST(ReferenceDate, TheReferenceDateIsZeroAndUnixTimeIsShifted) {
    EXPECT_EQ(secondsSinceReferenceDate(unixTime(978307200)), 0.0);
    EXPECT_EQ(dateFromSecondsSinceReferenceDate(0), unixTime(978307200));
    EXPECT_EQ(secondsSinceReferenceDate(unixTime(0)), -978307200.0);
    EXPECT_EQ(secondsSince1970(unixTime(978307200)), 978307200.0);
    EXPECT_EQ(dateFromSecondsSince1970(1.5), unixTime(1) + 500ms);
    // 2026-12-21T15:04:05Z
    EXPECT_EQ(dateFromSecondsSinceReferenceDate(819558245), unixTime(1797865445));
}

TEST(ReferenceDate, FractionsSurviveTheRoundTrip) {
    for (double seconds : {0.5, -0.25, 1e-6, -1e-6, 819558245.125, 819558245.123456, -978307200.75, 3e9 + 0.001}) {
        double back = secondsSinceReferenceDate(dateFromSecondsSinceReferenceDate(seconds));
        EXPECT_NEAR(back, seconds, 1e-9 + std::abs(seconds) * 1e-15) << seconds;
    }
    // A date held to the microsecond comes back to the microsecond.
    auto date = unixTime(1797865445) + 123456us;
    auto back = dateFromSecondsSinceReferenceDate(secondsSinceReferenceDate(date));
    EXPECT_EQ(std::chrono::round<std::chrono::microseconds>(back - date), 0us);
    // Exactly representable fractions are kept exactly.
    EXPECT_EQ(dateFromSecondsSinceReferenceDate(-0.25), unixTime(978307200) - 250ms);
}

TEST(ReferenceDate, ValuesBeyondTheClockAreClamped) {
    EXPECT_EQ(dateFromSecondsSinceReferenceDate(1e300), system_clock::time_point::max());
    EXPECT_EQ(dateFromSecondsSinceReferenceDate(-1e300), system_clock::time_point::min());
    EXPECT_EQ(dateFromSecondsSinceReferenceDate(INFINITY), system_clock::time_point::max());
    EXPECT_EQ(dateFromSecondsSinceReferenceDate(NAN), unixTime(978307200));
}

TEST(ReferenceDate, JsonFormIsANumber) {
    auto date = unixTime(978307200) + 1500ms;
    nlohmann::json j = referenceDateToJson(date);
    ASSERT_TRUE(j.is_number_float());
    EXPECT_EQ(j.get<double>(), 1.5);
    EXPECT_EQ(referenceDateFromJson(nlohmann::json::parse(j.dump())), date);
    EXPECT_EQ(referenceDateFromJson(nlohmann::json(42)), unixTime(978307242));
    EXPECT_THROW(referenceDateFromJson(nlohmann::json("2026-01-01T00:00:00Z")), nlohmann::json::type_error);
    EXPECT_THROW(referenceDateFromJson(nlohmann::json()), nlohmann::json::type_error);
}

TEST(Iso8601, FormatsUtcWithoutFractions) {
    EXPECT_EQ(iso8601String(unixTime(1797865445)), "2026-12-21T15:04:05Z");
    EXPECT_EQ(iso8601String(unixTime(1797865445) + 999ms), "2026-12-21T15:04:05Z");
    EXPECT_EQ(iso8601String(unixTime(978307200)), "2001-01-01T00:00:00Z");
    EXPECT_EQ(iso8601String(unixTime(-1) + 500ms), "1969-12-31T23:59:59Z");
    EXPECT_EQ(iso8601String(unixTime(951782400)), "2000-02-29T00:00:00Z");
}

struct ParseCase {
    const char* text;
    std::optional<system_clock::time_point> strict;
    std::optional<system_clock::time_point> tolerant;
};

TEST(Iso8601, StrictAndTolerantReaders) {
    const auto t = unixTime(1797865445);  // 2026-12-21T15:04:05Z
    const std::optional<system_clock::time_point> none;
    const ParseCase cases[] = {
        {"2026-12-21T15:04:05Z", t, t},
        {"2026-12-21T16:04:05+01:00", t, t},
        {"2026-12-21T10:34:05-04:30", t, t},
        {"2026-12-21T15:04:05+00:00", t, t},
        {"2026-12-21T15:04:05.250Z", none, t + 250ms},
        {"2026-12-21T15:04:05,5Z", none, t + 500ms},
        {"2026-12-21T15:04:05.123456789123+00:00", none, t + 123456789ns},
        {"2026-12-21t15:04:05z", none, t},
        {"2026-12-21 15:04:05Z", none, t},
        {"2026-12-21T16:04:05+01", none, t},
        {"2026-12-21T16:04:05+0100", none, t},
        {"2016-12-31T23:59:60Z", none, unixTime(1483228800)},
        {"2024-02-29T00:00:00Z", unixTime(1709164800), unixTime(1709164800)},
        // Malformed for both.
        {"2023-02-29T00:00:00Z", none, none},
        {"2026-13-01T00:00:00Z", none, none},
        {"2026-12-32T00:00:00Z", none, none},
        {"2026-12-21T24:00:00Z", none, none},
        {"2026-12-21T15:60:00Z", none, none},
        {"2026-12-21T15:04:05", none, none},
        {"2026-12-21T15:04:05.Z", none, none},
        {"2026-12-21T15:04:05+24:00", none, none},
        {"2026-12-21T15:04:05+01:", none, none},
        {"2026-12-21T15:04Z", none, none},
        {"26-12-21T15:04:05Z", none, none},
        {"2026-12-21", none, none},
        {" 2026-12-21T15:04:05Z", none, none},
        {"2026-12-21T15:04:05Z ", none, none},
        {"2026-12-21T15:04:05ZZ", none, none},
        {"9999-12-31T23:59:59Z", none, none},  // beyond the clock
        {"", none, none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseIso8601Strict(c.text), c.strict) << "strict: " << c.text;
        EXPECT_EQ(parseIso8601(c.text), c.tolerant) << "tolerant: " << c.text;
    }
}

TEST(Iso8601, WrittenTextReadsBackToTheWholeSecond) {
    auto date = unixTime(1797865445) + 750ms;
    EXPECT_EQ(parseIso8601Strict(iso8601String(date)), unixTime(1797865445));
}

}  // namespace
}  // namespace platform
