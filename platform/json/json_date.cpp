/*
 * Converts dates between the system clock, seconds counted from one of two epochs, JSON numbers
 * and ISO 8601 text, keeping them between kEarliest and kLatest. On the way out, secondsSince()
 * and iso8601String() clamp the date before they compute anything. On the way in, numbers pass
 * through dateFromSeconds() and text through parse(), and what they accept ends in
 * dateFromUnixSeconds(). The public functions mostly just choose the epoch or the tolerance.
 */
#include "platform/json/json_date.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace platform {

namespace {

using Clock = std::chrono::system_clock;
using Duration = Clock::duration;

constexpr Clock::time_point kEarliest{std::chrono::seconds(kEarliestDateUnixSeconds)};
constexpr Clock::time_point kLatest{std::chrono::seconds(kLatestDateUnixSeconds)};

// Whole seconds and the rest split off first, so that the double keeps as much
// of the fraction as it can hold.
double secondsSince(Clock::time_point date, std::int64_t epochUnixSeconds) {
    auto sinceEpoch = clampedDate(date).time_since_epoch();
    // floor goes toward the past, so the rest is never negative: half a second before 1970 splits
    // into -1 and 0.5.
    auto whole = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    auto rest = std::chrono::duration<double>(sinceEpoch - whole).count();
    return static_cast<double>(whole.count() - epochUnixSeconds) + rest;
}

// Whole Unix seconds decide the range before anything is converted to the
// clock's nanoseconds, which could overflow.
Clock::time_point dateFromUnixSeconds(std::int64_t unixSeconds, Duration fraction) {
    if (unixSeconds < kEarliestDateUnixSeconds) return kEarliest;
    // At the upper end itself the fraction is dropped as well, since kLatest plus half a second
    // would lie outside the range.
    if (unixSeconds >= kLatestDateUnixSeconds) return kLatest;
    return Clock::time_point(std::chrono::seconds(unixSeconds)) + fraction;
}

Clock::time_point dateFromSeconds(double seconds, std::int64_t epochUnixSeconds) {
    // NaN has to go first: it compares false with both ends below and would reach the conversion
    // to an integer.
    if (std::isnan(seconds)) return Clock::time_point(std::chrono::seconds(epochUnixSeconds));
    const double whole = std::floor(seconds);
    const double unixWhole = whole + static_cast<double>(epochUnixSeconds);
    // Checked as a double: converting one beyond int64 to an integer is undefined.
    if (unixWhole < static_cast<double>(kEarliestDateUnixSeconds)) return kEarliest;
    if (unixWhole >= static_cast<double>(kLatestDateUnixSeconds)) return kLatest;
    // For -0.25 whole is -1 and the fraction 0.75. A tiny negative value such as -1e-17 gives a
    // fraction of a full second, which is harmless: unixWhole is below the upper end, so the sum
    // reaches kLatest at most.
    auto fraction = std::chrono::round<Duration>(std::chrono::duration<double>(seconds - whole));
    return dateFromUnixSeconds(static_cast<std::int64_t>(unixWhole), fraction);
}

// Reads a text from left to right. A read that fails leaves the position and the caller's variable
// as they were, so another form can be tried at the same place. The text is only viewed and must
// outlive the cursor.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    bool atEnd() const { return pos_ == text_.size(); }
    // The '\0' given at the end is no digit, so isDigit() is false there and loops over digits
    // stop.
    char peek() const { return atEnd() ? '\0' : text_[pos_]; }

    bool take(char c) {
        if (atEnd() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }

    // Call it only when not at the end. number() subtracts pos_ from the size, and that unsigned
    // difference would wrap if pos_ went past it.
    void advance() { ++pos_; }

    bool takeAny(std::string_view chars, char& which) {
        if (atEnd() || chars.find(text_[pos_]) == std::string_view::npos) return false;
        which = text_[pos_++];
        return true;
    }

    // Exactly `count` decimal digits.
    bool number(int count, int& value) {
        if (text_.size() - pos_ < static_cast<std::size_t>(count)) return false;
        int v = 0;
        for (int i = 0; i < count; ++i) {
            char c = text_[pos_ + static_cast<std::size_t>(i)];
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        pos_ += static_cast<std::size_t>(count);
        value = v;
        return true;
    }

    bool isDigit() const { return peek() >= '0' && peek() <= '9'; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// One grammar serves both readers; tolerant only widens what is taken at certain places. The
// fields are checked for shape first and for range after the whole text has been read.
std::optional<Clock::time_point> parse(std::string_view text, bool tolerant) {
    Cursor in(text);
    int year, month, day, hour, minute, second;
    char which;
    if (!in.number(4, year) || !in.take('-') || !in.number(2, month) || !in.take('-') || !in.number(2, day))
        return std::nullopt;
    if (!in.takeAny(tolerant ? "Tt " : "T", which)) return std::nullopt;
    if (!in.number(2, hour) || !in.take(':') || !in.number(2, minute) || !in.take(':') || !in.number(2, second))
        return std::nullopt;

    std::chrono::nanoseconds fraction{0};
    // The strict reader does not look for a fraction, so a "." is left standing and fails as an
    // offset below.
    if (tolerant && in.takeAny(".,", which)) {
        if (!in.isDigit()) return std::nullopt;
        std::int64_t nanos = 0;
        int digits = 0;
        for (; in.isDigit(); ++digits) {
            // Digits after the ninth are read but not kept, so a long fraction cannot overflow
            // nanos. Shorter ones are filled up with zeros: ".25" gives 25 and then 250000000.
            if (digits < 9) nanos = nanos * 10 + (in.peek() - '0');
            in.advance();
        }
        for (; digits < 9; ++digits) nanos *= 10;
        fraction = std::chrono::nanoseconds(nanos);
    }

    int offsetMinutes = 0;
    if (in.takeAny(tolerant ? "Zz" : "Z", which)) {
        // UTC
    } else if (in.takeAny("+-", which)) {
        int offsetHour = 0, offsetMinute = 0;
        if (!in.number(2, offsetHour)) return std::nullopt;
        // A colon must be followed by two digits in either reader. Without one, the tolerant
        // reader takes "+0100", or "+01" with zero minutes, but refuses "+010".
        if (in.take(':')) {
            if (!in.number(2, offsetMinute)) return std::nullopt;
        } else if (!tolerant) {
            return std::nullopt;
        } else if (in.isDigit() && !in.number(2, offsetMinute)) {
            return std::nullopt;
        }
        if (offsetHour > 23 || offsetMinute > 59) return std::nullopt;
        // The sign covers hours and minutes together: "-04:30" is -270. The offset is subtracted
        // further down, so 10:34:05 at -04:30 becomes 15:04:05 UTC.
        offsetMinutes = (offsetHour * 60 + offsetMinute) * (which == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    if (!in.atEnd()) return std::nullopt;

    std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                     std::chrono::day(static_cast<unsigned>(day))};
    // ok() knows the length of each month, leap years included. A second of 60 is accepted in any
    // minute and simply carries over in the sum: 2016-12-31T23:59:60Z becomes
    // 2017-01-01T00:00:00Z.
    if (!date.ok() || hour > 23 || minute > 59 || second > (tolerant ? 60 : 59)) return std::nullopt;

    std::int64_t unixSeconds = std::chrono::sys_days(date).time_since_epoch().count() * std::int64_t{86400} +
                               hour * 3600 + minute * 60 + second - offsetMinutes * 60;
    return dateFromUnixSeconds(unixSeconds, std::chrono::floor<Duration>(fraction));
}

}  // namespace

Clock::time_point clampedDate(Clock::time_point date) { return std::clamp(date, kEarliest, kLatest); }

double secondsSinceReferenceDate(Clock::time_point date) {
    return secondsSince(date, kReferenceDateUnixSeconds);
}

Clock::time_point dateFromSecondsSinceReferenceDate(double seconds) {
    return dateFromSeconds(seconds, kReferenceDateUnixSeconds);
}

double secondsSince1970(Clock::time_point date) {
    return secondsSince(date, 0);
}

Clock::time_point dateFromSecondsSince1970(double seconds) {
    return dateFromSeconds(seconds, 0);
}

nlohmann::json referenceDateToJson(Clock::time_point date) {
    return secondsSinceReferenceDate(date);
}

Clock::time_point referenceDateFromJson(const nlohmann::json& value) {
    // Integers and floating-point numbers both pass; null, strings and the other types throw
    // before any conversion.
    if (!value.is_number())
        throw nlohmann::json::type_error::create(
            302, std::string("a date must be a number of seconds, but is ") + value.type_name(), &value);
    return dateFromSecondsSinceReferenceDate(value.get<double>());
}

std::string iso8601String(Clock::time_point date) {
    using namespace std::chrono;
    // Clamping keeps the year between 1900 and 2100, so it always takes four digits. Both floors
    // below go toward the past, which puts half a second before 1970 at 23:59:59 on 1969-12-31.
    date = clampedDate(date);
    auto midnight = floor<days>(date);
    year_month_day ymd{midnight};
    hh_mm_ss time{floor<seconds>(date - midnight)};
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return buffer;
}

std::optional<Clock::time_point> parseIso8601Strict(std::string_view text) {
    return parse(text, false);
}

std::optional<Clock::time_point> parseIso8601(std::string_view text) {
    return parse(text, true);
}

}  // namespace platform
