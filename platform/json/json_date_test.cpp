/*
 * Checks the date conversions against fixed instants, often 1797865445, which is
 * 2026-12-21T15:04:05Z. unixTime() builds the expected instants straight from Unix seconds, so
 * they do not depend on the functions under test. Numbers are tried on both epochs and as JSON,
 * with round trips to show that reading and writing agree, and one table covers the ends of the
 * range. Another table passes each text to both ISO 8601 readers, because they share one parser
 * and differ only in what they let through.
 */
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

// Does not clamp, so the seconds must fit the clock's own range.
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
    // All values lie inside the range, so none is clamped: 3e9 is still below the upper end at
    // 3124137600, and -978307200.75 falls just before 1970.
    for (double seconds : {0.5, -0.25, 1e-6, -1e-6, 819558245.125, 819558245.123456, -978307200.75, 3e9 + 0.001}) {
        double back = secondsSinceReferenceDate(dateFromSecondsSinceReferenceDate(seconds));
        // The allowance grows with the value because the steps between doubles do. Near 819558245
        // they are about 1.2e-7 apart, and the allowance there is about 8e-7.
        EXPECT_NEAR(back, seconds, 1e-9 + std::abs(seconds) * 1e-15) << seconds;
    }
    // A date held to the microsecond comes back to the microsecond.
    auto date = unixTime(1797865445) + 123456us;
    auto back = dateFromSecondsSinceReferenceDate(secondsSinceReferenceDate(date));
    // The double's step of about 0.12 microseconds is well under half a microsecond, so rounding
    // the difference has to give 0.
    EXPECT_EQ(std::chrono::round<std::chrono::microseconds>(back - date), 0us);
    // Exactly representable fractions are kept exactly.
    EXPECT_EQ(dateFromSecondsSinceReferenceDate(-0.25), unixTime(978307200) - 250ms);
}

// Dates are kept between 1900-01-01 and 2100-01-01 UTC. Whatever lies beyond,
// infinities included, reads as the nearer end and writes back as that end, so
// re-encoding never overflows. NaN is no instant at all: it reads as the
// reference date. JSON text holds neither NaN nor infinities.
TEST(DateRange, ExtremeValuesAreClampedAndWriteBackInRange) {
    // The ends are about 6.3e18 nanoseconds apart, below the limit of about 9.2e18 for a signed
    // 64-bit count.
    const auto earliest = unixTime(-2208988800), latest = unixTime(4102444800);
    // The same two ends counted from the reference date, each lower by 978307200: -2208988800
    // becomes -3187296000 and 4102444800 becomes 3124137600.
    const double earliestSeconds = -3187296000, latestSeconds = 3124137600;
    // Seconds since the reference date, and the instant they must be read as.
    struct Case {
        double seconds;
        system_clock::time_point date;
    };
    // The cases half a second to either side of an end show where clamping starts: inside the
    // range the half second is kept, outside it is lost.
    const Case cases[] = {
        {1e300, latest},
        {-1e300, earliest},
        {1e12, latest},
        {-1e12, earliest},
        {-63113904000, earliest},  // 0001-01-01
        {252423993599, latest},    // 9999-12-31T23:59:59
        {-1e10, earliest},         // 1684: the clock would hold it, a difference to now not
        {INFINITY, latest},
        {-INFINITY, earliest},
        {NAN, unixTime(978307200)},
        {earliestSeconds - 0.5, earliest},
        {earliestSeconds, earliest},
        {earliestSeconds + 0.5, earliest + 500ms},
        {latestSeconds - 0.5, latest - 500ms},
        {latestSeconds + 0.5, latest},
    };
    for (const Case& c : cases) {
        const auto date = dateFromSecondsSinceReferenceDate(c.seconds);
        EXPECT_EQ(date, c.date) << c.seconds;
        // A date that has been clamped once must not move again when it is written and read. Exact
        // comparison works because the dates in the table have no fraction or one of half a
        // second, which a double holds exactly at this size.
        EXPECT_EQ(dateFromSecondsSinceReferenceDate(secondsSinceReferenceDate(date)), date) << c.seconds;
        EXPECT_EQ(dateFromSecondsSince1970(secondsSince1970(date)), date) << c.seconds;
    }
    // Through JSON text as the stores read and write it.
    for (const char* text : {"-1e300", "1e300", "-1e12"}) {
        const auto date = referenceDateFromJson(nlohmann::json::parse(text));
        // The number written is the clamped one, so reading its text again must give the same date
        // and not the extreme value from the input.
        const nlohmann::json written = referenceDateToJson(date);
        EXPECT_EQ(referenceDateFromJson(nlohmann::json::parse(written.dump())), date) << text;
    }
    EXPECT_EQ(referenceDateToJson(dateFromSecondsSinceReferenceDate(-1e300)).get<double>(), earliestSeconds);
    EXPECT_EQ(dateFromSecondsSince1970(-1e300), earliest);
    EXPECT_EQ(dateFromSecondsSince1970(1e300), latest);
    // Dates made in memory beyond the range are written as its ends.
    EXPECT_EQ(clampedDate(system_clock::time_point::min()), earliest);
    EXPECT_EQ(clampedDate(system_clock::time_point::max()), latest);
    EXPECT_EQ(clampedDate(unixTime(1797865445)), unixTime(1797865445));
    // These callers pass the clock's extremes directly, without clampedDate(), so the functions
    // have to clamp by themselves before they subtract or format.
    EXPECT_EQ(secondsSinceReferenceDate(system_clock::time_point::min()), earliestSeconds);
    EXPECT_EQ(secondsSinceReferenceDate(system_clock::time_point::max()), latestSeconds);
    EXPECT_EQ(iso8601String(system_clock::time_point::min()), "1900-01-01T00:00:00Z");
    EXPECT_EQ(iso8601String(system_clock::time_point::max()), "2100-01-01T00:00:00Z");
    // Any two dates in the range are apart by what the clock can hold.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(latest - earliest).count(), 6311433600);
}

TEST(ReferenceDate, JsonFormIsANumber) {
    auto date = unixTime(978307200) + 1500ms;
    nlohmann::json j = referenceDateToJson(date);
    // The value is a floating-point number because the function returns a double, and 1500
    // milliseconds after the reference date is exactly 1.5.
    ASSERT_TRUE(j.is_number_float());
    EXPECT_EQ(j.get<double>(), 1.5);
    EXPECT_EQ(referenceDateFromJson(nlohmann::json::parse(j.dump())), date);
    // A whole number without a decimal point must read as well, since JSON text may hold either
    // form.
    EXPECT_EQ(referenceDateFromJson(nlohmann::json(42)), unixTime(978307242));
    EXPECT_THROW(referenceDateFromJson(nlohmann::json("2026-01-01T00:00:00Z")), nlohmann::json::type_error);
    // A default-made json value is null, which is refused and not taken as zero.
    EXPECT_THROW(referenceDateFromJson(nlohmann::json()), nlohmann::json::type_error);
}

TEST(Iso8601, FormatsUtcWithoutFractions) {
    EXPECT_EQ(iso8601String(unixTime(1797865445)), "2026-12-21T15:04:05Z");
    EXPECT_EQ(iso8601String(unixTime(1797865445) + 999ms), "2026-12-21T15:04:05Z");
    EXPECT_EQ(iso8601String(unixTime(978307200)), "2001-01-01T00:00:00Z");
    // Half a second before 1970 must show the second it lies in, 23:59:59. Cutting toward zero
    // would give midnight of the next day.
    EXPECT_EQ(iso8601String(unixTime(-1) + 500ms), "1969-12-31T23:59:59Z");
    // The year 2000 is divisible by 100 and still a leap year, because it is divisible by 400.
    EXPECT_EQ(iso8601String(unixTime(951782400)), "2000-02-29T00:00:00Z");
}

// One text and what each reader must make of it; an empty optional means that the reader refuses
// the text.
struct ParseCase {
    const char* text;
    std::optional<system_clock::time_point> strict;
    std::optional<system_clock::time_point> tolerant;
};

TEST(Iso8601, StrictAndTolerantReaders) {
    const auto t = unixTime(1797865445);  // 2026-12-21T15:04:05Z
    const auto earliest = unixTime(-2208988800), latest = unixTime(4102444800);
    const std::optional<system_clock::time_point> none;
    // The offsets lead back to the same instant: 16:04:05 less one hour and 10:34:05 plus four and
    // a half hours are both 15:04:05. The fraction of twelve digits keeps its first nine. The year
    // 0000 with +01:00 falls into the year before once the offset is taken off, and must still end
    // at the lower bound.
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
        // Valid dates out of range are clamped.
        {"9999-12-31T23:59:59Z", latest, latest},
        {"0001-01-01T00:00:00Z", earliest, earliest},
        {"0000-01-01T00:00:00+01:00", earliest, earliest},
        {"1899-12-31T23:59:59Z", earliest, earliest},
        {"1900-01-01T00:00:00Z", earliest, earliest},
        {"1900-01-01T00:00:00.5Z", none, earliest + 500ms},
        {"2099-12-31T23:59:59.5Z", none, latest - 500ms},
        {"2100-01-01T00:00:00.5Z", none, latest},
        {"9999-12-31T23:59:60Z", none, latest},
        {"", none, none},
    };
    // Both readers get every text, so a form meant for the tolerant one cannot slip into the
    // strict one unnoticed.
    for (const auto& c : cases) {
        EXPECT_EQ(parseIso8601Strict(c.text), c.strict) << "strict: " << c.text;
        EXPECT_EQ(parseIso8601(c.text), c.tolerant) << "tolerant: " << c.text;
    }
}

TEST(Iso8601, WrittenTextReadsBackToTheWholeSecond) {
    // Three quarters of a second would round up to the next second; the text must drop them and
    // read back as 1797865445.
    auto date = unixTime(1797865445) + 750ms;
    EXPECT_EQ(parseIso8601Strict(iso8601String(date)), unixTime(1797865445));
}

}  // namespace
}  // namespace platform
